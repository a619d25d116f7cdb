// The line's register: the trains of a few boxes' registers followed section by section, and
// the registers of one layout found in the state folder.
#include "block/line_register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block/train_register.h"
#include "tests/fakes/fakes.h"

namespace {

namespace fs = std::filesystem;

// A register line as a box books it: "08:00:04 > Exeter 3 1 1" is a code sent to Exeter at
// that time, "<" one received from it, "|" the commutator turned to Line clear.
std::string booked(const std::string& line) {
    // The shorthand goes by position: the time fills the first 8 characters, the mark is at 9 and
    // the far box starts at 11. The date is the same for all lines, so a test's times must stay
    // within one day.
    const std::string time = "2026-12-17 " + line.substr(0, 8);
    const char way = line[9];
    // The first space after the name ends it, so a far box in this shorthand cannot have a space
    // in its name. In "08:00:04 > Exeter 3 1 1" the space is at 17, which gives Exeter and then
    // the code 3 1 1.
    const std::size_t far_end = line.find(' ', 11);
    const std::string far = line.substr(11, far_end - 11);
    // A commutator line has no code and so no space after the name. Without this test npos + 1
    // would wrap to 0 and the whole line would be taken as the code.
    const std::string code = far_end == std::string::npos ? "" : line.substr(far_end + 1);
    if (way == '|') {
        Needle clear;
        clear.known = true;
        clear.state = BlockState::clear;
        return register_line(register_instrument(time, far, RegisterWay::sent, clear, {}));
    }
    // Whatever mark is not > or | books a received code, so a mistyped mark in a test is not
    // caught here.
    return register_line(
        register_code(time, far, way == '>' ? RegisterWay::sent : RegisterWay::received, code, {}));
}

BoxRegisterText box_register(const std::string& box, const std::vector<std::string>& lines) {
    // The text starts with the real header and goes on with lines from register_line, so the tests
    // read the format the program itself writes. The lines keep the order given; nothing is sorted
    // here.
    BoxRegisterText reg{box, register_header};
    for (const std::string& line : lines) reg.text += booked(line);
    return reg;
}

// The rows but the header, each as "time train class code from to event".
std::vector<std::string> rows_of(const std::vector<BoxRegisterText>& registers) {
    std::vector<std::string> rows = line_register_rows(line_events(registers));
    // The header is checked here for the tests that go through this helper, since it is left out
    // of what they compare. front() needs at least one row to be there.
    EXPECT_EQ(rows.front(), "date\ttime\ttrain\tclass\tcode\tfrom\tto\tevent\n");
    std::vector<std::string> shown;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Cuts the date and its tab, then the line end, and turns the other tabs into spaces. So
        // "2026-12-17, 08:00:04, 1, /4, 3-1-1, Crediton, Exeter, offered", with tabs between, is
        // compared as "08:00:04 1 /4 3-1-1 Crediton Exeter offered".
        std::string row = rows[i].substr(rows[i].find('\t') + 1);
        row.pop_back();
        for (char& ch : row) {
            if (ch == '\t') ch = ' ';
        }
        shown.push_back(row);
    }
    return shown;
}

