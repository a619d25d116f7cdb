// How the program's lines are shown on a POSIX terminal: text that came from outside (an
// argument, a path) may hold control characters, which a terminal would act on (a title set,
// the screen cleared, keys typed back). On a terminal they are shown as escapes instead.
#pragma once

#include <string>

// `text` with each control character written as `ls -b` writes it: \a, \b, \f, \r and \v by
// name, any other as a backslash and three octal digits (ESC as \033, DEL as \177). Control
// characters are C0 but for the line end and the tab, DEL, and C1 (U+0080 to U+009F in UTF-8,
// and the bytes 0x80 to 0x9F where they are no part of a UTF-8 character). Everything else,
// other UTF-8 characters included, is kept.
std::string shown_on_terminal(const std::string& text);
