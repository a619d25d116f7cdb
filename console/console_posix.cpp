// The console primitives on an ANSI/VT terminal. Output goes to standard output; the console
// state (the output handle, the console-ready flag) is kept here so that the fallbacks of a
// console that cannot be queried (80 columns, 24 rows, cursor 0) come at the same moments as
// on the Win32 console. Attributes become SGR sequences, geometry comes from TIOCGWINSZ and
// the cursor position from the terminal's own report.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/terminal_posix.h"
#include "console/vt_codes.h"
#include "util/error_report.h"

namespace {

enum class Handle { none, valid, invalid };

Handle handle = Handle::none;
bool16 ready = 0;
bool output_is_terminal = false;
std::uint16_t current_attr = 7;
int handle_token;  // what callers hold as the handle
// A wider terminal is taken as this wide, so that the record's 8-bit width never wraps round
// to a small number.
constexpr int widest = 255;

// The cursor as last reported or placed, while nothing else can have moved it.
bool cursor_known = false;
int known_row = 0;
int known_col = 0;

void forget_cursor() {
    cursor_known = false;
}

void know_cursor(int row, int col) {
    cursor_known = terminal_keys_unechoed();
    known_row = row;
    known_col = col;
}

void take_handle() {
    // A closed standard output may be held by a stream opened for reading only.
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
        handle = Handle::invalid;
        output_is_terminal = false;
        return;
    }
    handle = Handle::valid;
    output_is_terminal = isatty(STDOUT_FILENO) != 0;
}

// A dumb terminal (TERM=dumb: an editor's shell buffer, a serial line) shows every byte it is
// sent, control sequences too: it gets plain text, as a file does, and no questions. Without a
// TERM the terminal is taken for the VT terminal it almost always is.
bool dumb_terminal() {
    static const bool dumb = [] {
        const char* term = std::getenv("TERM");
        return term != nullptr && std::strcmp(term, "dumb") == 0;
    }();
    return dumb;
}

bool queryable() {
    return handle == Handle::valid && output_is_terminal && !dumb_terminal();
}

bool stdout_terminal() {
    static const bool terminal = isatty(STDOUT_FILENO) != 0;
    return terminal;
}

// NO_COLOR (any value) asks for no colours.
bool colours_wanted() {
    static const bool wanted = std::getenv("NO_COLOR") == nullptr;
    return wanted;
}

bool names_utf8(const char* text) {
    if (!text) return false;
    std::string lower;
    for (const char* p = text; *p; ++p)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Whether the user's locale encodes text as UTF-8, so that the console code page's characters
// need translating. The program's own locale is left as it was.
bool utf8_output() {
    static int known = -1;
    if (known < 0) {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        const std::string saved = current ? current : "C";
        if (std::setlocale(LC_CTYPE, "")) {
            known = names_utf8(nl_langinfo(CODESET)) ? 1 : 0;
        } else {
            const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
            known = 0;
            for (const char* name : names) {
                const char* value = std::getenv(name);
                if (value && *value) {
                    known = names_utf8(value) ? 1 : 0;
                    break;
                }
            }
        }
        std::setlocale(LC_CTYPE, saved.c_str());
    }
    return known == 1;
}

// The text as the terminal shows it: the code page's small filled square as U+25A0 when the
// terminal speaks UTF-8.
std::string for_terminal(const char* text, std::size_t length) {
    std::string out(text, length);
    if (!utf8_output() || out.find('\xFE') == std::string::npos) return out;
    std::string translated;
    for (char c : out) {
        if (c == '\xFE') {
            translated += "\xE2\x96\xA0";
        } else {
            translated += c;
        }
    }
    return translated;
}

bool write_all(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A control sequence to the terminal, after whatever standard output still holds.
bool send(const char* sequence) {
    std::fflush(stdout);
    return write_all(sequence);
}

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Standard output on a terminal is written through at once, so that a direct write that
// follows comes after it.
void put_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (stdout_terminal()) std::fflush(stdout);
}

bool window_size(int* cols, int* rows) {
    if (!queryable()) return false;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return false;
    }
    *cols = std::min<int>(ws.ws_col, INT16_MAX);
    *rows = std::min<int>(ws.ws_row, INT16_MAX);
    return true;
}

bool cursor_position(int* row, int* col) {
    if (!queryable()) return false;
    if (!cursor_known) {
        std::fflush(stdout);
        int r = 0;
        int c = 0;
        if (!terminal_cursor_position(&r, &c)) return false;
        know_cursor(r, c);
        *row = r;
        *col = c;
        return true;
    }
    *row = known_row;
    *col = known_col;
    return true;
}

}  // namespace

ConsoleHandle console_open() {
    // A terminal program always has its terminal (or none): there is nothing to allocate.
    take_handle();
    if (handle == Handle::invalid) return nullptr;
    ready = 1;
    return &handle_token;
}

bool16 console_ready() {
    return ready;
}

