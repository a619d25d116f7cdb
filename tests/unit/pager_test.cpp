// The pager over the fake console and a scripted keyboard: where the prompts fall, what each
// key shows next, and what the screen looks like when the reader sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

namespace keys = fake_keyboard;

const std::string more = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
const std::string end_prompt = "-- End - ESC to Close --";

// The screen as the reader saw it when a key was pressed.
struct Shot {
    std::vector<std::string> rows;  // 1-based: rows[1] is the top row
    int col, row;                   // cursor
    std::vector<std::vector<std::uint16_t>> attrs;
    std::string text(int r) const { return rows.at(static_cast<size_t>(r)); }
    std::uint16_t attr(int c, int r) const {
        return attrs.at(static_cast<size_t>(r)).at(static_cast<size_t>(c));
    }
};

class Pager : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        // A title and body lines with a leading space, as the help page has them.
        lines.push_back("TITLE");
        for (int i = 1; i < 92; ++i) lines.push_back(" L" + std::to_string(i));
        restart(80, 25);
    }

    // A fresh screen of `cols` x `rows`, an empty key script, no shots yet.
    void restart(int cols, int rows) {
        fake_console::reset(cols, rows);
        width = cols;
        height = rows;
        keys::reset();
        shots.clear();
        keys::on_press([this] { shots.push_back(take_shot()); });
    }

    Shot take_shot() const {
        Shot shot{{""}, fake_console::col(), fake_console::row_of_cursor(), {{}}};
        for (int r = 1; r <= height; ++r) {
            shot.rows.push_back(fake_console::row_trimmed(r));
            std::vector<std::uint16_t> attrs(1, 0);
            for (int c = 1; c <= width; ++c) attrs.push_back(fake_console::attr_at(c, r));
            shot.attrs.push_back(attrs);
        }
        return shot;
    }

    int run() {
        std::vector<const char*> table;
        for (const std::string& line : lines) table.push_back(line.c_str());
        return page_lines(table.data(), static_cast<int>(table.size()), 0x90);
    }

    // The last body line above the More prompt of a shot, by its number.
    static std::string last_line_shown(const Shot& shot) {
        for (int r = 1; r + 1 < static_cast<int>(shot.rows.size()); ++r) {
            if (shot.text(r + 1) == more) return shot.text(r);
        }
        return "(no More prompt)";
    }

    std::vector<std::string> lines;
    std::vector<Shot> shots;
    int width = 80;
    int height = 25;
};

TEST_F(Pager, MorePromptsFallAtTheFootOfEachScreen) {
    struct Case {
        int rows;
        std::vector<std::string> last_lines;  // above each More prompt, PgDn at each
    } cases[] = {
        {25, {" L22", " L45", " L68", " L91"}},  // page size 23
        {30, {" L27", " L55", " L83"}},          // page size 28
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        restart(80, c.rows);
        for (size_t i = 0; i < c.last_lines.size(); ++i) keys::press(keys::page_down());
        keys::press(keys::esc);

        EXPECT_EQ(run(), 27);
        ASSERT_EQ(shots.size(), c.last_lines.size() + 1);
        for (size_t i = 0; i < c.last_lines.size(); ++i) {
            EXPECT_EQ(shots[i].text(c.rows - 1), more) << i;
            EXPECT_EQ(shots[i].text(c.rows - 2), c.last_lines[i]) << i;
            EXPECT_EQ(shots[i].col, static_cast<int>(more.size()) + 1);
        }
        // Page Down cleared each screen, so every screen after the first starts at the top.
        EXPECT_EQ(shots[1].text(1), c.rows == 25 ? " L23" : " L28");
        EXPECT_EQ(keys::left(), 0);
        EXPECT_FALSE(keys::raw()) << "the keyboard is given back";
    }
}

