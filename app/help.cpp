// Placeholder until the help page is built.
#include "app/help.h"

#include "util/process.h"

const char* const help_lines[] = {"PEALWIRE"};
const int help_line_count = 1;

void show_help() { end_process(0); }

void set_console_title() {}
