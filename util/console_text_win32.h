// The program's text on a Win32 console. Paths and arguments reach the program as bytes of the
// active code page (UTF-8 through the program's manifest on Windows 10 1903 and later), while a
// console shows bytes written to it in its own output code page, often the OEM one. Written as
// UTF-16 characters the text shows right on any console, whose code pages stay as they were.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

// The characters `text` stands for in `code_page`. With UTF-8 (65001) each valid sequence is
// its character and any other byte stands alone; with another code page its characters, a lead
// byte with its trail byte where the two make one. Byte 0xFE standing alone, the help page's
// small filled square, is U+25A0; another byte that makes no character is U+FFFD. With
// `text_mode` each "\n" becomes "\r\n", as the C runtime writes it.
std::wstring console_chars(const std::string& text, UINT code_page, bool text_mode);

// True when `handle` is a console's screen buffer.
bool is_console(HANDLE handle);

// Writes `text` (bytes of the active code page) to the console `console` as its characters.
// False when the console took none of it.
bool write_console_text(HANDLE console, const std::string& text, bool text_mode);

// Writes `text` to `stream`: to a console as its characters, having written out what the
// stream held before; anywhere else, or where the console refuses the characters, as bytes.
void write_stream_text(std::FILE* stream, const std::string& text);

// Formatted printing to `stream`, written as write_stream_text writes.
void print_stream_text(std::FILE* stream, const char* fmt, va_list args);
