// The text and path utilities on any text, each held to what its contract promises. The first
// byte is a bound, the second a character; the rest up to a newline is the text, after it the
// separators.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/text.h"

namespace {

// Aborts instead of using assert, so a broken promise stops the fuzzer even in a build with NDEBUG
// defined.
void check(bool ok) {
    if (!ok) std::abort();
}

// The decimal integer as the contract reads it, modulo 2^32.
std::int32_t reference_int(const std::string& token) {
    // Everything before the first digit, dot or sign is skipped, so "x-12" reads as -12. A dot
    // stops the search too but is no digit, so ".5" gives 0.
    size_t p = token.find_first_of("01234567890.+-");
    if (p == std::string::npos) return 0;
    bool negative = false;
    // A single sign is taken: in "--5" the second minus ends the digit loop before it starts, and
    // the result is 0.
    if (token[p] == '+' || token[p] == '-') negative = token[p++] == '-';
    std::uint32_t value = 0;
    // Unsigned arithmetic wraps where signed would be undefined: "4294967297" comes out as 1.
    for (; p < token.size() && token[p] >= '0' && token[p] <= '9'; ++p)
        value = value * 10u + static_cast<std::uint32_t>(token[p] - '0');
    // Negation is modulo 2^32 as well, and the memcpy then carries the bits into the signed type
    // unchanged.
    if (negative) value = 0u - value;
    std::int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    // The bound runs from 0 to 79, so zero-length copies are tried too.
    const int n = data[0] % 80;
    const char ch = static_cast<char>(data[1]);
    std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string separators;
    const size_t newline = rest.find('\n');
    if (newline != std::string::npos) {
        separators = rest.substr(newline + 1);
        rest.erase(newline);
    }
    // Zero-terminated texts end at their first zero byte.
    const std::string text = rest.c_str();
    // The separators become a zero-terminated argument below, so they are cut at their first zero
    // byte like the text. Without a newline they stay empty.
    separators = separators.c_str();
    const char* t = text.c_str();

    // Room for n characters and the terminator. The 'x' filling means that the terminator has to
    // come from copy_bounded itself.
    std::vector<char> dst(static_cast<size_t>(n) + 1, 'x');
    copy_bounded(dst.data(), t, n);
    check(std::string(dst.data()) == text.substr(0, static_cast<size_t>(n)));
    std::vector<char> both(text.size() + static_cast<size_t>(n) + 1, '\0');
    copy_bounded(both.data(), t, static_cast<int>(text.size()));
    // The bound of append_bounded counts the characters added, not the total length, hence a
    // buffer of both lengths plus one.
    append_bounded(both.data(), t, n);
    check(std::string(both.data()) == text + text.substr(0, static_cast<size_t>(n)));

    const size_t first = text.find(ch);
    const size_t last = text.rfind(ch);
    // Positions count from 1 and 0 means absent: 'b' in "abc" is at 2. The terminator does not
    // count as a character to be found.
    check(char_pos(t, ch) == (ch == '\0' || first == std::string::npos ? 0 : int(first) + 1));
    check(char_pos_last(t, ch) == (ch == '\0' || last == std::string::npos ? 0 : int(last) + 1));

    std::vector<char> trimmed(t, t + text.size() + 1);
    trim_right_char(trimmed.data(), ch);
    const size_t kept = std::strlen(trimmed.data());
    check(text.compare(0, kept, trimmed.data()) == 0);
    check(kept == 0 || ch == '\0' || trimmed[kept - 1] != ch);

    char** tokens = nullptr;
    const int count = split_tokens(t, &tokens, separators.c_str());
    std::string joined;
    for (int i = 0; i < count; ++i) {
        const std::string token = tokens[i];
        // Runs of separators must yield no empty tokens.
        check(!token.empty() && token.find_first_of(separators) == std::string::npos);
        check(token_to_int(tokens[i]) == reference_int(token));
        joined += token;
    }
    free_string_array(tokens, count);
    std::string without;
    for (char c : text) {
        if (separators.find(c) == std::string::npos) without += c;
    }
    // Nothing but separators may be lost, and order is kept: "a,,b" split at "," gives "a" and
    // "b", and both sides are "ab".
    check(joined == without);
    check(token_to_int(t) == reference_int(text));

    std::vector<char> directory(static_cast<size_t>(n) + 1, 'x');
    path_directory(t, directory.data(), n);
    check(std::strlen(directory.data()) <= static_cast<size_t>(n));
    // The result must be a leading part of the path, except for "." and "..", where another answer
    // is allowed.
    check(text.compare(0, std::strlen(directory.data()), directory.data()) == 0 || text == "." ||
          text == "..");
    const char* own = path_directory(t);
    check(text.compare(0, std::strlen(own), own) == 0);

    std::vector<char> with_sep(text.begin(), text.end());
    with_sep.resize(text.size() + 2, '\0');
    // Needs space for one more character and the terminator. A zero character would add nothing
    // visible to strlen, so '/' stands in for it.
    ensure_trailing_sep(with_sep.data(), ch == '\0' ? '/' : ch);
    const size_t sep_len = std::strlen(with_sep.data());
    check(sep_len == text.size() || sep_len == text.size() + 1);
    return 0;
}