TEST_F(Pager, TheFirstLineIsATitleBarInBrightWhite) {
    keys::press(keys::esc);
    run();
    const Shot& first = shots.at(0);
    EXPECT_EQ(first.text(1), "TITLE");
    EXPECT_EQ(first.text(2), " L1") << "the title bar ends its own row";
    for (int c = 1; c <= 79; ++c) ASSERT_EQ(first.attr(c, 1), 0x9F) << c;
    EXPECT_EQ(first.attr(80, 1), 7) << "padded to 79 columns, not 80";
    EXPECT_EQ(first.attr(1, 2), 7);
}

TEST_F(Pager, EscAtAMorePromptBlanksTheLastLineShown) {
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    EXPECT_EQ(fake_console::row_trimmed(22), " L21");
    EXPECT_EQ(fake_console::row_trimmed(23), "") << "the last line shown";
    EXPECT_EQ(fake_console::row_trimmed(24), "") << "the prompt";
    EXPECT_EQ(fake_console::row_of_cursor(), 23);
    EXPECT_EQ(fake_console::col(), 80);
}

TEST_F(Pager, EndWhenTheCountIsAMultipleOfThePageShowsOnlyTheEndPrompt) {
    keys::press(keys::end());  // 92 = 4 x 23
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].text(1), end_prompt);
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(shots[1].text(r), "") << r;
    EXPECT_EQ(shots[1].attr(1, 1), 0x70);
    EXPECT_EQ(shots[1].attr(24, 1), 0x70);
    EXPECT_EQ(shots[1].attr(25, 1), 7) << "the rest of the row in the normal colours";
    EXPECT_EQ(fake_console::row_trimmed(1), "") << "Esc erases the End prompt";
}

TEST_F(Pager, EndShowsTheLastPartialScreenAndPageUpThereTheScreenBefore) {
    restart(80, 30);  // page size 28: the last screen holds 84 to 91
    keys::press(keys::end());
    keys::press(keys::page_up());
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[1].text(1), " L84");
    EXPECT_EQ(shots[1].text(8), " L91");
    EXPECT_EQ(shots[1].text(9), end_prompt);
    // Page Up at the End prompt: the pass restarts at 92 - 92 % 28 - 28 = 56.
    EXPECT_EQ(shots[2].text(1), " L56");
    EXPECT_EQ(last_line_shown(shots[2]), " L83");
}

TEST_F(Pager, PageUpAtTheEndPromptShowsTheLastWholeScreenAgain) {
    for (int i = 0; i < 4; ++i) keys::press(keys::page_down());
    keys::press(keys::page_up());
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_EQ(shots[4].text(1), end_prompt);
    EXPECT_EQ(shots[5].text(1), " L69");
    EXPECT_EQ(shots[5].text(23), " L91");
    EXPECT_EQ(shots[5].text(24), more);
}

TEST_F(Pager, KeysAtTheEndPromptChooseWhereTheNextPassStarts) {
    struct Case {
        const char* name;
        std::vector<int> at_more;  // the key at the More prompt that ends the first pass
        std::vector<int> at_end;
        const char* top_after;  // top row when the next pass reaches its first More prompt
    } cases[] = {
        {"Page Up", keys::end(), keys::page_up(), " L69"},
        {"Up", keys::end(), keys::up(), " L69"},
        {"Home", keys::end(), keys::home(), "TITLE"},
        {"Enter", keys::end(), {keys::enter}, "TITLE"},
        {"Page Down", keys::end(), keys::page_down(), "TITLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(80, 25);
        keys::press(c.at_more);
        keys::press(c.at_end);
        keys::press(keys::esc);
        EXPECT_EQ(run(), 27);
        ASSERT_EQ(shots.size(), 3u);
        EXPECT_EQ(shots[2].text(1), c.top_after);
        EXPECT_EQ(shots[2].text(24), more);
    }
}

TEST_F(Pager, KeysAtAMorePromptChooseWhatComesNext) {
    struct Case {
        const char* name;
        std::vector<int> key;    // pressed at the second More prompt (after line 45)
        const char* top_after;   // top row at the next prompt
        const char* last_after;  // line above the next prompt
    } cases[] = {
        {"Home", keys::home(), "TITLE", " L22"},
        {"Page Up", keys::page_up(), "TITLE", " L22"},  // 45 - 2 x 23 = -1: from the top
        {"Up", keys::up(), "TITLE", " L22"},
        {"Page Down", keys::page_down(), " L46", " L68"},
        {"Down", keys::down(), " L46", " L68"},
        {"End", keys::end(), end_prompt.c_str(), "(no More prompt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(80, 25);
        keys::press(keys::page_down());
        keys::press(c.key);
        keys::press(keys::esc);
        EXPECT_EQ(run(), 27);
        ASSERT_EQ(shots.size(), 3u);
        EXPECT_EQ(shots[2].text(1), c.top_after);
        EXPECT_EQ(last_line_shown(shots[2]), c.last_after);
    }
    // Home draws the first line as the title bar again.
    restart(80, 25);
    keys::press(keys::page_down());
    keys::press(keys::home());
    keys::press(keys::esc);
    run();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].text(1), "TITLE");
    EXPECT_EQ(shots[2].attr(1, 1), 0x9F);
}

