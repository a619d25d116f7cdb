// The help page: the program's own documentation, its window title, and the way out.
#include "app/help.h"

#include "console/console.h"
#include "util/process.h"
#include "util/text.h"

namespace {
constexpr int title_limit = 256;
constexpr std::uint16_t title_bar_attr = 0x90;
}  // namespace

void set_console_title() {
    char title[title_limit + 1] = {};
    copy_bounded(title, "PEALWIRE", title_limit);
    set_window_title(title);
}

void show_help() {
    // Into a file or a pipe the text goes once, plain, so that it can be searched or saved.
    if (!stdout_is_console()) {
        for (int i = 0; i < help_line_count; ++i) stdout_printf("%s\n", help_lines[i]);
        stdout_flush();
        end_process(0);
    }
    page_lines(help_lines, help_line_count, title_bar_attr);
    set_console_title();
    end_process(0);
}
