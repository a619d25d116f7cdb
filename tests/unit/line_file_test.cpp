// The line file read: its boxes, sections and timetable, and each bad line named by its number
// with what is wrong with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block/line_file.h"

namespace {

// The text mixes what the reader has to accept: a comment row, a blank row, both CRLF and LF line
// ends, an indented row, and a tab or several spaces between words. The result must be the same as
// if the rows were written plainly.
TEST(LineFile, AGoodFileGivesTheBoxesInOrderTheirRunningTimesAndTheTrainsByTime) {
    const std::string text =
        "# a line\r\n"
        "box Cowley\r\n"
        "  section\t90\r\n"
        "\n"
        "box Crediton\n"
        "section 1:02:03.5\n"
        "box Exeter_St-Davids\n"
        "train 5:00 4\n"
        "train 0.25   3  1  1\n"
        "train 5:00 1 3 1\n";
    LineFile line;
    std::string error;
    ASSERT_TRUE(parse_line_text(text, "down.line", &line, &error)) << error;
    EXPECT_EQ(line.boxes, (std::vector<std::string>{"Cowley", "Crediton", "Exeter_St-Davids"}));
    // One running time for each gap between neighbouring boxes, so three boxes give two. 90 s is
    // 90000 ms, and 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5 s, which is 3723500 ms.
    EXPECT_EQ(line.run_ms, (std::vector<long long>{90000, 3723500}));
    ASSERT_EQ(line.trains.size(), 3u);
    // By time; trains at the same time in the file's order.
    EXPECT_EQ(line.trains[0].at_ms, 250);
    // This train stands second in the file but leaves at 0.25 s, so it moves to the front. The
    // runs of spaces inside its code come out as single ones.
    EXPECT_EQ(line.trains[0].code, "3 1 1");
    // Both remaining trains leave at 5:00. Code 4 is written before 1 3 1, so a sort that does not
    // keep equal times in order could fail here.
    EXPECT_EQ(line.trains[1].code, "4");
    EXPECT_EQ(line.trains[2].code, "1 3 1");
    EXPECT_EQ(line_box_index(line, "Crediton"), 1);
    // Box names are matched with their case, and -1 stands for a box that is not on the line.
    EXPECT_EQ(line_box_index(line, "crediton"), -1);
}

TEST(LineFile, EachBadFileIsNamedByItsLineAndWhatIsWrong) {
    // The name handed to the parser, here f, opens the message. Line numbers count from 1, and a
    // fault of the file as a whole has none. The time cases sit close to the limits: 0.05 is under
    // 0.1 s, 24:00:00.001 is one millisecond over the day, 1.0005 is finer than a millisecond, and
    // 1:5 gives its seconds a single digit.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"box A\nsection 10\nbox A\n", "f, line 3: the box A is on the line already"},
        {"box A\nbox B\n", "f, line 2: a section must come between the boxes A and B"},
        {"section 10\nbox A\n", "f, line 1: a section must come after the box it starts at"},
        {"box A\nsection 10\nsection 10\n", "f, line 3: two sections with no box between them"},
        {"box A\nsection 10\n", "f, line 2: the last section leads to no box"},
        {"# only one\nbox A\n",
         "f: a line needs two boxes or more, with a section between each two"},
        {"", "f: a line needs two boxes or more, with a section between each two"},
        {"box Exeter St Davids\n",
         "f, line 1: \"Exeter St Davids\" is not a box name: 1 to 32 letters, digits, - and _"},
        {"box\n", "f, line 1: \"\" is not a box name: 1 to 32 letters, digits, - and _"},
        {"boxes A\n", "f, line 1: \"boxes\" is not a row of a line file: box, section or train"},
        {"box A\nbox\x01\n", "f, line 2: a control character"},
        // Running times: more than nothing, a minute's field under 60, no more than a day.
        {"box A\nsection 0.05\n",
         "f, line 2: \"0.05\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) or "
         "hours:minutes:seconds, from 0.1 s to 24 hours"},
        {"box A\nsection 1:60\n",
         "f, line 2: \"1:60\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) or "
         "hours:minutes:seconds, from 0.1 s to 24 hours"},
        {"box A\nsection 1:5\n",
         "f, line 2: \"1:5\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) or "
         "hours:minutes:seconds, from 0.1 s to 24 hours"},
        {"box A\nsection 24:00:00.001\n",
         "f, line 2: \"24:00:00.001\" is not a running time: seconds (90, 2.5), minutes:seconds "
         "(1:30) or hours:minutes:seconds, from 0.1 s to 24 hours"},
        {"box A\nsection 1.0005\n",
         "f, line 2: \"1.0005\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) "
         "or "
         "hours:minutes:seconds, from 0.1 s to 24 hours"},
        {"box A\nsection -5\n",
         "f, line 2: \"-5\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) or "
         "hours:minutes:seconds, from 0.1 s to 24 hours"},
        // A train: its time, then a class code of the table.
        {"train soon 3 1 1\n",
         "f, line 1: \"soon\" is not a time from the start: seconds, minutes:seconds (5:00) or "
         "hours:minutes:seconds, up to 24 hours"},
        {"train 0:10\n", "f, line 1: \"\" is not a train's class code"},
        {"train 0:10 5 3\n", "f, line 1: \"5 3\" is not a train's class code"},
        {"train\n",
         "f, line 1: \"\" is not a time from the start: seconds, minutes:seconds (5:00) or "
         "hours:minutes:seconds, up to 24 hours"},
    };
    for (const auto& c : cases) {
        // A fresh line and error for each case, so nothing left by the case before can make this
        // one pass. The whole message is compared, so a change of wording has to be made in the
        // table too.
        LineFile line;
        std::string error;
        EXPECT_FALSE(parse_line_text(c.text, "f", &line, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(LineFile, TimesAreWrittenAsTheFileWritesThem) {
    const struct {
        // Minutes run on past 59 instead of turning into hours: 3723050 ms is 62 minutes and 3.05
        // s, written 62:03.05. Seconds take two digits, and a fraction is written only where there
        // is one, without its closing zeros.
        long long ms;
        const char* text;
    } cases[] = {{0, "0:00"}, {90000, "1:30"}, {2500, "0:02.5"}, {3723050, "62:03.05"}};
    for (const auto& c : cases) EXPECT_EQ(line_time_text(c.ms), c.text) << c.ms;
}

}  // namespace
