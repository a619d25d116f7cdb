// The train register where only POSIX can put something in its place: a link is never written
// through, and the box goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "block/train_register.h"
#include "tests/fakes/fakes.h"

namespace {

namespace fs = std::filesystem;

// Checks that the register refuses to write through a symbolic link at its file name, and that it
// keeps counting after the refusal. The fixture resets the fakes around each test. The link must
// be in place before the first add; its target is read back at the end to show that its content is
// unchanged.
class TrainRegisterPosix : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(TrainRegisterPosix, ALinkInItsPlaceIsNotFollowed) {
    const fs::path folder = fake::state_folder();
    fs::create_directories(folder);
    const fs::path elsewhere = folder.parent_path() / "elsewhere";
    std::ofstream(elsewhere, std::ios::binary) << "kept\n";
    const char* const name = "register.club.Exeter.tsv";
    ASSERT_EQ(symlink(elsewhere.c_str(), (folder / name).c_str()), 0);

    TrainRegister book = register_open(folder.string(), name);
    const RegisterEntry entry =
        register_code("2026-12-17 08:56:24", "Exeter", RegisterWay::sent, "1", {});
    EXPECT_FALSE(register_add(&book, entry));
    const std::string first = book.trouble;
    EXPECT_NE(first.find("Can't keep the train register: "), std::string::npos) << first;
    EXPECT_NE(first.find(name), std::string::npos) << first;
    // The second add fails and is counted as well, but trouble keeps the first message. The
    // summary counts both entries as sent although neither could be written.
    EXPECT_FALSE(register_add(&book, entry));
    EXPECT_EQ(book.failures, 2);
    EXPECT_EQ(book.trouble, first);
    EXPECT_EQ(book.summary.sent, 2);
    std::ifstream in(elsewhere, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "kept\n");
}

}  // namespace
