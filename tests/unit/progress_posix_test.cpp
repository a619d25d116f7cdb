// The progress file where only POSIX can put it: a FIFO in its place, and a disk that fills
// while the line is written (a small tmpfs of a private mount namespace, in a child process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "learn/progress.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/screen_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgressEntry session(int right) {
    ProgressEntry e;
    e.date = "2026-12-17T10:20:00Z";
    e.mode = "quiz";
    e.right = right;
    e.asked = 9;
    return e;
}

class ProgressPosix : public ScreenTest {};

TEST_F(ProgressPosix, AFifoIsNeverWaitedOn) {
    fs::create_directories(fake::state_folder());
    const fs::path fifo = fs::path(fake::state_folder()) / progress_file_name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    EXPECT_TRUE(progress_history().empty());
    auto kept = std::async(std::launch::async, [] { progress_keep(session(1)); });
    if (kept.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A reader lets the writer go, so that the test itself ends.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        kept.wait();
        if (reader >= 0) close(reader);
        FAIL() << "the line waited for a reader of the FIFO";
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Runs `body` in a child with a tmpfs of `bytes` at `mount_point`, in a mount namespace of its
// own; "" when it passed, else what failed. Skipped where no namespace or tmpfs may be had.
std::string on_small_tmpfs(const fs::path& mount_point, long bytes, std::string (*body)(),
                           std::string* skipped) {
    int report[2];
    if (pipe(report) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        close(report[0]);
        std::string said;
        int status = 0;
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        // Root needs a mount namespace only; anyone else may have one inside a user namespace.
        bool alone = unshare(CLONE_NEWNS) == 0;
        if (!alone && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            alone = true;
        }
        const std::string size = "size=" + std::to_string(bytes);
        if (!alone) {
            said = std::string("no mount namespace: ") + std::strerror(errno);
            status = 77;
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   mount("tmpfs", mount_point.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            said = std::string("no tmpfs: ") + std::strerror(errno);
            status = 77;
        } else {
            said = body();
            status = said.empty() ? 0 : 1;
        }
        if (write(report[1], said.data(), said.size()) < 0) status = 2;
        _exit(status);
    }
    close(report[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buf, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        *skipped = said;
        return "";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return "the child failed: " + said;
    return said;
}

// In the child: a file whose last page has less room than a line, the rest of the disk filled,
// a session kept (it fails), then room made and the next one kept.
std::string append_on_a_full_disk() {
    const fs::path folder = fake::state_folder();
    const fs::path progress = folder / progress_file_name;
    fs::create_directories(folder);
    const std::string first = progress_line(session(1));
    const long page = sysconf(_SC_PAGESIZE);
    // Short of a page by less than a line: the disk takes part of the line, then is full.
    const size_t room = first.size() / 2;
    std::string before = first + std::string(page - room - first.size() - 1, 'x') + "\n";
    std::ofstream(progress, std::ios::binary) << before;
    {
        const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    progress_keep(session(2));
    std::string text = file_text(progress);
    if (text != before)
        return "after the failed line the file holds " + std::to_string(text.size()) +
               " bytes, not " + std::to_string(before.size());
    fs::remove(folder / "filler");
    progress_keep(session(3));
    text = file_text(progress);
    if (text != before + progress_line(session(3))) return "the next line is not whole: " + text;
    const std::vector<ProgressEntry> history = progress_history();
    if (history.size() != 2 || history[1].right != 3)
        return "read back: " + std::to_string(history.size()) + " sessions";
    return "";
}

TEST_F(ProgressPosix, ALineTheDiskHadNoRoomForIsTakenOff) {
    const fs::path mount_point = fs::path(fake::state_folder()).parent_path();
    fs::create_directories(mount_point);
    std::string skipped;
    const std::string failed =
        on_small_tmpfs(mount_point, 16 * 4096, append_on_a_full_disk, &skipped);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(failed, "");
}

}  // namespace