TEST(LineRegister, TrainsFollowedFromSectionToSection) {
    // Crediton, the box in rear of Exeter, both of whose registers book both ways.
    const BoxRegisterText crediton = box_register(
        "Crediton", {"08:00:00 > Exeter 1", "08:00:02 < Exeter 1", "08:00:04 > Exeter 3 1 1",
                     "08:00:06 < Exeter 3 1 1", "08:01:00 > Exeter 2", "08:01:02 < Exeter 2",
                     "08:05:00 < Exeter 2 1", "08:05:02 > Exeter 2 1"});
    // Some of Exeter's times are a second later than Crediton's for the same code, such as
    // 08:00:05 against 08:00:04, so the rows show which register was read. For this line both hold
    // eight codes, and Exeter has the commutator row as well, which must not tip the choice its
    // way.
    const BoxRegisterText exeter = box_register(
        "Exeter", {"08:00:00 < Crediton 1", "08:00:02 > Crediton 1", "08:00:05 < Crediton 3 1 1",
                   "08:00:06 > Crediton 3 1 1", "08:00:06 | Crediton", "08:01:01 < Crediton 2",
                   "08:01:02 > Crediton 2", "08:01:30 > Taunton 3 1 1", "08:01:31 < Taunton 3 1 1",
                   "08:04:00 > Taunton 2", "08:04:01 < Taunton 2", "08:05:00 > Crediton 2 1",
                   "08:05:02 < Crediton 2 1"});
    // The expected rows show the rules. Code 1 and the repeats of 2 and 2 1 give no row, while the
    // repeat of a class code is the acceptance. A train out of section keeps its own from and to,
    // although the code 2 1 runs the other way. A refused train keeps its number when offered
    // again, and dashes stand for the train, class and code where no train is known.
    const struct {
        const char* what;
        std::vector<BoxRegisterText> registers;
        std::vector<std::string> rows;
    } cases[] = {
        {"one section, its two registers: the one that holds more of it is read",
         {crediton, box_register("Exeter", {"08:00:05 < Crediton 3 1 1"})},
         {"08:00:04 1 /4 3-1-1 Crediton Exeter offered",
          "08:00:06 1 /4 3-1-1 Crediton Exeter accepted",
          "08:01:00 1 /4 3-1-1 Crediton Exeter entering",
          "08:05:00 1 /4 3-1-1 Crediton Exeter out-of-section"}},
        {"the train offered on at Exeter is the one Crediton sent: one train; their line from "
         "Crediton's register alone, which holds as much of it as Exeter's and comes first",
         {crediton, exeter},
         {"08:00:04 1 /4 3-1-1 Crediton Exeter offered",
          "08:00:06 1 /4 3-1-1 Crediton Exeter accepted",
          "08:01:00 1 /4 3-1-1 Crediton Exeter entering",
          "08:01:30 1 /4 3-1-1 Exeter Taunton offered",
          "08:01:31 1 /4 3-1-1 Exeter Taunton accepted",
          "08:04:00 1 /4 3-1-1 Exeter Taunton entering",
          "08:05:00 1 /4 3-1-1 Crediton Exeter out-of-section"}},
        {"headless boxes book only what they receive: each way from its receiver",
         {box_register("Crediton", {"08:00:06 < Exeter 3 1 1", "08:05:00 < Exeter 2 1"}),
          box_register("Exeter", {"08:00:05 < Crediton 3 1 1", "08:01:01 < Crediton 2"})},
         {"08:00:05 1 /4 3-1-1 Crediton Exeter offered",
          "08:00:06 1 /4 3-1-1 Crediton Exeter accepted",
          "08:01:01 1 /4 3-1-1 Crediton Exeter entering",
          "08:05:00 1 /4 3-1-1 Crediton Exeter out-of-section"}},
        {"refused (left unrepeated), then offered again and accepted: one train",
         {box_register("Crediton",
                       {"08:00:00 > Exeter 3 1", "08:00:30 < Exeter 1", "08:00:31 > Exeter 1",
                        "08:02:00 > Exeter 3 1", "08:02:01 < Exeter 3 1", "08:03:00 > Exeter 2"})},
         {"08:00:00 1 /2 3-1 Crediton Exeter offered", "08:02:00 1 /2 3-1 Crediton Exeter offered",
          "08:02:01 1 /2 3-1 Crediton Exeter accepted",
          "08:03:00 1 /2 3-1 Crediton Exeter entering"}},
        {"a train each way on one line: a class code that repeats none is an offer",
         {box_register("Crediton",
                       {"08:00:00 > Exeter 4", "08:00:01 < Exeter 4", "08:00:10 < Exeter 4",
                        "08:00:11 > Exeter 4", "08:01:00 > Exeter 2", "08:01:01 < Exeter 2",
                        "08:01:05 < Exeter 2", "08:01:06 > Exeter 2"})},
         {"08:00:00 1 /1 4 Crediton Exeter offered", "08:00:01 1 /1 4 Crediton Exeter accepted",
          "08:00:10 2 /1 4 Exeter Crediton offered", "08:00:11 2 /1 4 Exeter Crediton accepted",
          "08:01:00 1 /1 4 Crediton Exeter entering", "08:01:05 2 /1 4 Exeter Crediton entering"}},
        {"a train of another class at the next box is another train; a train out of section "
         "with none in it belongs to no train",
         {box_register("Exeter", {"08:00:00 < Crediton 3 1 1", "08:00:01 > Crediton 3 1 1",
                                  "08:00:40 > Taunton 5", "08:00:41 < Taunton 5",
                                  "08:09:00 < Taunton 2 1", "08:09:01 > Taunton 2 1"})},
         {"08:00:00 1 /4 3-1-1 Crediton Exeter offered",
          "08:00:01 1 /4 3-1-1 Crediton Exeter accepted", "08:00:40 2 /6 5 Exeter Taunton offered",
          "08:00:41 2 /6 5 Exeter Taunton accepted",
          "08:09:00 - - - Exeter Taunton out-of-section"}},
    };
    for (const auto& c : cases) {
        // The tables are long and alike, so a failure also prints which case it came from.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows_of(c.registers), c.rows);
    }
}