TEST_F(Pager, UpAtALaterPromptGoesOneScreenBack) {
    for (int i = 0; i < 2; ++i) keys::press(keys::page_down());
    keys::press(keys::up());  // at the prompt after 68: 68 - 46 = 22, so 23 comes next
    keys::press(keys::esc);
    run();
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[3].text(1), " L23");
    EXPECT_EQ(last_line_shown(shots[3]), " L45");
}

TEST_F(Pager, OtherKeysScrollOnFromTheCellTheEraseLeft) {
    struct Case {
        const char* name;
        std::vector<int> key;
    } cases[] = {
        {"Space", {keys::space}}, {"Enter", {keys::enter}},
        {"F1", keys::f1()},       {"keypad Page Down", keys::keypad_page_down()},
        {"Insert", {224, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(80, 25);
        keys::press(c.key);
        keys::press(keys::esc);
        EXPECT_EQ(run(), 27);
        ASSERT_EQ(shots.size(), 2u);
        // No clearing: the text scrolled up by the 22 lines printed on the bottom row. Line 23
        // began in the last column of line 22's row, so its leading space stands there and
        // the rest of it at the left of the blanked prompt row.
        const Shot& s = shots[1];
        EXPECT_EQ(s.text(1), " L22");
        EXPECT_EQ(s.text(2), "L23");
        EXPECT_EQ(s.text(3), " L24");
        EXPECT_EQ(s.text(24), " L45");
        EXPECT_EQ(s.text(25), more);
        // A 0-prefixed key's second code waited and the next prompt threw it away.
        EXPECT_EQ(keys::left(), 0);
    }
}

TEST_F(Pager, AWindowWiderThan255ColumnsIsTaken255Wide) {
    // At 300 columns an 8-bit width of 44 would leave the prompt's last two characters and
    // start the next line in column 44.
    restart(300, 25);
    keys::press(keys::space);
    keys::press(keys::esc);
    run();
    ASSERT_EQ(shots.size(), 2u);
    const Shot& s = shots[1];
    for (int r = 1; r < 25; ++r) EXPECT_EQ(s.text(r).find("--"), std::string::npos) << r;
    // The erase blanked 254 cells and left the cursor in column 255 of the row above: line 23
    // begins there.
    EXPECT_EQ(s.text(2), " L22" + std::string(250, ' ') + " L23");
    EXPECT_EQ(s.text(3), " L24");
    EXPECT_EQ(s.text(25), more);
}

TEST_F(Pager, AfterAStopTheScreenIsDrawnAgainAtOnce) {
    const std::string shell = "\r\n[1]+  Stopped    pealwire /?\r\n$ fg\r\npealwire /?\r\n";
    struct Case {
        const char* where;
        std::vector<std::vector<int>> before;  // keys that lead to the prompt
    } cases[] = {
        {"the first More prompt", {}},
        {"a More prompt after Page Up", {keys::page_down(), keys::page_up()}},
        {"the End prompt after End", {keys::end()}},
        {"the End prompt after the last screen",
         {keys::page_down(), keys::page_down(), keys::page_down(), keys::page_down()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The screen the reader saw at the prompt, with no stop.
        restart(80, 25);
        for (const std::vector<int>& key : c.before) keys::press(key);
        keys::press(keys::esc);
        run();
        const Shot seen = shots.back();

        restart(80, 25);
        for (const std::vector<int>& key : c.before) keys::press(key);
        keys::stop_and_continue(shell);
        keys::press(keys::esc);
        EXPECT_EQ(run(), 27);
        const Shot& again = shots.back();
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(again.text(r), seen.text(r)) << r;
        EXPECT_EQ(again.col, seen.col);
        EXPECT_EQ(again.row, seen.row);
    }

    // Where the text had scrolled on, its screen is drawn from the top.
    restart(80, 25);
    keys::press(keys::space);
    keys::stop_and_continue(shell);
    keys::press(keys::esc);
    run();
    const Shot& again = shots.back();
    EXPECT_EQ(again.text(1), " L23");
    EXPECT_EQ(again.text(23), " L45");
    EXPECT_EQ(again.text(24), more);
    EXPECT_EQ(again.text(25), "");
}

TEST_F(Pager, AnEmptyLineAfterTheEraseLeavesNoBlankRow) {
    lines[23] = "";
    keys::press(keys::space);
    keys::press(keys::esc);
    run();
    ASSERT_EQ(shots.size(), 2u);
    const Shot& s = shots[1];
    // Line 22's row, then straight on with line 24: the empty line 23 took no row.
    int r = 1;
    while (r < 25 && s.text(r) != " L22") ++r;
    ASSERT_LT(r, 25);
    EXPECT_EQ(s.text(r + 1), " L24");
}

TEST_F(Pager, EnterAtTheLastMorePromptSplitsTheEndPromptOverTwoRows) {
    for (int i = 0; i < 3; ++i) keys::press(keys::page_down());
    keys::press(keys::enter);
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 5u);
    const Shot& s = shots[4];
    EXPECT_EQ(s.rows[23], " L91" + std::string(75, ' ') + "-");
    EXPECT_EQ(s.text(24), end_prompt.substr(1));
    EXPECT_EQ(s.attr(79, 23), 7);
    EXPECT_EQ(s.attr(80, 23), 0x70);
    EXPECT_EQ(s.attr(1, 24), 0x70);
    EXPECT_EQ(s.attr(23, 24), 0x70);
    EXPECT_EQ(s.attr(24, 24), 7);
    // Esc erases only the part on the prompt row.
    EXPECT_EQ(fake_console::row(23), " L91" + std::string(75, ' ') + "-");
    EXPECT_EQ(fake_console::row_trimmed(24), "");
}

TEST_F(Pager, AKeypadKeyAtTheLastPromptLeavesItsSecondCodeForTheEndPrompt) {
    for (int i = 0; i < 3; ++i) keys::press(keys::page_down());
    keys::press(keys::keypad_page_down());  // 0 scrolls on; 81 stays waiting
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    // The End prompt read 81 at once and the next pass began at the title.
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(shots[4].text(1), "TITLE");
    EXPECT_EQ(last_line_shown(shots[4]), " L22");
    const std::vector<int> read = keys::codes_read();
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[read.size() - 3], 0);
    EXPECT_EQ(read[read.size() - 2], 81);
}

TEST_F(Pager, KeysTypedWhileAScreenDrawsAreThrownAway) {
    keys::press(keys::page_down());
    keys::press_while_drawing({keys::esc});
    keys::press(keys::page_down());
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 3u) << "the Esc typed while drawing did not answer the prompt";
    EXPECT_EQ(shots[2].text(1), " L46");
}

TEST_F(Pager, ResizingTakesEffectOnTheNextLine) {
    keys::on_press([this] {
        shots.push_back(take_shot());
        if (shots.size() == 1) {
            fake_console::resize(80, 30);
            height = 30;
        }
    });
    keys::press(keys::page_down());
    keys::press(keys::esc);
    run();
    // Page size 28 from line 23 on: the next foot is line 27 (27 + 1 = 28).
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].text(1), " L23");
    EXPECT_EQ(last_line_shown(shots[1]), " L27");
}

