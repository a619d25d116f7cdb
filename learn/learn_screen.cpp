// The console work the quiz, the tapper, the shift and the box at a terminal share.
#include "learn/learn_screen.h"

#include <cstdio>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/key_times.h"
#include "util/print.h"

namespace learn {

namespace {
constexpr int backspace = key_backspace;
constexpr int delete_char = key_delete_char;
constexpr int enter = key_enter;
}  // namespace

// Both refusals return before keyboard_begin, so after false there is no keyboard to give back and
// end is not needed.
bool begin(const char* mode_switch, const char* title) {
    const KeyboardLack lack = keyboard_lack();
    if (lack == KeyboardLack::no_controlling_terminal) {
        // Standard input is a terminal, but not this process's own: the keys cannot be read.
        stdout_flush();
        print_err("Error: %s needs a keyboard: the program has no controlling terminal\n",
                  mode_switch);
        return false;
    }
    if (lack != KeyboardLack::none) {
        stdout_printf("Error: %s needs a keyboard: standard input is not a terminal\n",
                      mode_switch);
        stdout_flush();
        return false;
    }
    keyboard_begin();
    redraw(title);
    return true;
}

void redraw(const char* title) {
    reset_text_attr();
    clear_screen(' ', -1);
    set_text_attr(attr_title);
    // Spaces fill a short title so that the bar's colour runs over 79 columns; a longer title is
    // not cut.
    stdout_printf("%-79s", title);
    reset_text_attr();
    stdout_printf("\n");
    stdout_flush();
}

void end(Sink& sink) {
    reset_text_attr();
    stdout_flush();
    sink.finish();
    keyboard_end();
}

void print_in(std::uint16_t attr, const std::string& text) {
    // Text still buffered goes out before the attribute changes, so that it keeps its own colour.
    stdout_flush();
    set_text_attr(attr);
    stdout_printf("%s", text.c_str());
    reset_text_attr();
    stdout_flush();
}

// Keeps the text and the screen in step: each character stored is echoed once, and each one taken
// back is wiped once.
int read_line(std::string* line, int max_length, bool blank_stays) {
    line->clear();
    stdout_flush();
    for (;;) {
        const int key = read_key();
        if (key < 0) return -1;
        if (key == esc || key == ctrl_c) return esc;
        // The search also finds nothing in an empty line, so a bare Enter returns 1 here too,
        // without moving to a new line.
        if (key == enter && blank_stays && line->find_first_not_of(' ') == std::string::npos) {
            // Steps back, overwrites the character with a space and steps back again, once for
            // each space typed.
            for (size_t i = 0; i < line->size(); ++i) stdout_printf("\b \b");
            line->clear();
            stdout_flush();
            return 1;
        }
        if (key == enter) {
            stdout_printf("\n");
            stdout_flush();
            return 1;
        }
        // The second code is read only if it is already waiting, so a lone prefix does not block;
        // left unread, it could be taken for a typed character.
        if (key == key_fn_prefix || key == key_nav_prefix) {
            // A key without a character: its second code goes with it.
            if (key_waiting() > 0) read_key();
            continue;
        }
        if (key == backspace || key == delete_char) {
            // With nothing typed there is nothing to wipe, and stepping back would eat into the
            // prompt.
            if (!line->empty()) {
                line->pop_back();
                stdout_printf("\b \b");
            }
        } else if (key >= ' ' && key < delete_char && static_cast<int>(line->size()) < max_length) {
            line->push_back(static_cast<char>(key));
            stdout_printf("%c", key);
        }
        stdout_flush();
    }
}

}  // namespace learn
