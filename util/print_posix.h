// How the program's lines are shown on a POSIX terminal: text that came from outside (an
// argument, a path) may hold control characters, which a terminal would act on (a title set,
// the screen cleared, keys typed back). On a terminal they are shown as escapes instead.
#pragma once

#include <string>

// `text` as shown_controls (util/text.h) shows it, its line ends and tabs kept.
std::string shown_on_terminal(const std::string& text);
