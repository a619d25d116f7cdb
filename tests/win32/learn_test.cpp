// The trainer's modes in the Windows program without a keyboard: run as a child process with
// standard input closed, each ends at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/win32/child_process.h"

TEST(LearnWin32, WithoutAKeyboardEachEndsAtOnce) {
    const std::string program = own_folder() + "\\pealwire.exe";
    for (const char* mode : {"/QUIZ", "/TAPIN", "/SHIFT"}) {
        ChildRun run = run_child(program, {mode});
        ASSERT_TRUE(run.started) << mode;
        EXPECT_EQ(run.status, 2u) << mode;
        EXPECT_EQ(run.output, std::string("Error: ") + mode +
                                  " needs a keyboard: standard input is not a terminal\r\n");
        EXPECT_LT(run.wall_ms, 5000) << mode;
    }
}