TEST(LineRegister, EveryRowHoldsOneFieldAColumnWithoutSpaces) {
    // The raw rows are read here, because rows_of turns tabs into spaces and would hide a space
    // inside a field. The box with a space in its name is the register's own, since the shorthand
    // cannot hold such a name as the far box.
    const std::vector<std::string> rows = line_register_rows(line_events(
        {box_register("Crediton Yard", {"08:00:00 > Exeter 2 2 1", "08:00:01 < Exeter 2 2 1"})}));
    // The header, the offer and its acceptance. The count is asserted first because rows[1] is
    // read next.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "2026-12-17\t08:00:00\t1\t/5\t2-2-1\tCrediton-Yard\tExeter\toffered\n");
    for (const std::string& row : rows) EXPECT_EQ(row.find(' '), std::string::npos) << row;
}

class LineRegisterFiles : public ::testing::Test {
  protected:
    // The fakes are reset on both sides of a test. TearDown runs even when an ASSERT ends the test
    // early, so the reset is not skipped then.
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(LineRegisterFiles, OnlyTheLayoutsBoxesRegistersAreRead) {
    const fs::path folder = fake::state_folder();
    fs::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends,
        // before anything reads the folder. Binary mode keeps the bytes as given on any platform.
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    // Exeter is written first but Crediton is expected first below, so the result must not depend
    // on the order of writing.
    write("register.default.Exeter.tsv", "exeter");
    write("register.default.Crediton.tsv", "crediton");
    // These names each miss in one way: another layout, one name where a layout and a box are
    // needed, a layout without a box, and a file that is no register. They must be passed over
    // without a word in unread, which later holds a single entry.
    write("register.west.Taunton.tsv", "another layout");
    write("register.shift.tsv", "the shift");
    write("register.default.tsv", "no box");
    write("progress.tsv", "not a register");
    // The name fits a box of this layout, but it is a folder and cannot be read as a file. It must
    // not stop the other registers from being read.
    fs::create_directory(folder / "register.default.Cowley.tsv");
    std::vector<std::string> unread;
    const std::vector<BoxRegisterText> read =
        line_registers_read(folder.string(), "default", &unread);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].box, "Crediton");
    EXPECT_EQ(read[0].text, "crediton");
    EXPECT_EQ(read[1].box, "Exeter");
    EXPECT_EQ(read[1].text, "exeter");
    // A folder in a register's place is said, not read.
    ASSERT_EQ(unread.size(), 1u);
    // rfind from position 0 asks whether the text starts with the file's name and a colon. The
    // reason that follows is left open.
    EXPECT_EQ(unread[0].rfind("register.default.Cowley.tsv: ", 0), 0u) << unread[0];
}

}  // namespace
