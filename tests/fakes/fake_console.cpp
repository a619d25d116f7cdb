// The fake console: the console primitives, standard output and the window title over an
// in-memory screen buffer that follows the Win32 console's rules.
#include "tests/fakes/fake_console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "console/console.h"
#include "util/error_report.h"

namespace {

// Keeps one global screen, cursor, attribute and output handle that both the console primitives
// and the test controls work on, so a test resets it, runs the code and reads the result back.
// Text takes one of two routes: prints go through stdout_write, which expands newlines and buffers
// for a pipe, while direct writes go to the screen or pipe unchanged. Both routes end in put for a
// console and in log_write for the ordered record. Queries and cursor moves depend on a handle
// having been taken, so they give fallback values or do nothing until console_open, set_text_attr
// or a direct write has taken one.
struct Cell {
    char ch;
    std::uint16_t attr;
};

// none means that no one has asked for the handle yet; it is the state that makes set_text_attr
// and SafeWriteFile take one on demand.
enum class Handle { none, valid, invalid };

// Piped output moves on only in whole blocks of this size, until a flush sends the remainder.
constexpr std::size_t stdio_block = 4096;

struct State {
    int cols = 80;
    int rows = 25;
    std::vector<std::vector<Cell>> cells;
    int x = 0;  // 0-based cursor
    int y = 0;
    std::uint16_t attr = 7;
    bool is_console = true;
    // What the next taking of the handle will yield, kept apart from `handle`, which is what the
    // code holds now.
    bool handle_invalid = false;
    Handle handle = Handle::none;
    // Set by a successful console_open alone; a handle taken through set_text_attr leaves it
    // clear.
    bool16 ready = 0;
    std::string stdout_pending;  // standard output into a pipe, not yet flushed
    std::string piped;
    std::vector<fake_console::Write> writes;
    std::vector<std::string> titles;
    std::vector<std::string> reports;
};

State state;
// Only its address matters: it is the non-null handle that console_open hands out.
int handle_token;

std::vector<Cell> blank_row(int cols) {
    return std::vector<Cell>(static_cast<size_t>(cols), {' ', 7});
}

// Neighbouring writes on the same path are joined, so a test sees one entry per change of path,
// however many calls produced the text. Empty text leaves no entry.
void log_write(fake_console::Path path, const std::string& text) {
    if (text.empty()) return;
    if (!state.writes.empty() && state.writes.back().path == path) {
        state.writes.back().text += text;
    } else {
        state.writes.push_back({path, text});
    }
}

// On the last row the cursor stays where it is and the rows move up instead: the top one is lost
// and a blank one in attribute 7 comes in below.
void line_feed() {
    if (++state.y == state.rows) {
        state.cells.erase(state.cells.begin());
        state.cells.push_back(blank_row(state.cols));
        state.y = state.rows - 1;
    }
}

void put(char c) {
    switch (c) {
        case '\r':
            state.x = 0;
            break;
        case '\n':
            state.x = 0;
            line_feed();
            break;
        case '\b':
            if (state.x > 0) --state.x;
            break;
        case '\a':
            break;
        default:
            state.cells[static_cast<size_t>(state.y)][static_cast<size_t>(state.x)] = {c,
                                                                                       state.attr};
            // The wrap happens at once, not at the next character: with 80 columns, a character
            // put at x = 79 leaves the cursor at x = 0 one row down, and scrolls if that was the
            // last row.
            if (++state.x == state.cols) {
                state.x = 0;
                line_feed();
            }
    }
}

void to_screen(const std::string& text) {
    for (char c : text) put(c);
}

// Standard output in text mode: every "\n" goes out as "\r\n".
void stdout_write(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    // A console shows text immediately and whatever the state of the handle, so prints still
    // appear when direct writes fail.
    if (state.is_console) {
        to_screen(out);
        log_write(fake_console::Path::stdout_print, out);
        return;
    }
    state.stdout_pending += out;
    // With 5000 bytes pending, 4096 go to the pipe and 904 stay behind until more text or a flush
    // comes.
    while (state.stdout_pending.size() >= stdio_block) {
        std::string block = state.stdout_pending.substr(0, stdio_block);
        state.stdout_pending.erase(0, stdio_block);
        state.piped += block;
        log_write(fake_console::Path::stdout_print, block);
    }
}

void take_handle() {
    state.handle = state.handle_invalid ? Handle::invalid : Handle::valid;
}

bool queryable() {
    return state.handle == Handle::valid && state.is_console;
}

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // `args` for the real pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return "";
    // One byte more than the text, because vsnprintf also writes a terminator; the resize below
    // takes it off again.
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace

namespace fake_console {

void reset(int cols, int rows, bool is_console) {
    state = State{};
    state.cols = cols;
    state.rows = rows;
    state.is_console = is_console;
    state.cells.assign(static_cast<size_t>(rows), blank_row(cols));
}

void make_handle_invalid() {
    state.handle_invalid = true;
    // A handle already taken goes bad at once; one not yet taken stays none, so the code still
    // goes through its first taking and meets the failure there.
    if (state.handle != Handle::none) state.handle = Handle::invalid;
}

void resize(int cols, int rows) {
    std::vector<std::vector<Cell>> cells(static_cast<size_t>(rows), blank_row(cols));
    // The top left part survives, and cells gained by growing are blank in attribute 7. The old
    // sizes bound the copy, so they must not be overwritten before it is done.
    for (int r = 0; r < std::min(rows, state.rows); ++r) {
        for (int c = 0; c < std::min(cols, state.cols); ++c) {
            cells[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                state.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
        }
    }
    state.cells = cells;
    state.cols = cols;
    state.rows = rows;
    state.x = std::min(state.x, cols - 1);
    state.y = std::min(state.y, rows - 1);
}

std::string row(int r) {
    std::string text;
    // Row 0 or one past the bottom throws std::out_of_range from at() instead of reading outside
    // the buffer.
    for (const Cell& cell : state.cells.at(static_cast<size_t>(r - 1))) text += cell.ch;
    return text;
}

std::string row_trimmed(int r) {
    std::string text = row(r);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string screen() {
    std::string text;
    for (int r = 1; r <= state.rows; ++r) text += row_trimmed(r) + "\n";
    return text;
}

std::uint16_t attr_at(int c, int r) {
    return state.cells.at(static_cast<size_t>(r - 1)).at(static_cast<size_t>(c - 1)).attr;
}

int col() {
    return state.x + 1;
}
int row_of_cursor() {
    return state.y + 1;
}

const std::string& piped_output() {
    return state.piped;
}
const std::vector<Write>& writes() {
    return state.writes;
}
const std::vector<std::string>& titles() {
    return state.titles;
}
const std::vector<std::string>& reports() {
    return state.reports;
}

}  // namespace fake_console

// ---- The console primitives ----

ConsoleHandle console_open() {
    // The handle is taken afresh on each call. A pipe gives a valid handle too, and sets the ready
    // flag, though queries still fail on it.
    take_handle();
    if (state.handle == Handle::invalid) return nullptr;
    state.ready = 1;
    return &handle_token;
}

bool16 console_ready() {
    return state.ready;
}

int set_text_attr(std::uint16_t attr) {
    if (state.handle == Handle::none) take_handle();
    if (!queryable()) return 0;
    state.attr = attr;
    return 1;
}

int reset_text_attr() {
    return set_text_attr(7);
}

void clear_screen(char ch, int attr) {
    // A negative attribute means the current one is kept. It also means that no handle is taken
    // here, so nothing is cleared if none was taken before.
    if (attr >= 0) set_text_attr(static_cast<std::uint16_t>(attr));
    if (queryable()) {
        for (auto& line : state.cells) {
            for (Cell& cell : line) cell = {ch, state.attr};
        }
        state.x = 0;
        state.y = 0;
    }
    // Only the cells keep the requested attribute; text written afterwards is back in attribute 7.
    if (attr >= 0) reset_text_attr();
}

std::int16_t window_width() {
    // As the real consoles: a wider one is taken as 255 wide.
    return queryable() ? static_cast<std::int16_t>(std::min(state.cols, 255)) : 80;
}

std::int16_t window_height() {
    return queryable() ? static_cast<std::int16_t>(state.rows) : 24;
}

int cursor_col() {
    // 0 lies outside the 1-based columns, so a caller can tell that there was no position to read.
    return queryable() ? state.x + 1 : 0;
}

int cursor_row() {
    return queryable() ? state.y + 1 : 0;
}

void move_cursor(int c, int r) {
    // Positions are 1-based, and 0 or less counts as 1; a position too far right or down leaves
    // the cursor where it was.
    c = std::max(c - 1, 0);
    r = std::max(r - 1, 0);
    // Setting the position fails without a console or outside the buffer.
    if (!queryable() || c >= state.cols || r >= state.rows) return;
    state.x = c;
    state.y = r;
}

int get_text_info(ConsoleTextInfo* info) {
    if (!info) return 0;
    if (!state.ready) console_open();
    if (!queryable()) return 0;
    info->window_left = 0;
    info->window_top = 0;
    info->window_right = static_cast<std::uint8_t>(state.cols - 1);
    info->window_bottom = static_cast<std::uint8_t>(state.rows - 1);
    info->attribute = static_cast<std::uint8_t>(state.attr);
    info->reserved_zero = 0;
    info->reserved_ff = 255;
    info->window_height = static_cast<std::uint8_t>(window_height());
    info->window_width = static_cast<std::uint8_t>(window_width());
    info->cursor_col = static_cast<std::uint8_t>(state.x + 1);
    info->cursor_row = static_cast<std::uint8_t>(state.y + 1);
    return 1;
}

void fill_to_eol(char ch) {
    if (ch == 0) ch = ' ';
    // Zeroed first, because get_text_info leaves it untouched when it fails; a width of 0 then
    // selects the count of 79 without a console.
    ConsoleTextInfo info{};
    get_text_info(&info);
    // Stops one short of filling the row, as a character in the last column would wrap: at width
    // 80 and column 10, 70 characters fill columns 10 to 79 and the cursor rests on column 80.
    int copies = info.window_width > 0 ? info.window_width - info.cursor_col : 79 - info.cursor_col;
    for (int i = 0; i < copies; ++i) stdout_write(std::string(1, ch));
}

bool SafeWriteFile(const char* text) {
    // Comes before the null check, so even a null text takes the handle and sets the ready flag.
    if (state.handle == Handle::none) console_open();
    if (!text) return false;
    if (state.handle == Handle::invalid) {
        report_last_error("SafeWriteFile:Error:2");
        return false;
    }
    if (state.is_console) {
        to_screen(text);
    } else {
        // Goes past the buffer of standard output: text printed earlier but not flushed lands in
        // the pipe after this, so code that mixes the two must flush first.
        state.piped += text;
    }
    log_write(fake_console::Path::direct, text);
    return true;
}

void stdout_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    stdout_write(text);
}

void stdout_flush() {
    // For a console nothing is ever pending, so a flush changes nothing and logs nothing.
    state.piped += state.stdout_pending;
    log_write(fake_console::Path::stdout_print, state.stdout_pending);
    state.stdout_pending.clear();
}

bool16 stdout_is_console() {
    return state.is_console ? 1 : 0;
}

void set_window_title(const char* title) {
    if (state.handle_invalid || !state.is_console) return;
    state.titles.push_back(title ? title : "");
}

// A failed direct write is reported where a test can see it.
void report_last_error(const char* context) {
    char caption[error_caption_limit + 1];
    // The error number is fixed, so captions do not depend on what last failed on the machine
    // running the tests.
    format_error_caption(caption, context, 6);
    state.reports.push_back(caption);
}
