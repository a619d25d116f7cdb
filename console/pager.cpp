// The pager: a text a screen at a time, with a title bar, More and End prompts, and keys to
// move back and forth, until the reader presses Esc.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/key_codes.h"

namespace {

constexpr std::uint16_t end_prompt_attr = 0x70;

// Lines per screen: two rows stay free for the prompt and the cursor below it. Never below 1,
// so that a tiny window still pages, one line at a time.
int page_size(int height, int count) {
    return std::max(1, std::min(height - 2, count));
}

// The one way out: blanks the row the cursor is on (the last line shown, or the End prompt)
// and gives the keyboard back.
int leave() {
    keyboard_on_resume(nullptr);
    stdout_printf("\r");
    fill_to_eol(' ');
    stdout_flush();
    keyboard_end();
    return key_esc;
}

void draw_line(const char* const* lines, int index, std::uint16_t header_attr) {
    const char* text = lines[index] ? lines[index] : "";
    if (index == 0) {
        set_text_attr(static_cast<std::uint16_t>(header_attr | 0x0F));
        stdout_printf("%-79s", text);
        reset_text_attr();
        stdout_printf("\n");
    } else {
        stdout_printf("%s\r\n", text);
    }
    stdout_flush();
}

// A prompt as wide as the window or wider would wrap onto rows the erase does not reach: it
// is cut to what one row holds short of its last column.
std::string fitted(const char* text) {
    std::string shown = text;
    const int width = window_width();
    if (width > 1 && static_cast<int>(shown.size()) >= width) {
        shown.resize(static_cast<std::size_t>(width - 1));
    }
    return shown;
}

// What the screen shows while the reader is at a prompt, so that it can be drawn again.
struct Shown {
    const char* const* lines;
    int count;
    std::uint16_t header_attr;
    int from, to;  // the lines above the prompt, [from, to)
    bool at_end;   // the End prompt, not a More prompt
};
Shown shown{};

void draw_end_prompt() {
    stdout_flush();
    set_text_attr(end_prompt_attr);
    stdout_printf("%s", fitted(end_prompt_text).c_str());
    reset_text_attr();
    fill_to_eol(' ');
    stdout_flush();
}

// Back from a stop (Ctrl-Z, then fg) the shell's text stands over the page: the screen the
// reader was at, drawn again at once rather than at the next key.
void redraw() {
    reset_text_attr();
    clear_screen(' ', -1);
    for (int i = shown.from; i < shown.to; ++i) draw_line(shown.lines, i, shown.header_attr);
    if (shown.at_end) {
        draw_end_prompt();
    } else {
        stdout_printf("%s", fitted(more_prompt_text).c_str());
        stdout_flush();
    }
}

// Blanks the prompt row from its first column up to its last and leaves the cursor in the
// last column of the row above, where the last line shown ends.
void erase_prompt() {
    int col = cursor_col();
    int row = cursor_row();
    // Where the terminal cannot say where the cursor is, the moves would start from the top
    // row and blank the title instead.
    if (row == 0) return;
    move_cursor(col, row - 1);
    fill_to_eol(' ');
    col = cursor_col();
    row = cursor_row();
    move_cursor(col, row - 1);
}

}  // namespace

int page_lines(const char* const* lines, int count, std::uint16_t header_attr) {
    if (!lines || !lines[0]) return 0;

    keyboard_begin();
    keyboard_on_resume(redraw);
    int height = window_height();
    reset_text_attr();
    clear_screen(' ', -1);
    int start = 0;
    int page = page_size(height, count);

    for (;;) {
        int top = start;  // the first line drawn since the screen was cleared
        for (int index = start; index < count; ++index) {
            page = page_size(height, count);
            draw_line(lines, index, header_attr);

            if (index > 0 && (index + 1) % page == 0) {
                stdout_flush();
                shown = {lines,     count, header_attr, std::max(top, index + 1 - page),
                         index + 1, false};
                const int key = prompt_key(fitted(more_prompt_text).c_str());
                erase_prompt();
                if (key == key_esc || key < 0) return leave();
                if (key == key_nav_prefix) {
                    const int second = read_key();
                    if (second < 0) return leave();
                    switch (second) {
                        case key_home:
                            clear_screen(' ', -1);
                            index = -1;
                            top = 0;
                            break;
                        case key_up:
                        case key_page_up:
                            clear_screen(' ', -1);
                            index = std::max(index - 2 * page, -1);
                            top = index + 1;
                            break;
                        case key_end:
                            clear_screen(' ', -1);
                            index = count - count % page - 1;
                            top = index + 1;
                            break;
                        case key_down:
                        case key_page_down:
                            clear_screen(' ', -1);
                            top = index + 1;
                            break;
                        default:
                            break;
                    }
                }
                // Any other key, a 0-prefixed one included, goes on below; the second code of a
                // 0-prefixed key stays waiting.
            }
            height = window_height();
        }

        draw_end_prompt();
        shown = {lines, count, header_attr, std::max(top, count - page), count, true};

        // Read directly: a second code still waiting from the last More prompt answers here.
        const int key = read_key();
        if (key == key_esc || key < 0) return leave();
        if (key == key_nav_prefix) {
            const int second = read_key();
            if (second < 0) return leave();
            if (second == key_page_up || second == key_up) {
                start = std::max(count - count % page - page, 0);
            } else if (second == key_home) {
                start = 0;
            }
        }
        reset_text_attr();
        clear_screen(' ', -1);
    }
}
