// The program on a console it shares with the tests, as with a shell: the help page's square
// whatever the console's code page, and no wait for a key after an error.
#include <windows.h>

#include <string>
#include <vector>

#include "app/help.h"
#include "tests/win32/child_process.h"
#include "tests/win32/console/console_fixture.h"
#include "tests/win32/import_patch.h"
#include "tests/win32/key_press.h"
#include "util/error_report.h"

namespace {

const std::string program = own_folder() + "\\pealwire.exe";
// The closing notice, 0-based.
const int notice_line = 90;

// Long enough for Wine to start a program on a loaded machine; a program that waits for a key
// it is never given fails here instead of hanging.
const DWORD patience_ms = 20000;

class ProgramOnConsole : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        if (IsSkipped()) return;
        input_ =
            CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(input_, INVALID_HANDLE_VALUE);
        FlushConsoleInputBuffer(input_);
        blank();
    }
    void TearDown() override {
        if (process_.hProcess != nullptr) {
            TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (input_ != nullptr && input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    }
    void blank() const {
        DWORD done = 0;
        const DWORD cells = static_cast<DWORD>(info_.dwSize.X) * static_cast<DWORD>(info_.dwSize.Y);
        FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &done);
        place(0, 0);
    }
    // The whole screen buffer as the console holds it, one character a cell.
    std::wstring screen() const {
        const DWORD cells = static_cast<DWORD>(info_.dwSize.X) * static_cast<DWORD>(info_.dwSize.Y);
        std::wstring text(cells, L'\0');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out_, &text[0], cells, COORD{0, 0}, &got);
        text.resize(got);
        return text;
    }
    bool line_begins_with(const std::wstring& text) const {
        const std::wstring cells = screen();
        const size_t width = static_cast<size_t>(info_.dwSize.X);
        for (size_t at = 0; at < cells.size(); at += width) {
            if (cells.compare(at, text.size(), text) == 0) return true;
        }
        return false;
    }
    // Lines of the help page a screen holds: two rows stay for the prompt and the cursor.
    int page_rows() const { return info_.srWindow.Bottom - info_.srWindow.Top + 1 - 2; }
    // Waits until the page beginning with `first_line` is drawn and its More prompt shown.
    bool page_shown(const char* first_line) const {
        std::wstring first = wide(first_line);
        while (!first.empty() && first.back() == L' ') first.pop_back();
        for (DWORD waited = 0; waited < patience_ms; waited += 50) {
            const std::wstring cells = screen();
            const size_t width = static_cast<size_t>(info_.dwSize.X);
            std::wstring top = cells.substr(0, width);
            while (!top.empty() && top.back() == L' ') top.pop_back();
            if (top == first && cells.find(L"-- More") != std::wstring::npos) return true;
            Sleep(50);
        }
        return false;
    }
    bool shows(const std::wstring& text) const {
        for (DWORD waited = 0; waited < patience_ms; waited += 50) {
            if (screen().find(text) != std::wstring::npos) return true;
            Sleep(50);
        }
        return false;
    }
    // Starts `path` on this console, as a shell would; with `output`, that takes standard
    // output and standard error instead.
    void start(const std::wstring& path, const std::vector<std::string>& args,
               HANDLE output = nullptr) {
        std::wstring command = L"\"" + path + L"\"";
        for (const std::string& arg : args) command += L" " + wide(arg);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (output != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input_;
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
        ASSERT_TRUE(create_child_process(path, command, output != nullptr, startup, process_));
    }
    void start(const std::string& path, const std::vector<std::string>& args) {
        start(wide(path), args);
    }
    // The exit status, or 99 when the program did not end in time.
    DWORD finish() {
        DWORD status = 99;
        if (WaitForSingleObject(process_.hProcess, patience_ms) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_.hProcess, &status);
        } else {
            TerminateProcess(process_.hProcess, 99);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        process_ = PROCESS_INFORMATION{};
        return status;
    }
    void press(WORD scan, wchar_t ch, DWORD state) const {
        write_key_press(input_, scan, ch, state);
    }

    HANDLE input_ = nullptr;
    PROCESS_INFORMATION process_{};
};

}  // namespace

// The closing notice's small filled square is byte 0xFE of the Western OEM code pages; on any
// other code page the console must still show the square, and the code pages stay as they were.
TEST_F(ProgramOnConsole, HelpPageShowsTheSquareWhateverTheCodePage) {
    const UINT input_page = GetConsoleCP();
    const UINT output_page = GetConsoleOutputCP();
    for (UINT page : {437u, 850u, 1252u, 65001u, 932u}) {
        if (!SetConsoleOutputCP(page)) {
            ADD_FAILURE() << "the console does not take code page " << page;
            continue;
        }
        blank();
        start(program, {});
        // Page Down until the page that holds the closing notice is complete.
        const int rows = page_rows();
        for (int first = 0;; first += rows) {
            ASSERT_TRUE(page_shown(help_lines[first])) << page << ", line " << first + 1;
            if (first + rows > notice_line) break;
            press(81, 0, ENHANCED_KEY);  // Page Down
        }
        EXPECT_TRUE(line_begins_with(L" \x25A0 ")) << page << "\n" << utf8(screen());
        press(1, 27, 0);  // Esc
        EXPECT_EQ(finish(), 0u) << page;
        EXPECT_EQ(GetConsoleOutputCP(), page);
        EXPECT_EQ(GetConsoleCP(), input_page);
    }
    SetConsoleOutputCP(output_page);
}

