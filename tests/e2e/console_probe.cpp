// Drives the real console primitives and keyboard of this platform for the end-to-end tests:
//   console_probe RESULTS screen   in a terminal: geometry, fallbacks, cursor, fill, colours,
//                                  title, a key kept across a cursor report, then key codes
//                                  until "q"; figures go to RESULTS as name=value lines
//   console_probe - order          "A" through standard output, "B" directly, "C" again
//   console_probe - write          one direct write (to fail when standard output cannot take it)
//   console_probe - caption        reports an error with a 300-character context
//   console_probe - printf_cut     console_printf of 20000 characters
//   console_probe - fill           fill_to_eol(' ') and the fallbacks without a terminal
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/key_codes.h"
#include "util/clock.h"
#include "util/error_report.h"

namespace {

FILE* results = nullptr;

void put(const char* name, long value) {
    std::fprintf(results, "%s=%ld\n", name, value);
    std::fflush(results);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

int screen(const std::string& results_path) {
    results = std::fopen(results_path.c_str(), "w");
    if (!results) return 2;

    // Nothing has taken the output handle yet: the fallbacks.
    put("fallback_width", window_width());
    put("fallback_height", window_height());
    put("fallback_col", cursor_col());
    put("fallback_row", cursor_row());

    reset_text_attr();
    put("width", window_width());
    put("height", window_height());
    put("ready_after_attr", console_ready());

    clear_screen(' ', -1);
    put("clear_col", cursor_col());
    put("clear_row", cursor_row());
    move_cursor(9, 9);
    move_cursor(0, 0);
    put("zero_col", cursor_col());
    put("zero_row", cursor_row());
    move_cursor(5, 3);
    put("moved_col", cursor_col());
    put("moved_row", cursor_row());

    move_cursor(1, 4);
    fill_to_eol('.');
    put("fill_col", cursor_col());
    put("fill_row", cursor_row());
    put("ready_after_fill", console_ready());

    ConsoleTextInfo info{};
    move_cursor(7, 6);
    set_text_attr(0x1E);
    put("info_result", get_text_info(&info));
    put("info_right", info.window_right);
    put("info_bottom", info.window_bottom);
    put("info_attr", info.attribute);
    put("info_reserved", info.reserved_zero * 1000 + info.reserved_ff);
    put("info_size", info.window_width * 1000 + info.window_height);
    put("info_cursor", info.cursor_col * 1000 + info.cursor_row);
    console_printf("Y");
    reset_text_attr();
    console_printf("\r\n");

    // Output through both paths arrives in the order of the calls.
    move_cursor(1, 8);
    stdout_printf("A");
    SafeWriteFile("B");
    stdout_printf("C");
    stdout_flush();
    set_window_title("PROBE");

    // A key that arrives before a cursor report is kept for the keyboard.
    keyboard_begin();
    move_cursor(1, 10);
    stdout_printf("SEND");
    stdout_flush();
    const std::string marker = results_path + ".sent";
    while (!exists(marker)) sleep_ms(10);
    sleep_ms(100);
    put("col_with_key_waiting", cursor_col());
    put("key_waiting", key_waiting());
    put("kept_key", read_key());

    // Key codes until "q"; a second code is put on the same line as its prefix.
    move_cursor(1, 12);
    stdout_printf("KEYS");
    stdout_flush();
    for (;;) {
        const int code = read_key();
        if (code < 0 || code == 'q') break;
        if (code == key_fn_prefix || code == key_nav_prefix) {
            std::fprintf(results, "key=%d %d\n", code, read_key());
        } else {
            std::fprintf(results, "key=%d\n", code);
        }
        std::fflush(results);
    }
    keyboard_end();
    std::fprintf(results, "done=1\n");
    std::fclose(results);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string what = argv[2];
    if (what == "screen") return screen(argv[1]);
    if (what == "order") {
        stdout_printf("A");
        SafeWriteFile("B");
        stdout_printf("C");
        stdout_flush();
        return 0;
    }
    if (what == "write") return SafeWriteFile("text") ? 0 : 1;
    if (what == "caption") {
        errno = EIO;
        report_last_error(std::string(300, 'c').c_str());
        return 0;
    }
    if (what == "printf_cut") {
        console_printf("%s", std::string(20000, 'z').c_str());
        return 0;
    }
    if (what == "fill") {
        reset_text_attr();
        fill_to_eol(' ');
        stdout_flush();
        std::fprintf(stderr, "%d %d %d\n", window_width(), window_height(), cursor_col());
        return 0;
    }
    return 2;
}
