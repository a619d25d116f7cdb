// The user's own codes read at start: codes.tsv in the user's folder (where the user's own
// recordings are), or the file /CODES: names instead.
#pragma once

#include <string>

// The file name looked for in the user's folder.
extern const char* const user_codes_name;

// Reads the user's codes into the code table (bells/code_table.h): from `codes_file` when it
// is given, which must then be there, else from codes.tsv in the user's folder when it is
// there. A file that cannot be read, or a bad line in it, ends the process with an Error line
// on standard error and status 2, before anything rings.
void load_user_codes(const char* codes_file);

// As load_user_codes, but a file that cannot be read or has a bad line puts no codes over the
// table and is said in `error` (as load_user_codes' Error line says it); false then.
bool read_user_codes(const char* codes_file, std::string* error);
