// The program's text as the characters a console is given: UTF-8 where the active code page is
// UTF-8, the code page's own characters elsewhere, and the help page's square in both.
#include "util/console_text_win32.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/win32/child_process.h"

namespace {

std::string shown(const std::wstring& text) {
    std::string out;
    for (wchar_t ch : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(ch));
        out += hex;
    }
    return out;
}

}  // namespace

TEST(ConsoleTextWin32, CharactersOfEachCodePage) {
    struct Case {
        UINT code_page;
        std::string bytes;
        const wchar_t* chars;
    };
    const Case cases[] = {
        // Folder names from a UTF-8 manifest.
        {CP_UTF8, "C:\\\xD0\x94\xD0\xBC\\ding.wav", L"C:\\\u0414\u043C\\ding.wav"},
        {CP_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {CP_UTF8, "\xF0\x9F\x94\x94", L"\xD83D\xDD14"},  // beyond 16 bits: a surrogate pair
        // The help page's square, alone and right beside a character.
        {CP_UTF8, " \xFE Free", L" \u25A0 Free"},
        {CP_UTF8, "\xD0\x94\xFE\xD0\x94", L"\u0414\u25A0\u0414"},
        // What is no UTF-8 stands alone; the text after it is read again from the next byte.
        {CP_UTF8, "\xE6\x97", L"\xFFFD\xFFFD"},  // cut short at the end
        {CP_UTF8,
         "\xE6"
         "A\xD0\x94",
         L"\xFFFD"
         L"A\u0414"},                                                // cut short by a letter
        {CP_UTF8, "\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong
        {CP_UTF8, "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},            // a surrogate
        {CP_UTF8, "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
        // Without the UTF-8 code page, the system's as before; the square all the same.
        {1252, "Caf\xE9 \xFE", L"Caf\u00E9 \u25A0"},
        {932, "\x93\xFA\x96\x7B \xFE ", L"\u65E5\u672C \u25A0 "},
        // Where 0xFE leads a pair that makes a character, it is that character.
        {936, "\xC8\xD5\xFE\x50 \xFE ", L"\u65E5\uE815 \u25A0 "},
    };
    for (const Case& c : cases) {
        if (!IsValidCodePage(c.code_page)) {
            ADD_FAILURE() << "no code page " << c.code_page;
            continue;
        }
        EXPECT_EQ(shown(console_chars(c.bytes, c.code_page, false)), shown(c.chars))
            << c.code_page << ": " << c.bytes;
    }
}

// Standard output is in text mode; the direct write is not.
TEST(ConsoleTextWin32, LineEndsAsTheRuntimeWritesThem) {
    EXPECT_EQ(console_chars("a\nb\r\n", CP_UTF8, true), L"a\r\nb\r\r\n");
    EXPECT_EQ(console_chars("a\nb\r\n", CP_UTF8, false), L"a\nb\r\n");
    EXPECT_EQ(console_chars("\xC4\n\xFE", 1251, true), L"\u0414\r\n\u25A0");
}

TEST(ConsoleTextWin32, OnlyAConsoleIsOne) {
    EXPECT_FALSE(is_console(nullptr));
    EXPECT_FALSE(is_console(INVALID_HANDLE_VALUE));
    TempFolder folder;
    const std::string path = folder.path() + "\\file";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(is_console(file));
    CloseHandle(file);
}
