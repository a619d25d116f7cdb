// The user's own codes: a codes file read line by line, and its rows over the switch table
// wherever a code of the table is used: the match, the list, the quiz and the tapper's naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/code_table.h"
#include "learn/block_exchange.h"
#include "learn/quiz.h"
#include "learn/tap_decoder.h"

namespace {

// The table as it is, whatever a test put over it.
struct CodeTable : ::testing::Test {
    void TearDown() override { set_user_codes({}, ""); }
};

std::vector<UserCode> parsed(const std::string& text) {
    std::vector<UserCode> codes;
    int line = 0;
    std::string error;
    EXPECT_TRUE(parse_user_codes(text, &codes, &line, &error)) << text << ": " << error;
    return codes;
}

TEST_F(CodeTable, ReadsGoodFiles) {
    struct Case {
        const char* text;
        std::vector<std::string> rows;  // "name|code|description|line"
    } const cases[] = {
        {"", {}},
        {"\n\n# only comments\n   # indented\n\t\n", {}},
        {"/DMU\t3 1 3\tDiesel unit\n", {"/DMU|3 1 3|Diesel unit|1"}},
        // No line end at the end; Windows line ends; spaces around groups.
        {"/DMU\t3 1 3\tDiesel unit", {"/DMU|3 1 3|Diesel unit|1"}},
        {"# mine\r\n/DMU\t3  1 3\tDiesel unit\r\n", {"/DMU|3 1 3|Diesel unit|2"}},
        {"/a1\t99 99 99 99\tLongest\n/B\t1\tShortest\n",
         {"/a1|99 99 99 99|Longest|1", "/B|1|Shortest|2"}},
        // A description keeps its spaces and any UTF-8 text but the characters refused below,
        // their neighbours included (U+00A0, U+2026, U+2030, U+206A, four bytes).
        {"/X\t2\t  Caf\xc3\xa9 "
         "\xc5\x8ctaki\xc2\xa0\xe2\x80\xa6\xe2\x80\xb0\xe2\x81\xaa\xf0\x9f\x94\x94  \n",
         {"/X|2|  Caf\xc3\xa9 "
          "\xc5\x8ctaki\xc2\xa0\xe2\x80\xa6\xe2\x80\xb0\xe2\x81\xaa\xf0\x9f\x94\x94  |1"}},
        // A code switch of the table may be given, in any letter case.
        {"/close\t7 5 5 1\tClosing, with a flourish\n",
         {"/close|7 5 5 1|Closing, with a flourish|1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (const UserCode& code : parsed(c.text)) {
            rows.push_back(code.name + "|" + code.code + "|" + code.description + "|" +
                           std::to_string(code.line));
        }
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}

TEST_F(CodeTable, RefusesABadLineByNumber) {
    struct Case {
        const char* text;
        int line;
        const char* error;
    } const cases[] = {
        {"/DMU 3 1 3 Diesel unit\n", 1,
         "expected switch, code and description separated by tabs, found 1 field"},
        {"# fine\n/DMU\t3 1 3\n", 2,
         "expected switch, code and description separated by tabs, found 2 fields"},
        {"/DMU\t3 1 3\tDiesel\tunit\n", 1,
         "expected switch, code and description separated by tabs, found 4 fields"},
        {"DMU\t3 1 3\tDiesel unit\n", 1, "\"DMU\" is not a switch: '/' and then letters or digits"},
        {"/D-MU\t3\tx\n", 1, "\"/D-MU\" is not a switch: '/' and then letters or digits"},
        {"/\t3\tx\n", 1, "\"/\" is not a switch: '/' and then letters or digits"},
        {"/DMU\t3 1 3 1 1\tx\n", 1,
         "\"3 1 3 1 1\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t100\tx\n", 1, "\"100\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t0\tx\n", 1, "\"0\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t3-1-3\tx\n", 1, "\"3-1-3\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t\tx\n", 1, "\"\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t03\tx\n", 1, "\"03\" is not a code: 1 to 4 groups of 1 to 99 strikes"},
        {"/DMU\t3\t\n", 1, "no description"},
        {"/DMU\t3\tbell\x1b[31m\n", 1, "a control character in the description"},
        // What a terminal would act on, or show in another order than the file's: C1 controls
        // (CSI clears the screen), the controls of the text's direction, bytes that are not
        // UTF-8 (a lone CSI, Latin-1, overlong, a surrogate, cut off at the line's end).
        {"/DMU\t3\tbell\xc2\x9b"
         "2J\n",
         1, "a control character, U+009B, in the description"},
        {"/DMU\t3\t\xc2\x80x\n", 1, "a control character, U+0080, in the description"},
        {"/DMU\t3\tx\xc2\x9f\n", 1, "a control character, U+009F, in the description"},
        {"/DMU\t3\tcab \xe2\x80\xae"
         "lanoiger\n",
         1, "a control of the text's direction, U+202E, in the description"},
        {"/DMU\t3\t\xe2\x80\xaax\n", 1,
         "a control of the text's direction, U+202A, in the description"},
        {"/DMU\t3\t\xe2\x81\xa6x\xe2\x81\xa9\n", 1,
         "a control of the text's direction, U+2066, in the description"},
        {"/DMU\t3\tx\xe2\x81\xa9\n", 1,
         "a control of the text's direction, U+2069, in the description"},
        {"/DMU\t3\tbell\x9b"
         "2J\n",
         1, "a byte in the description that is not UTF-8"},
        {"/DMU\t3\tCr\xe9"
         "dit\n",
         1, "a byte in the description that is not UTF-8"},
        {"/DMU\t3\t\xc0\xafx\n", 1, "a byte in the description that is not UTF-8"},
        {"/DMU\t3\t\xed\xa0\x80x\n", 1, "a byte in the description that is not UTF-8"},
        {"/DMU\t3\tx\xe2\x80\r\n", 1, "a byte in the description that is not UTF-8"},
        {"/DMU\t3\tx\n\n/dmu\t4\ty\n", 3, "/dmu is given twice (first on line 1)"},
        {"/9a\t3\tx\n/9A\t4\ty\n", 2, "/9A is given twice (first on line 1)"},
        // The program's own switches that are not codes.
        {"/TAP\t3\tx\n", 1, "/TAP is the switch /TAP, which is no code"},
        {"/slowly\t3\tx\n", 1, "/slowly is the switch /SLOW, which is no code"},
        {"/H\t3\tx\n", 1, "/H is the switch /H, which is no code"},
        {"/LIST\t3\tx\n", 1, "/LIST is the switch /LIST, which is no code"},
        {"/Debug\t3\tx\n", 1, "/Debug is the switch /DEBUG, which is no code"},
    };
    for (const Case& c : cases) {
        std::vector<UserCode> codes;
        int line = 0;
        std::string error;
        EXPECT_FALSE(parse_user_codes(c.text, &codes, &line, &error)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(codes.empty()) << c.text;
    }
}

// A file holds user_code_limit codes at most, whatever its comments and blank lines; the
// first code past them is the bad line.
TEST_F(CodeTable, HoldsCodesUpToTheLimit) {
    struct Case {
        int codes;
        int bad_line;  // 0: read whole
    } const cases[] = {
        {user_code_limit, 0},
        {user_code_limit + 1, user_code_limit + 3},
    };
    for (const Case& c : cases) {
        std::string text = "# mine\n\n";
        for (int i = 0; i < c.codes; ++i) text += "/U" + std::to_string(i) + "\t3 1 3\tx\n";
        std::vector<UserCode> codes;
        int line = 0;
        std::string error;
        const bool read = parse_user_codes(text, &codes, &line, &error);
        EXPECT_EQ(read, c.bad_line == 0) << c.codes;
        EXPECT_EQ(line, c.bad_line) << c.codes;
        EXPECT_EQ(error, c.bad_line == 0 ? ""
                                         : "more than " + std::to_string(user_code_limit) +
                                               " codes, the most a codes file may hold")
            << c.codes;
        EXPECT_EQ(codes.size(), c.bad_line == 0 ? static_cast<size_t>(c.codes) : 0u) << c.codes;
    }
}

// The list as /LIST prints it parses back as a codes file, row for row.
TEST_F(CodeTable, TheListParsesBack) {
    std::string list;
    for (const SwitchInfo* row : listed_codes()) {
        list += std::string(row->name) + "\t" + row->code + "\t" + row->description + "\n";
    }
    const std::vector<UserCode> codes = parsed(list);
    ASSERT_EQ(codes.size(), listed_codes().size());
    set_user_codes(codes, "codes.tsv");
    // What the table says already changes nothing.
    EXPECT_EQ(user_codes_source(), "");
    for (const SwitchInfo* row : listed_codes()) EXPECT_FALSE(is_user_code(row)) << row->name;
}

TEST_F(CodeTable, PutsTheUsersRowsOverTheTable) {
    set_user_codes(parsed("/DMU\t3 1 3\tDiesel unit\n/close\t7 5 5 1\tClosing, locally\n"
                          "/BBISG\t2 2 2\tOurs now\n"),
                   "my.tsv");
    EXPECT_EQ(user_codes_source(), "my.tsv");
    const std::vector<const SwitchInfo*>& listed = listed_codes();
    ASSERT_EQ(listed.size(), static_cast<size_t>(code_switch_count) + 2);
    // The table's rows first, less the one replaced; then the user's in their order, a
    // replaced switch under the table's own name.
    std::vector<std::string> users;
    int closes = 0;
    for (const SwitchInfo* row : listed) {
        if (std::string(row->name) == "/CLOSE") {
            ++closes;
            EXPECT_TRUE(is_user_code(row)) << "the table's /CLOSE is replaced";
        }
        if (is_user_code(row)) users.push_back(std::string(row->name) + " " + row->code);
    }
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(users, (std::vector<std::string>{"/DMU 3 1 3", "/CLOSE 7 5 5 1", "/BBISG 2 2 2"}));
    for (size_t i = 0; i + 3 < listed.size(); ++i) EXPECT_FALSE(is_user_code(listed[i]));

    struct Case {
        const char* arg;
        const char* code;  // of the row matched; null for none
    } const cases[] = {
        {"/DMU", "3 1 3"},     {"/dmu", "3 1 3"},     {"/DMUX", nullptr},
        {"/CLOSE", "7 5 5 1"}, {"/Close", "7 5 5 1"}, {"/BBISG", "2 2 2"},
        {"/OPEN", "5 5 5"},    {"/SARCX", ""},        {"/9a", "1 2 2"},
    };
    for (const Case& c : cases) {
        const SwitchInfo* row = match_code_switch(c.arg);
        if (c.code == nullptr) {
            EXPECT_EQ(row, nullptr) << c.arg;
        } else {
            ASSERT_NE(row, nullptr) << c.arg;
            EXPECT_STREQ(row->code, c.code) << c.arg;
        }
    }
    // The table itself is as it was.
    EXPECT_STREQ(match_switch("/CLOSE")->code, "7 5 5");
    EXPECT_EQ(match_switch("/DMU"), nullptr);

    set_user_codes({}, "");
    EXPECT_EQ(listed_codes().size(), static_cast<size_t>(code_switch_count));
    EXPECT_EQ(match_code_switch("/DMU"), nullptr);
    EXPECT_STREQ(match_code_switch("/CLOSE")->code, "7 5 5");
}

// The quiz asks the user's codes and takes their switches as answers; the tapper and the
// shift name them.
TEST_F(CodeTable, TheUsersCodesAreQuizzedAndNamed) {
    set_user_codes(parsed("/DMU\t3 1 3\tDiesel unit\n/close\t7 5 5 1\tClosing, locally\n"),
                   "my.tsv");
    const Quiz quiz = quiz_start(1);
    auto asks = [&quiz](const char* code) {
        for (const std::string& asked : quiz.codes) {
            if (asked == code) return true;
        }
        return false;
    };
    EXPECT_TRUE(asks("3 1 3"));
    EXPECT_TRUE(asks("7 5 5 1"));
    EXPECT_FALSE(asks("7 5 5"));
    EXPECT_TRUE(answer_is(parse_answer("dmu"), "3 1 3"));
    EXPECT_TRUE(answer_is(parse_answer("/CLOSE"), "7 5 5 1"));
    EXPECT_FALSE(answer_is(parse_answer("/CLOSE"), "7 5 5"));

    // Three, one, three tapped at the expert's rhythm.
    std::vector<TapPress> presses;
    long long at = 0;
    for (int group : {3, 1, 3}) {
        for (int i = 0; i < group; ++i) {
            presses.push_back({at, false});
            at += expert_beat_ms * 1000LL;
        }
        at += (expert_group_gap_ms - expert_beat_ms) * 1000LL;
    }
    const std::string heard = code_text(decode_taps(presses, 0).groups);
    EXPECT_EQ(heard, "3 1 3");
    const std::vector<const SwitchInfo*> named = switches_of_code(heard);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_STREQ(named[0]->name, "/DMU");
    EXPECT_STREQ(named[0]->description, "Diesel unit");
    EXPECT_TRUE(switches_of_code("7 5 5").empty());
    EXPECT_EQ(code_description("3 1 3"), "Diesel unit");
    EXPECT_EQ(code_description("7 5 5 1"), "Closing, locally");
}

}  // namespace
