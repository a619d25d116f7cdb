// The render's sound file where POSIX can name a FIFO: refused at once, as the live ring
// refuses it, never waited on for a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "bells/render.h"
#include "tests/fakes/fakes.h"

TEST(RenderPosix, AFifoIsRefusedWithoutWaiting) {
    fake::reset();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("pealwire-render-fifo-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "ding.wav").string();
    const std::string out = (dir / "out.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ::testing::internal::CaptureStdout();
    std::future<int> done = std::async(std::launch::async, [&] {
        return render_ring(normal_tempo, fifo.c_str(), "2", 0, out.c_str(), nullptr);
    });
    // A minute is far beyond any refusal; a render still waiting then is let go by a writer.
    const bool waited = done.wait_for(std::chrono::minutes(1)) != std::future_status::ready;
    if (waited) {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    const int status = done.get();
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(waited);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, "Error: Can't decode audio file " + fifo + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    std::filesystem::remove_all(dir);
    fake::reset();
}
