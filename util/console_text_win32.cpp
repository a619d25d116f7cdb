// The program's text on a Win32 console, as characters.
#include "util/console_text_win32.h"

#include <io.h>

#include "util/text.h"

namespace {

constexpr unsigned char square_byte = 0xFE;
constexpr wchar_t square = L'\x25A0';
constexpr wchar_t replacement = L'\xFFFD';

// Length of the character of `code_page` at `at`, 0 when the byte makes none by itself or
// with the next one.
size_t code_page_length(const std::string& text, size_t at, UINT code_page) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    WCHAR ch[2];
    if (IsDBCSLeadByteEx(code_page, lead) && at + 1 < text.size() &&
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data() + at, 2, ch, 2) > 0) {
        return 2;
    }
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data() + at, 1, ch, 2) > 0 ? 1
                                                                                                : 0;
}

void append_converted(std::wstring* out, const std::string& text, size_t from, size_t to,
                      UINT code_page) {
    if (to <= from) return;
    const int size = static_cast<int>(to - from);
    const int length = MultiByteToWideChar(code_page, 0, text.data() + from, size, nullptr, 0);
    if (length <= 0) return;
    const size_t start = out->size();
    out->resize(start + static_cast<size_t>(length));
    MultiByteToWideChar(code_page, 0, text.data() + from, size, &(*out)[start], length);
}

}  // namespace

std::wstring console_chars(const std::string& text, UINT code_page, bool text_mode) {
    std::wstring out;
    out.reserve(text.size());
    // Runs of whole characters are converted together; the bytes between them one by one.
    size_t run = 0;
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char current = static_cast<unsigned char>(text[at]);
        // 0xFE is no character of UTF-8; in a code page of pairs it may lead one.
        size_t length =
            code_page == CP_UTF8 ? utf8_length(text, at) : code_page_length(text, at, code_page);
        if (current == square_byte && length == 1) length = 0;
        if (length > 0 && !(text_mode && current == '\n')) {
            at += length;
            continue;
        }
        append_converted(&out, text, run, at, code_page);
        if (current == '\n') {
            out += L"\r\n";
        } else {
            out += current == square_byte ? square : replacement;
        }
        run = ++at;
    }
    append_converted(&out, text, run, at, code_page);
    return out;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool write_console_text(HANDLE console, const std::string& text, bool text_mode) {
    const std::wstring chars = console_chars(text, GetACP(), text_mode);
    // A console takes a bounded amount in one call.
    constexpr size_t chunk = 8192;
    for (size_t at = 0; at < chars.size();) {
        DWORD count = static_cast<DWORD>(chars.size() - at < chunk ? chars.size() - at : chunk);
        DWORD written = 0;
        if (!WriteConsoleW(console, chars.data() + at, count, &written, nullptr) || written == 0) {
            // Written again as bytes, a part already shown would show twice.
            return at > 0;
        }
        at += written;
    }
    return true;
}

void write_stream_text(std::FILE* stream, const std::string& text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (is_console(handle)) {
        std::fflush(stream);
        if (write_console_text(handle, text, true)) return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

void print_stream_text(std::FILE* stream, const char* fmt, va_list args) {
    if (!is_console(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) {
        std::vfprintf(stream, fmt, args);
        return;
    }
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(length));
    write_stream_text(stream, text);
}