TEST_F(Pager, PromptsGoThroughStandardOutputUntilTheEraseOpensTheConsole) {
    keys::press(keys::page_down());
    keys::press(keys::esc);
    run();
    int stdout_prompts = 0;
    int direct_prompts = 0;
    for (const fake_console::Write& w : fake_console::writes()) {
        if (w.text.find(more) == std::string::npos) continue;
        (w.path == fake_console::Path::stdout_print ? stdout_prompts : direct_prompts) += 1;
    }
    EXPECT_EQ(stdout_prompts, 1);
    EXPECT_EQ(direct_prompts, 1);
}

TEST_F(Pager, WithoutAKeyboardThePagerEndsAsOnEsc) {
    keys::make_unreadable();
    EXPECT_EQ(run(), 27);
    EXPECT_EQ(fake_console::row_trimmed(22), " L21");
    EXPECT_EQ(fake_console::row_trimmed(23), "");
    EXPECT_FALSE(keys::raw());

    // Nor does it show the text again and again when the keyboard goes at the End prompt.
    restart(80, 25);
    for (int i = 0; i < 4; ++i) keys::press(keys::page_down());
    EXPECT_EQ(run(), 27);
    EXPECT_EQ(fake::now_us(), 4 * 50 * 1000 + 0) << "four waits at four prompts, no more";
}

