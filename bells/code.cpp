// A bell code's reading, text and timing.
#include "bells/code.h"

#include "util/text.h"

// Turns a code's text into strikes and their times. The text is split into groups here,
// group_strikes reads each number, code_counts keeps the first four in their places, and
// code_groups drops those not above 0; code_offsets_us then times such a list. The tokens are
// copied into strings before their array is freed.
std::vector<std::string> code_tokens(const char* text) {
    char** tokens = nullptr;
    const int count = split_tokens(text, &tokens, code_separators);
    std::vector<std::string> groups;
    for (int i = 0; i < count; ++i) groups.push_back(tokens[i]);
    free_string_array(tokens, count);
    return groups;
}

std::int16_t group_strikes(const char* token) {
    // Unsigned, so that the mask and the subtraction below are well defined for negative numbers
    // too: 40000 becomes -25536.
    const std::uint32_t value = static_cast<std::uint32_t>(token_to_int(token));
    const std::int32_t low = static_cast<std::int32_t>(value & 0xFFFFu);
    return static_cast<std::int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

std::array<std::int16_t, code_max_groups> code_counts(const char* text) {
    return code_counts(code_tokens(text));
}

std::array<std::int16_t, code_max_groups> code_counts(const std::vector<std::string>& tokens) {
    std::array<std::int16_t, code_max_groups> counts{};
    for (std::size_t i = 0; i < tokens.size() && i < counts.size(); ++i) {
        counts[i] = group_strikes(tokens[i].c_str());
    }
    return counts;
}

std::vector<int> code_groups(const char* text) {
    std::vector<int> groups;
    for (const std::int16_t count : code_counts(text)) {
        if (count > 0) groups.push_back(count);
    }
    return groups;
}

std::string code_text(const std::vector<int>& groups) {
    std::string text;
    for (const int count : groups) {
        if (!text.empty()) text += ' ';
        text += std::to_string(count);
    }
    return text;
}

std::vector<std::int64_t> code_offsets_us(const std::vector<int>& groups, Tempo tempo) {
    std::vector<std::int64_t> offsets;
    std::int64_t at = 0;
    bool first = true;
    for (const int strikes : groups) {
        if (strikes <= 0) continue;
        // The gap stands in place of a strike interval, and a skipped group adds none. With an
        // interval of 300 ms and a gap of 900, {2, 0, 1} gives 0, 300000 and 1200000.
        if (!first) at += static_cast<std::int64_t>(group_gap_ms(tempo)) * 1000;
        for (int i = 0; i < strikes; ++i) {
            if (i > 0) at += static_cast<std::int64_t>(tempo.strike_interval_ms) * 1000;
            offsets.push_back(at);
        }
        first = false;
    }
    return offsets;
}
