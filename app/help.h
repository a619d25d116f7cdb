// The help page: the program's own documentation, shown through the pager.
#pragma once

// Lines of the help page; the first is drawn as the title bar.
extern const char* const help_lines[];
extern const int help_line_count;

// Shows the help page until the reader presses Esc, sets the window title, and ends the
// process with status 0. Never returns.
[[noreturn]] void show_help();

// Sets the terminal window's title to the program's name.
void set_console_title();
