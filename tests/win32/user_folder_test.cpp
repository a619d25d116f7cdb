// The user's own folder for recordings: %APPDATA%\pealwire, within the caller's buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/platform_files.h"

namespace {

// Sets APPDATA (null removes it) for one test and puts the old value back.
class AppData {
  public:
    explicit AppData(const char* value) {
        std::vector<char> old(MAX_PATH + 1, '\0');
        // The old value has to be read before the variable is set below. When there is none the
        // call returns 0 and the zeroed buffer gives an empty `old_`.
        had_ = GetEnvironmentVariableA("APPDATA", old.data(), MAX_PATH + 1) > 0;
        old_ = old.data();
        SetEnvironmentVariableA("APPDATA", value);
    }
    // A null value deletes the variable, so one that was unset before the test is unset again
    // rather than left empty.
    ~AppData() { SetEnvironmentVariableA("APPDATA", had_ ? old_.c_str() : nullptr); }
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

  private:
    bool had_;
    std::string old_;
};

std::string folder(int size, int* length) {
    // One byte beyond `size` for the terminator, zeroed so that a buffer the call leaves untouched
    // reads as "".
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
    *length = user_data_folder(buf.data(), size);
    return buf.data();
}

}  // namespace

TEST(UserFolderWin32, IsThePealwireFolderOfAppData) {
    struct Case {
        const char* app_data;  // null: unset
        const char* folder;    // "" when there is none
    } const cases[] = {
        {"C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Roaming\\pealwire"},
        {"C:\\Roaming\\", "C:\\Roaming\\pealwire"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        AppData app_data(c.app_data);
        // No valid length, so the 0 expected for the unset row must have been written by the call.
        int length = -1;
        EXPECT_EQ(folder(MAX_PATH, &length), c.folder) << (c.app_data ? c.app_data : "unset");
        EXPECT_EQ(length, static_cast<int>(std::string(c.folder).size()));
    }
}

TEST(UserFolderWin32, ABufferTooSmallGetsNothingButTheLength) {
    AppData app_data("C:\\Roaming");
    int length = -1;
    // The full path has 19 characters, and that is the length expected although only 5 are
    // offered.
    EXPECT_EQ(folder(5, &length), "");
    EXPECT_EQ(length, static_cast<int>(std::string("C:\\Roaming\\pealwire").size()));
}
