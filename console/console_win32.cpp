// The console primitives, standard output and the window title on the Win32 console.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "util/console_text_win32.h"
#include "util/error_report.h"
#include "util/text.h"

namespace {

// None (null) until first needed; then standard output, whatever it is.
HANDLE output = nullptr;
bool16 ready = 0;

bool query(CONSOLE_SCREEN_BUFFER_INFO* info) {
    return GetConsoleScreenBufferInfo(output, info) != 0;
}

// On a console nothing may wait in the buffer when a direct write follows.
void write_through() {
    if (stdout_is_console()) std::fflush(stdout);
}

}  // namespace

ConsoleHandle console_open() {
    AllocConsole();  // only a process without a console gets one; failure changes nothing
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    // A null handle or a file or pipe passes; only the invalid value does not.
    if (output == INVALID_HANDLE_VALUE) return nullptr;
    ready = 1;
    return output;
}

bool16 console_ready() {
    return ready;
}

int set_text_attr(std::uint16_t attr) {
    if (output == nullptr) output = GetStdHandle(STD_OUTPUT_HANDLE);
    return SetConsoleTextAttribute(output, attr);
}

int reset_text_attr() {
    return set_text_attr(7);
}

void clear_screen(char ch, int attr) {
    if (attr >= 0) set_text_attr(static_cast<std::uint16_t>(attr));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (query(&info)) {
        // The whole buffer, not only the visible window.
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        const COORD origin = {0, 0};
        DWORD done = 0;
        FillConsoleOutputCharacterA(output, ch, cells, origin, &done);
        FillConsoleOutputAttribute(output, info.wAttributes, cells, origin, &done);
        SetConsoleCursorPosition(output, origin);
    }
    if (attr >= 0) reset_text_attr();
}

std::int16_t window_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!query(&info)) return 80;
    // A wider console is taken as 255 wide, so the record's 8-bit width never wraps round.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return static_cast<std::int16_t>(width < 255 ? width : 255);
}

std::int16_t window_height() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!query(&info)) return 24;
    return static_cast<std::int16_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
}

int cursor_col() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return query(&info) ? info.dwCursorPosition.X + 1 : 0;
}

int cursor_row() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return query(&info) ? info.dwCursorPosition.Y + 1 : 0;
}

void move_cursor(int col, int row) {
    const int x = col - 1 < 0 ? 0 : col - 1;
    const int y = row - 1 < 0 ? 0 : row - 1;
    if (output == INVALID_HANDLE_VALUE) return;
    SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

int get_text_info(ConsoleTextInfo* info) {
    if (info == nullptr) return 0;
    if (!ready) console_open();
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!query(&screen)) return 0;
    auto low = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
    info->window_left = low(screen.srWindow.Left);
    info->window_top = low(screen.srWindow.Top);
    info->window_right = low(screen.srWindow.Right);
    info->window_bottom = low(screen.srWindow.Bottom);
    info->attribute = low(screen.wAttributes);
    info->reserved_zero = 0;
    info->reserved_ff = 255;
    info->window_height = low(window_height());
    info->window_width = low(window_width());
    info->cursor_col = low(screen.dwCursorPosition.X + 1);
    info->cursor_row = low(screen.dwCursorPosition.Y + 1);
    return 1;
}

void fill_to_eol(char ch) {
    if (ch == 0) ch = ' ';
    ConsoleTextInfo info{};
    get_text_info(&info);
    // Without a console both fields stay 0: 79 characters.
    const int count =
        info.window_width > 0 ? info.window_width - info.cursor_col : 79 - info.cursor_col;
    for (int i = 0; i < count; ++i) {
        std::fputc(ch, stdout);
        write_through();
    }
}

bool SafeWriteFile(const char* text) {
    if (output == nullptr) console_open();
    if (text == nullptr) return false;
    // On a console the text goes as its characters, in one write as far as the console allows.
    if (is_console(output)) {
        if (write_console_text(output, text, false)) return true;
        report_last_error("SafeWriteFile:Error:2");
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(output, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr)) {
        report_last_error("SafeWriteFile:Error:2");
        return false;
    }
    return true;
}

void stdout_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    if (stdout_is_console()) {
        print_stream_text(stdout, fmt, args);
    } else {
        std::vprintf(fmt, args);
    }
    va_end(args);
    write_through();
}

void stdout_flush() {
    std::fflush(stdout);
}

bool16 stdout_is_console() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? 1 : 0;
}

void set_window_title(const char* title) {
    if (!stdout_is_console()) return;
    char text[256 + 1] = {};
    copy_bounded(text, title, 256);
    SetConsoleTitleA(text);
    // The console window takes the new title a moment later; only then can it be found by it.
    Sleep(20);
    HWND window = FindWindowA("ConsoleWindowClass", text);
    if (window != nullptr) {
        SendMessageA(window, WM_SETICON, ICON_SMALL, 0);
        SendMessageA(window, WM_SETICON, ICON_BIG, 0);
    }
}