TEST_F(Pager, NothingToShow) {
    EXPECT_EQ(page_lines(nullptr, 3, 0x90), 0);
    const char* const null_first[] = {nullptr, "x"};
    EXPECT_EQ(page_lines(null_first, 2, 0x90), 0);
    EXPECT_TRUE(fake_console::writes().empty()) << "nothing drawn";

    // No lines at all: straight to the End prompt, where Page Up starts again at 0.
    const char* const none[] = {"unused"};
    keys::press(keys::page_up());
    keys::press(keys::esc);
    EXPECT_EQ(page_lines(none, 0, 0x90), 27);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].text(1), end_prompt);
    EXPECT_EQ(shots[1].text(1), end_prompt);
}

TEST_F(Pager, ATinyWindowStillPagesOneLineAtATime) {
    restart(40, 2);
    keys::press(keys::space);
    keys::press(keys::esc);
    EXPECT_EQ(run(), 27);
    ASSERT_EQ(shots.size(), 2u);
    // Each line is a screen's foot: the prompt follows line 1 at once, cut to 39 columns.
    EXPECT_EQ(shots[0].text(1), " L1");
    EXPECT_EQ(shots[0].text(2), more.substr(0, 39));
}

TEST_F(Pager, APromptWiderThanTheWindowIsCutToOneRow) {
    // Wrapped over two rows, the prompt would keep one of them through the erase.
    for (int cols : {20, 30, 46}) {
        SCOPED_TRACE(cols);
        restart(cols, 25);
        for (int i = 0; i < 3; ++i) keys::press(keys::space);
        keys::press(keys::enter);
        keys::press(keys::esc);
        EXPECT_EQ(run(), 27);
        ASSERT_EQ(shots.size(), 5u);
        const std::string cut = more.substr(0, static_cast<size_t>(cols - 1));
        for (size_t shot = 1; shot < 4; ++shot) {
            EXPECT_EQ(shots[shot].text(25), cut);
            for (int r = 1; r < 25; ++r) {
                EXPECT_EQ(shots[shot].text(r).find("--"), std::string::npos) << shot << " " << r;
            }
        }
        // So is the End prompt, in a window narrower than it. Enter at the last More prompt
        // puts its first character in the last column of the row above.
        const std::string end_cut = end_prompt.substr(0, static_cast<size_t>(cols - 1));
        EXPECT_EQ(shots[4].rows[23],
                  " L91" + std::string(static_cast<size_t>(cols) - 5, ' ') + "-");
        EXPECT_EQ(shots[4].text(24), end_cut.substr(1));
    }
}

}  // namespace