// A shell keeps its console open: the error stays in view without the program waiting.
TEST_F(ProgramOnConsole, ErrorOnASharedConsoleNeverWaitsForAKey) {
    TempFolder no_sounds;
    ASSERT_TRUE(no_sounds.copy_in(program, "pealwire.exe"));
    struct Case {
        std::string path;
        std::vector<std::string> args;
        DWORD status;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {program, {"1", "2", "3", "4", "5", "6"}, 1, L"Too many parameters: : use PEALWIRE"},
        {no_sounds.path() + "\\pealwire.exe", {"/TAP", "1"}, 2, L"Error: Can't find audio file"},
    };
    for (const Case& c : cases) {
        blank();
        start(c.path, c.args);
        EXPECT_EQ(finish(), c.status) << c.args[0];
        EXPECT_NE(screen().find(c.shown), std::wstring::npos) << c.args[0];
        EXPECT_EQ(screen().find(L"Press any key"), std::wstring::npos) << c.args[0];
    }
}

// Users' folders are named in every script; the program takes its own path as UTF-8 through
// its manifest. Its error and DEBUG lines name that folder, and the console shows its
// characters on every code page, which stay as they were; a file takes the UTF-8 bytes.
TEST_F(ProgramOnConsole, LinesNamingAFolderShowItsCharactersWhateverTheCodePage) {
    const UINT input_page = GetConsoleCP();
    const UINT output_page = GetConsoleOutputCP();
    for (const wchar_t* name : foreign_folder_names) {
        TempFolder base;
        const std::wstring folder = base.make_folder(name);
        ASSERT_FALSE(folder.empty());
        const std::wstring copy = folder + L"\\pealwire.exe";
        ASSERT_TRUE(CopyFileW(wide(program).c_str(), copy.c_str(), FALSE));
        // No sound beside it: the error line names the place looked at first.
        const std::wstring sound = folder + L"\\Tap.WAV";
        const std::wstring lines[] = {
            L"DEBUG: Bell WAV file is [" + sound + L"]",  // standard output
            L"DEBUG: No sound file at " + sound,          // standard error
            L"Error: Can't find audio file " + sound,     // standard output
        };
        const std::string where = utf8(folder);
        for (UINT page : {437u, 850u, 866u, 1252u, 65001u, 932u}) {
            if (!SetConsoleOutputCP(page)) {
                ADD_FAILURE() << "the console does not take code page " << page;
                continue;
            }
            blank();
            // Standard error on the console too, as a shell gives it.
            const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
            SetStdHandle(STD_ERROR_HANDLE, out_);
            start(copy, {"/DEBUG", "/TAP", "1"});
            SetStdHandle(STD_ERROR_HANDLE, error);
            EXPECT_EQ(finish(), 2u) << where << ", " << page;
            const std::wstring shown = screen();
            for (const std::wstring& line : lines) {
                EXPECT_NE(shown.find(line), std::wstring::npos)
                    << where << ", " << page << ": " << utf8(line) << "\n"
                    << utf8(shown.substr(0, 6 * static_cast<size_t>(info_.dwSize.X)));
            }
            EXPECT_EQ(GetConsoleOutputCP(), page);
            EXPECT_EQ(GetConsoleCP(), input_page);
        }
        SetConsoleOutputCP(output_page);

        const std::wstring log = folder + L"\\output.txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        start(copy, {"/TAP", "1"}, file);
        EXPECT_EQ(finish(), 2u) << where;
        CloseHandle(file);
        std::string bytes;
        HANDLE in = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.append(buffer, got);
        }
        CloseHandle(in);
        EXPECT_EQ(bytes, "Error: Can't find audio file " + where + "\\Tap.WAV\r\n");
    }
}

namespace {
HWND box_owner = reinterpret_cast<HWND>(-1);
int WINAPI record_owner(HWND owner, LPCSTR, LPCSTR, UINT) {
    box_owner = owner;
    return IDOK;
}
}  // namespace

// A box without an owner can open behind the console window and go unseen.
TEST_F(ConsoleTest, FailureReportIsOwnedByTheConsoleWindow) {
    if (GetConsoleWindow() == nullptr) GTEST_SKIP() << "this console has no window";
    ImportPatch patch("user32.dll", "MessageBoxA", reinterpret_cast<void*>(record_owner));
    ASSERT_TRUE(patch.applied());
    SetLastError(ERROR_INVALID_HANDLE);
    report_last_error("SafeWriteFile:Error:2");
    EXPECT_EQ(box_owner, GetConsoleWindow());
}
