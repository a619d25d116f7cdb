// Text and path utilities over zero-terminated 8-bit strings. Every routine accepts a null or
// empty text to work on; destinations, array addresses and separator sets must be valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Lets the compiler check the arguments of a printf-like function against its format.
#if defined(__GNUC__) || defined(__clang__)
#define PEALWIRE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PEALWIRE_PRINTF(fmt, args)
#endif

// A 16-bit boolean as the program's interfaces use it: 0 is false, anything else true.
using bool16 = std::int16_t;

// Copies at most `n` characters of `src` to `dst` and terminates it. Null pointers: writes
// nothing. Returns `dst`.
char* copy_bounded(char* dst, const char* src, int n);

// Appends at most `n` characters of `src` to the end of `dst` and terminates it. The bound
// limits what is appended, not the total length.
void append_bounded(char* dst, const char* src, int n);

// 1-based position of the first `ch` in `text`, 0 if none (the terminator never matches).
int char_pos(const char* text, char ch);

// 1-based position of the last `ch` in `text`, 0 if none.
int char_pos_last(const char* text, char ch);

// Overwrites trailing `ch` characters with the terminator. Returns `text`.
char* trim_right_char(char* text, char ch);

// Splits `text` at any character of `separators` (runs count as one, no empty tokens) into a
// new heap array of heap strings stored in `*array`. Returns the number of tokens; 0 (and
// nothing allocated) for a null or empty text, no tokens, or a failed allocation. Release the
// result with free_string_array.
int split_tokens(const char* text, char*** array, const char* separators);

// Converts the decimal integer that starts at the first character of "01234567890.+-" in
// `token`. Numbers beyond 32 bits wrap modulo 2^32. 0 for null, no digit or no such character.
std::int32_t token_to_int(const char* token);

// Allocates `count` empty slots and stores the array (null on failure) into `*array`; returns
// it. For `count` of 0 or less, allocates nothing and returns the current `*array`.
char** alloc_string_array(char*** array, int count);

// Releases an array from split_tokens or alloc_string_array and every string in it.
void free_string_array(char** array, int count);

// Writes the directory part of `path` into `dst` (room for `n` + 1 characters): without its
// trailing separators, except a root ("/", "\" or a drive root such as "C:\"). Empty for a
// null or empty path, a bare file name, or a path of `n` or more characters. Returns `dst`.
char* path_directory(const char* path, char* dst, int n);

// As above, into one program-wide buffer that every call overwrites.
char* path_directory(const char* path);

// Appends `sep` unless the path is null or empty, a bare drive ("C:"), or already ends in "\"
// or "/". The buffer must have room for one more character. Returns `path`.
char* ensure_trailing_sep(char* path, char sep);

// 1 when the platform's file search finds `path` ("*" and "?" in its last part are
// wildcards), else 0.
bool16 file_exists(const char* path);

// Length of the well-formed UTF-8 character at `at` of `text` (1 for ASCII), 0 when there is
// none: no overlong forms, no surrogates, nothing beyond U+10FFFF, nothing cut off at the end.
size_t utf8_length(const std::string& text, size_t at);

// Text that came from outside as the program shows it: each control character written as
// `ls -b` writes it, \a, \b, \t, \n, \v, \f and \r by name, any other as a backslash and three
// octal digits (ESC as \033, DEL as \177). Control characters are C0 (but the line end and
// the tab when `keep_line_breaks`), DEL, and C1 (U+0080 to U+009F in UTF-8, and the bytes 0x80
// to 0x9F where they are no part of a UTF-8 character). Everything else, other UTF-8 characters
// and backslashes included, is kept.
std::string shown_controls(const std::string& text, bool keep_line_breaks);

// Prints a non-empty message unchanged to standard output, then ends the process with `status`
// through the normal exit path, so buffered output is flushed.
[[noreturn]] void exit_with_message(const char* message, int status);
