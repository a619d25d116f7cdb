// The one code model: how a code is read (its separators, and numbers past the player's range),
// its text, when its strikes fall (set against what the player really rings, on virtual time),
// and the one name a code has, the user's own codes included.
#include "bells/code.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bells/code_table.h"
#include "bells/player.h"
#include "bells/tempo.h"
#include "tests/fakes/fakes.h"

namespace {

using Counts = std::array<std::int16_t, code_max_groups>;

TEST(Code, ReadsAsThePlayerRings) {
    const struct {
        const char* text;
        std::vector<std::string> tokens;  // every group as written, past the fourth too
        Counts counts;                    // what the player rings of each of the first four
        std::vector<int> groups;          // the groups that ring
    } cases[] = {
        {"3 1 1", {"3", "1", "1"}, {3, 1, 1, 0}, {3, 1, 1}},
        // Each separator, and runs of them, count as one.
        {"3-1-1", {"3", "1", "1"}, {3, 1, 1, 0}, {3, 1, 1}},
        {"3,1.1/2", {"3", "1", "1", "2"}, {3, 1, 1, 2}, {3, 1, 1, 2}},
        {" -3 ,, 1./ ", {"3", "1"}, {3, 1, 0, 0}, {3, 1}},
        // Anything else is part of a group, read as the number it starts with.
        {"3x\t1", {"3x\t1"}, {3, 0, 0, 0}, {3}},
        {"x3 +2", {"x3", "+2"}, {3, 2, 0, 0}, {3, 2}},
        // The player rings the first four; counts of 0 or less ring nothing and add no pause.
        {"1 2 3 4 5", {"1", "2", "3", "4", "5"}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"1 0 2 3 4", {"1", "0", "2", "3", "4"}, {1, 0, 2, 3}, {1, 2, 3}},
        {"abc 2", {"abc", "2"}, {0, 2, 0, 0}, {2}},
        // Past 16 bits a count keeps its low 16, read as signed; past 32 bits it wraps first.
        {"65537", {"65537"}, {1, 0, 0, 0}, {1}},
        {"65536 2", {"65536", "2"}, {0, 2, 0, 0}, {2}},
        {"32767", {"32767"}, {32767, 0, 0, 0}, {32767}},
        {"32769", {"32769"}, {-32767, 0, 0, 0}, {}},
        {"65535", {"65535"}, {-1, 0, 0, 0}, {}},
        {"4294967299", {"4294967299"}, {3, 0, 0, 0}, {3}},
        {"", {}, {0, 0, 0, 0}, {}},
        {"- ,./", {}, {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_tokens(c.text), c.tokens) << "[" << c.text << "]";
        EXPECT_EQ(code_counts(c.text), c.counts) << "[" << c.text << "]";
        EXPECT_EQ(code_groups(c.text), c.groups) << "[" << c.text << "]";
    }
    EXPECT_EQ(code_counts(nullptr), (Counts{0, 0, 0, 0}));
    EXPECT_EQ(code_tokens(nullptr), std::vector<std::string>{});
}

TEST(Code, Text) {
    EXPECT_EQ(code_text({3, 1, 1}), "3 1 1");
    EXPECT_EQ(code_text({16}), "16");
    EXPECT_EQ(code_text({}), "");
}

class CodeRung : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

// Each strike's time from the first, as the player rings `text` at `tempo` on virtual time.
std::vector<std::int64_t> rung_offsets_us(const char* text, Tempo tempo) {
    fake::reset();
    play_signal(fake::device(), tempo, "bell.wav", text, 0);
    std::vector<std::int64_t> offsets;
    for (const fake::Strike& s : fake::strikes()) {
        offsets.push_back(s.time_us - fake::strikes().front().time_us);
    }
    return offsets;
}

// What a linked box, the computer's box or the tapper is told a code's rhythm is, against what
// the player really rings.
TEST_F(CodeRung, OffsetsAreWhereThePlayerStrikes) {
    const struct {
        const char* text;
        Tempo tempo;
    } cases[] = {
        {"3 1 1", normal_tempo},       {"7 5 5", normal_tempo},
        {"16", normal_tempo},          {"1 2 3 4 5", normal_tempo},  // the fifth group is not rung
        {"0 2 65535 1", normal_tempo},                               // a 0 and a -1 add no pause
        {"1 1", sarcastic_tempo},      {"3 1 1", sarcastic_tempo},
        {"2 2", Tempo{100, 10}},       {"", normal_tempo},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("[") + c.text + "] at " +
                                 std::to_string(c.tempo.strike_interval_ms) + "/" +
                                 std::to_string(c.tempo.group_gap_unit_ms);
        EXPECT_EQ(code_offsets_us(code_groups(c.text), c.tempo), rung_offsets_us(c.text, c.tempo))
            << what;
    }
    // Its figures at the two tempos, so that the player and the offsets cannot drift together.
    EXPECT_EQ(code_offsets_us({}, normal_tempo), std::vector<std::int64_t>{});
    EXPECT_EQ(code_offsets_us({0, 2, -1, 1}, normal_tempo),
              (std::vector<std::int64_t>{0, 260000, 895000}));
    EXPECT_EQ(code_offsets_us({1, 1}, sarcastic_tempo), (std::vector<std::int64_t>{0, 1210000}));
}

// The codes in force as the user's file puts them over the table.
class CodeNamed : public ::testing::Test {
  protected:
    void TearDown() override { set_user_codes({}, ""); }
    void use(const std::string& text) {
        std::vector<UserCode> codes;
        int line = 0;
        std::string error;
        ASSERT_TRUE(parse_user_codes(text, &codes, &line, &error)) << error;
        set_user_codes(codes, "codes.tsv");
    }
};

// One name for a code wherever it is named: a box's log, the quiz, the shift.
TEST_F(CodeNamed, ByTheCodesInForce) {
    const struct {
        const char* codes_file;  // "" for none
        const char* code;
        const char* named;  // as a box shows it; "" for no name
    } cases[] = {
        {"", "3 1 1", "/4 Class 4 - Block train"},
        {"", "1 4", "/9 Class 9 - 25 mph Unfitted freight/ballast train"},
        {"", "16", "/TEST Testing telegraph bells"},
        {"", "3 9 9", ""},
        {"", "", ""},
        // The user's own words for a code of the table, under the table's switch.
        {"/4\t3 1 1\tMy own class four\n", "3 1 1", "/4 My own class four"},
        // A code of the user's own.
        {"/DMU\t3 1 3\tDiesel unit\n", "3 1 3", "/DMU Diesel unit"},
        // A listed switch moved to another code: the code it left is still the table's one,
        // and the switch that does not appear on the help page names the code next.
        {"/4\t3 1 2\tMy own class four\n", "3 1 2", "/4 My own class four"},
        {"/4\t3 1 2\tMy own class four\n", "3 1 1", "/4 Class 4 - Block train"},
        {"/9\t2 9\tElsewhere\n", "1 4", "/BBISG The same code as /9"},
    };
    for (const auto& c : cases) {
        use(c.codes_file);
        const std::string what = std::string(c.codes_file) + "[" + c.code + "]";
        EXPECT_EQ(code_switch_text(c.code), c.named) << what;
        const SwitchInfo* row = code_name(c.code);
        EXPECT_EQ(row == nullptr, c.named[0] == '\0') << what;
    }
}

}  // namespace
