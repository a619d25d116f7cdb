// The executable's own path from GetModuleFileNameA, within the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/platform_files.h"

namespace {
// An empty string stands both for a failed call and for a path over the limit, so callers check
// the size before using the result.
std::string own_path() {
    std::vector<char> buf(static_cast<size_t>(path_limit()) + 1, '\0');
    int length = module_file_name(buf.data(), path_limit());
    return length > 0 && length <= path_limit() ? std::string(buf.data()) : std::string();
}
}  // namespace

TEST(ModuleWin32, FullPathOfTheRunningExecutable) {
    std::string path = own_path();
    // An ASSERT, since the next lines index the second and third characters.
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path[1], ':') << path;
    EXPECT_EQ(path[2], '\\') << path;
    const std::string tail = "\\win32_tests.exe";
    ASSERT_GT(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

TEST(ModuleWin32, BufferSizeDecidesWhetherItFits) {
    const std::string path = own_path();
    const int length = static_cast<int>(path.size());
    ASSERT_GT(length, 0);
    struct Case {
        int size;  // characters the buffer holds besides the terminator
        bool fits;
    };
    // For a path of 40 characters the sizes tried are 50, 40, 39 and 3: an exact fit succeeds, one
    // character less does not.
    const Case cases[] = {{length + 10, true}, {length, true}, {length - 1, false}, {3, false}};
    for (const Case& c : cases) {
        // Two bytes more than the size: one for the terminator, at index `size` at the latest, and
        // a guard after it that must still be '#' when the call returns.
        std::vector<char> buf(static_cast<size_t>(c.size) + 2, '#');
        int result = module_file_name(buf.data(), c.size);
        if (c.fits) {
            EXPECT_EQ(result, length) << c.size;
            EXPECT_STREQ(buf.data(), path.c_str());
        } else {
            // A result above the size passed in is how a caller learns that the path was cut.
            EXPECT_GT(result, c.size) << c.size;
            // Cut results stay terminated within the buffer.
            EXPECT_LE(std::strlen(buf.data()), static_cast<size_t>(c.size)) << c.size;
        }
        EXPECT_EQ(buf[static_cast<size_t>(c.size) + 1], '#') << "wrote past the buffer";
    }
}

TEST(ModuleWin32, NoBufferNoPath) {
    char buf[4] = {};
    EXPECT_EQ(module_file_name(nullptr, 10), 0);
    EXPECT_EQ(module_file_name(buf, 0), 0);
}