int set_text_attr(std::uint16_t attr) {
    if (handle == Handle::none) take_handle();
    if (!queryable()) return 0;
    if (!colours_wanted()) {
        current_attr = attr;
        return 1;
    }
    char sgr[sgr_limit + 1];
    attr_to_sgr(attr, sgr);
    current_attr = attr;
    terminal_colours_changed = attr != 7;
    return send(sgr) ? 1 : 0;
}

int reset_text_attr() {
    return set_text_attr(7);
}

void clear_screen(char ch, int attr) {
    if (attr >= 0) set_text_attr(static_cast<std::uint16_t>(attr));
    int cols = 0;
    int rows = 0;
    if (window_size(&cols, &rows)) {
        // The screen is the part of the terminal a program can address; its scrollback is the
        // user's and stays. Erasing fills with the current background.
        if (ch == ' ') {
            send("\033[2J\033[H");
        } else {
            const std::string cell = for_terminal(&ch, 1);
            std::string fill = "\033[H";
            for (int i = 0; i < cols * rows; ++i) fill += cell;
            fill += "\033[H";
            send(fill.c_str());
        }
        know_cursor(1, 1);
    }
    if (attr >= 0) reset_text_attr();
}

std::int16_t window_width() {
    int cols = 0;
    int rows = 0;
    return static_cast<std::int16_t>(window_size(&cols, &rows) ? std::min(cols, widest) : 80);
}

std::int16_t window_height() {
    int cols = 0;
    int rows = 0;
    return static_cast<std::int16_t>(window_size(&cols, &rows) ? rows : 24);
}

int cursor_col() {
    int row = 0;
    int col = 0;
    return cursor_position(&row, &col) ? col : 0;
}

int cursor_row() {
    int row = 0;
    int col = 0;
    return cursor_position(&row, &col) ? row : 0;
}

void move_cursor(int col, int row) {
    col = std::max(col, 1);
    row = std::max(row, 1);
    if (handle == Handle::invalid || !queryable()) return;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row, col);
    send(sequence);
    int cols = 0;
    int rows = 0;
    // The terminal keeps the cursor inside the screen.
    if (window_size(&cols, &rows) && col <= cols && row <= rows) {
        know_cursor(row, col);
    } else {
        forget_cursor();
    }
}

int get_text_info(ConsoleTextInfo* info) {
    if (!info) return 0;
    if (!ready) console_open();
    int cols = 0;
    int rows = 0;
    int row = 0;
    int col = 0;
    if (!window_size(&cols, &rows) || !cursor_position(&row, &col)) return 0;
    info->window_left = 0;
    info->window_top = 0;
    info->window_right = static_cast<std::uint8_t>(cols - 1);
    info->window_bottom = static_cast<std::uint8_t>(rows - 1);
    info->attribute = static_cast<std::uint8_t>(current_attr);
    info->reserved_zero = 0;
    info->reserved_ff = 255;
    info->window_height = static_cast<std::uint8_t>(rows);
    info->window_width = static_cast<std::uint8_t>(std::min(cols, widest));
    info->cursor_col = static_cast<std::uint8_t>(static_cast<std::uint8_t>(col - 1) + 1);
    info->cursor_row = static_cast<std::uint8_t>(static_cast<std::uint8_t>(row - 1) + 1);
    return 1;
}

void fill_to_eol(char ch) {
    if (ch == 0) ch = ' ';
    ConsoleTextInfo info{};
    const bool known = get_text_info(&info) != 0;
    const int copies =
        info.window_width > 0 ? info.window_width - info.cursor_col : 79 - info.cursor_col;
    if (copies <= 0) return;
    const std::string cell = for_terminal(&ch, 1);
    std::string run;
    for (int i = 0; i < copies; ++i) run += cell;
    put_stdout(run);
    // From column c, width - c characters end in the last column, short of wrapping.
    if (known && info.window_width > 0 && cursor_known) {
        know_cursor(known_row, info.cursor_col + copies);
    } else {
        forget_cursor();
    }
}

bool SafeWriteFile(const char* text) {
    if (handle == Handle::none) console_open();
    if (!text) return false;
    std::fflush(stdout);
    forget_cursor();
    if (handle == Handle::invalid) {
        errno = EBADF;
        report_last_error("SafeWriteFile:Error:2");
        return false;
    }
    if (!write_all(for_terminal(text, std::strlen(text)))) {
        report_last_error("SafeWriteFile:Error:2");
        return false;
    }
    return true;
}

void stdout_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat(fmt, args);
    va_end(args);
    forget_cursor();
    put_stdout(for_terminal(text.data(), text.size()));
}

void stdout_flush() {
    std::fflush(stdout);
}

bool16 stdout_is_console() {
    return stdout_terminal() && !dumb_terminal() ? 1 : 0;
}

void set_window_title(const char* title) {
    if (!stdout_is_console() || !title) return;
    // A terminal has a title but no window icons.
    const std::string sequence = std::string("\033]0;") + title + "\007";
    send(sequence.c_str());
}
