// Text and path utilities.
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/platform_files.h"
#include "util/print.h"
#include "util/process.h"

// `dst` needs room for `n` + 1 characters, since the terminator comes on top of the bound:
// "abcdef" with `n` = 3 writes "abc" and a fourth, zero byte.
char* copy_bounded(char* dst, const char* src, int n) {
    if (dst == nullptr || src == nullptr) return dst;
    int i = 0;
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

void append_bounded(char* dst, const char* src, int n) {
    if (dst == nullptr || src == nullptr) return;
    // `dst` must already be terminated, and must have room for its present text, `n` more
    // characters and the terminator.
    copy_bounded(dst + std::strlen(dst), src, n);
}

int char_pos(const char* text, char ch) {
    if (text == nullptr) return 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        // Counting from 1 leaves 0 free for "none" and makes a position double as the length of
        // the text up to and including `ch`; path_directory relies on that.
        if (text[i] == ch) return i + 1;
    }
    return 0;
}

int char_pos_last(const char* text, char ch) {
    if (text == nullptr) return 0;
    for (int i = static_cast<int>(std::strlen(text)); i > 0; --i) {
        if (text[i - 1] == ch) return i;
    }
    return 0;
}

char* trim_right_char(char* text, char ch) {
    if (text == nullptr) return text;
    for (size_t len = std::strlen(text); len > 0 && text[len - 1] == ch; --len) {
        text[len - 1] = '\0';
    }
    return text;
}

