// The failure report: system text in a message box whose caption names the operation and the
// error number. The message box is intercepted, so the tests neither show nor wait for one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/win32/import_patch.h"
#include "util/error_report.h"

namespace {

struct MessageBoxCall {
    int count = 0;
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};
MessageBoxCall shown;

int WINAPI record_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ++shown.count;
    shown.owner = owner;
    shown.text = text != nullptr ? text : "(null)";
    shown.caption = caption != nullptr ? caption : "(null)";
    shown.type = type;
    return IDOK;
}

std::string system_text(DWORD number) {
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, number, 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
}

class ErrorReportWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        shown = MessageBoxCall{};
        ASSERT_TRUE(patch_.applied()) << "the program does not import MessageBoxA";
    }
    ImportPatch patch_{"user32.dll", "MessageBoxA", reinterpret_cast<void*>(record_message_box)};
};

}  // namespace

TEST_F(ErrorReportWin32, CaptionNamesTheOperationAndTheNumber) {
    SetLastError(ERROR_INVALID_HANDLE);
    report_last_error("SafeWriteFile:Error:2");
    ASSERT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, "SafeWriteFile:Error:2:GetLastError:6");
    EXPECT_EQ(shown.text, system_text(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(shown.text.empty());
    EXPECT_EQ(shown.owner, GetConsoleWindow());  // none here, unless the tests run in a console
    EXPECT_EQ(shown.type, static_cast<UINT>(MB_ICONINFORMATION));  // and the OK button
}

TEST_F(ErrorReportWin32, LongContextIsCutAt256) {
    SetLastError(ERROR_ACCESS_DENIED);
    report_last_error(std::string(300, 'x').c_str());
    ASSERT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, std::string(256, 'x'));
}

TEST_F(ErrorReportWin32, NumberWithoutSystemTextStillNamed) {
    SetLastError(0x20001234);  // a customer-defined code: the system has no text for it
    report_last_error("ctx");
    ASSERT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, "ctx:GetLastError:536875572");
    EXPECT_FALSE(shown.text.empty());
}

// Needs a process whose console state is still untouched: the first test of its process under
// CTest, which runs each test on its own.
TEST_F(ErrorReportWin32, FailedConsoleWriteIsReported) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // Standard output that cannot be written: the test program itself, opened for reading.
    HANDLE read_only = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(read_only, INVALID_HANDLE_VALUE);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, read_only);
    bool written = SafeWriteFile("never shown");
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(read_only);
    EXPECT_FALSE(written);
    ASSERT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption.rfind("SafeWriteFile:Error:2:GetLastError:", 0), 0u) << shown.caption;
    EXPECT_NE(shown.caption, "SafeWriteFile:Error:2:GetLastError:0");
}