// Uses malloc because free_string_array releases each string with free. `text` need not end at
// `len`, so a token can be copied out of the middle of a longer string.
static char* heap_copy(const char* text, size_t len) {
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

int split_tokens(const char* text, char*** array, const char* separators) {
    if (text == nullptr || text[0] == '\0') return 0;
    // The cut positions stay local, so two splits may run at once.
    std::vector<const char*> starts;
    std::vector<size_t> lengths;
    for (const char* p = text; *p != '\0';) {
        // Skipping the whole run of separators first means that a length of 0 can only be the end
        // of the text. For ",a,,b," split at "," the tokens start at 1 and 4, and the last comma
        // leads to the break.
        p += std::strspn(p, separators);
        size_t len = std::strcspn(p, separators);
        if (len == 0) break;
        starts.push_back(p);
        lengths.push_back(len);
        p += len;
    }
    int count = static_cast<int>(starts.size());
    if (count == 0) return 0;
    char** result = nullptr;
    if (alloc_string_array(&result, count) == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        result[i] = heap_copy(starts[i], lengths[i]);
        // The slots not yet filled are still null from calloc, so the half-built array can be
        // released with the full count.
        if (result[i] == nullptr) {
            free_string_array(result, count);
            *array = nullptr;
            return 0;
        }
    }
    *array = result;
    return count;
}

std::int32_t token_to_int(const char* token) {
    if (token == nullptr) return 0;
    // The first character of the set decides, even if no digit follows it: "x-12" gives -12, but
    // ".5" stops at the point and gives 0.
    const char* p = token + std::strcspn(token, "01234567890.+-");
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Unsigned arithmetic wraps modulo 2^32 by definition, never overflowing.
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    // Maps the upper half onto the negative numbers without a signed overflow or an out-of-range
    // cast: 0xFFFFFFFF becomes 0x7FFFFFFF - 0x7FFFFFFF - 1 = -1.
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : static_cast<std::int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

char** alloc_string_array(char*** array, int count) {
    if (count <= 0) return *array;
    *array = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
    return *array;
}

void free_string_array(char** array, int count) {
    if (array == nullptr) return;
    for (int i = 0; i < count; ++i) std::free(array[i]);
    std::free(array);
}

char* path_directory(const char* path, char* dst, int n) {
    std::memset(dst, 0, static_cast<size_t>(n) + 1);
    // A path that does not fit gives an empty result, never a shortened one that could name
    // another folder.
    if (path == nullptr || path[0] == '\0' || static_cast<int>(std::strlen(path)) >= n) return dst;
    if (std::strcmp(path, ".") == 0 || std::strcmp(path, "..") == 0) {
        return copy_bounded(dst, path, n);
    }
    int p = char_pos_last(path, '\\');
    // A slash is looked for only when the path has no backslash at all.
    if (p == 0) p = char_pos_last(path, '/');
    if (p > 0) {
        // `p` as the length keeps the separator, so that the checks below can tell a root:
        // "C:\x.txt" gives "C:\", three characters, which is returned untrimmed, while "C:\ab\x"
        // is trimmed to "C:\ab".
        copy_bounded(dst, path, p);
    } else if (char_pos(path, ':') > 0) {
        copy_bounded(dst, path, n);
    }
    size_t len = std::strlen(dst);
    if (dst[0] != '\0' && dst[1] == ':' && len < 4) return dst;
    if (std::strcmp(dst, "\\") == 0 || std::strcmp(dst, "/") == 0) return dst;
    trim_right_char(dst, '\\');
    return trim_right_char(dst, '/');
}

char* path_directory(const char* path) {
    // Bound one above the longest path, so that any path the platform holds has a folder
    // (260 on Windows, as the program-wide buffer has always had).
    static std::vector<char> directory;
    const int bound = path_limit() + 1;
    // The buffer is cleared before `path` is read, so `path` must not be the result of an earlier
    // call.
    directory.assign(static_cast<size_t>(bound) + 1, '\0');
    return path_directory(path, directory.data(), bound);
}

char* ensure_trailing_sep(char* path, char sep) {
    if (path == nullptr || path[0] == '\0') return path;
    size_t len = std::strlen(path);
    // "C:" means the current folder of that drive; a separator would turn it into the drive's
    // root.
    if (len == 2 && path[1] == ':') return path;
    if (path[len - 1] == '\\' || path[len - 1] == '/') return path;
    path[len] = sep;
    path[len + 1] = '\0';
    return path;
}

void exit_with_message(const char* message, int status) {
    // Passed as an argument, not as the format, so that a percent sign in the message prints as
    // itself.
    if (message != nullptr && message[0] != '\0') print_out("%s", message);
    end_process(status);
}

// `at` must lie inside `text`. The lead byte sets the length and the range of the second byte; C0,
// C1 and F5 upwards can start no valid character and give 0.
size_t utf8_length(const std::string& text, size_t at) {
    auto byte_at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte_at(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed ranges shut out what the length alone would let through: E0 80 80 is
        // overlong, ED A0 80 is the surrogate U+D800, and F4 90 80 80 lies beyond U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, as a character cut off at the end would
    // lead past the text.
    if (at + length > text.size()) return 0;
    // Only the first continuation byte has a narrower range.
    if (byte_at(at + 1) < low || byte_at(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte_at(at + i) < 0x80 || byte_at(at + i) > 0xBF) return 0;
    }
    return length;
}

namespace {

void append_escape(std::string* out, unsigned char c) {
    static const char named[] = "abtnvfr";  // 7 to 13
    if (c >= 7 && c <= 13) {
        *out += '\\';
        *out += named[c - 7];
        return;
    }
    // Holds the longest case exactly: a backslash, three digits (255 is 377) and the terminator.
    char octal[5];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    *out += octal;
}

}  // namespace

std::string shown_controls(const std::string& text, bool keep_line_breaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const size_t length = utf8_length(text, at);
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            if (length > 0 && !(c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F)) {
                out.append(text, at, length);
                at += length;
                continue;
            }
            // A stray byte from A0 upwards is no control in any reading, so it passes unchanged
            // and the scan resumes at the next byte.
            if (length == 0 && c > 0x9F) {
                out += text[at++];
                continue;
            }
            // A C1 control: each of its bytes.
            const size_t end = at + (length > 0 ? length : 1);
            for (; at < end; ++at) append_escape(&out, static_cast<unsigned char>(text[at]));
            continue;
        }
        const bool line_break = c == '\n' || c == '\t';
        if ((c < 0x20 && !(line_break && keep_line_breaks)) || c == 0x7F) {
            append_escape(&out, c);
        } else {
            out += text[at];
        }
        ++at;
    }
    return out;
}
