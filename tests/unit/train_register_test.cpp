// The train register: its lines, one a code or an instrument change with what the regulations
// noted, the file they are added to in the state folder, and the summary at the end.
#include "block/train_register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/fakes.h"

namespace {

namespace fs = std::filesystem;

// Binary mode brings the bytes in as written, so a stray "\r\n" is not hidden as "\n". A file that
// cannot be opened gives empty text, which then fails against the expected header.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

BlockNote note(BlockRule rule, bool this_box, const char* code, const char* text) {
    BlockNote n;
    n.rule = rule;
    n.this_box = this_box;
    n.code = code;
    n.text = text;
    return n;
}

// The entries take their time as text, so a fixed one lets the expected lines be written out in
// full, free of clock and time zone.
const char* const when = "2026-12-17 08:56:24";

TEST(TrainRegisterLine, EveryFieldInItsColumn) {
    const BlockNote late = note(BlockRule::not_repeated, false, "1",
                                "Exeter did not repeat 1 (Call attention) within 15 s.");
    const BlockNote blocked = note(BlockRule::entering_against_blocked, true, "2",
                                   "Train entering section sent to Exeter while the repeater "
                                   "showed Line blocked.");
    Needle unknown;
    Needle clear;
    clear.known = true;
    clear.state = BlockState::clear;
    // The meaning is overwritten after the entry is made, so the control characters reach
    // register_line whatever the code look-up gives. Tab, CR and LF each become one space, hence
    // the two spaces between "train" and "for".
    RegisterEntry broken = register_code(when, "Exeter", RegisterWay::received, "3 1 1", {});
    broken.meaning = "Block\ttrain\r\nfor the yard";
    // Six fields with tabs between: time, box, way, code or instrument, meaning, notes; '-' fills
    // an empty one. An instrument entry reads "commutator" when sent and "repeater" when received;
    // an entry of notes alone takes its code from the note, here "1".
    const struct {
        RegisterEntry entry;
        const char* line;
    } cases[] = {
        {register_code(when, "Exeter", RegisterWay::sent, "3 1 1", {}),
         "2026-12-17 08:56:24\tExeter\tsent\t3 1 1\tClass 4 - Block train\t-\n"},
        // Two notes in one field.
        {register_code(when, "Exeter", RegisterWay::sent, "2", {late, blocked}),
         "2026-12-17 08:56:24\tExeter\tsent\t2\tTrain entering section\tExeter did not repeat 1 "
         "(Call attention) within 15 s. Train entering section sent to Exeter while the repeater "
         "showed Line blocked.\n"},
        // A code no switch names.
        {register_code(when, "Exeter", RegisterWay::received, "9 9 9", {}),
         "2026-12-17 08:56:24\tExeter\treceived\t9 9 9\t-\t-\n"},
        {register_instrument(when, "Exeter", RegisterWay::sent, clear, {}),
         "2026-12-17 08:56:24\tExeter\tsent\tcommutator\tLine clear\t-\n"},
        {register_instrument(when, "Exeter", RegisterWay::received, unknown, {}),
         "2026-12-17 08:56:24\tExeter\treceived\trepeater\tunknown\t-\n"},
        {register_notes(when, "Exeter", {late}),
         "2026-12-17 08:56:24\tExeter\tnote\t1\t-\tExeter did not repeat 1 (Call attention) "
         "within 15 s.\n"},
        // Nothing inside a field breaks the columns.
        {broken, "2026-12-17 08:56:24\tExeter\treceived\t3 1 1\tBlock train  for the yard\t-\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(register_line(c.entry), c.line);
}

TEST(TrainRegisterLine, TimeAndFileNames) {
    const std::string time = register_time_text(1797502800);
    // An ASSERT, because the loop uses each position to index the 19-character pattern. Only the
    // shape is compared, so the result does not hang on the time zone.
    ASSERT_EQ(time.size(), 19u) << time;
    for (size_t i = 0; i < time.size(); ++i) {
        const char shape = "dddd-dd-dd dd:dd:dd"[i];
        if (shape == 'd') {
            EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
        } else {
            EXPECT_EQ(time[i], shape) << time;
        }
    }
    EXPECT_EQ(register_file_name("club", "Exeter"), "register.club.Exeter.tsv");
    // A layout and a box that would meet with a '-' between them stay apart.
    EXPECT_NE(register_file_name("a-b", "c"), register_file_name("a", "b-c"));
}

class TrainRegisterFile : public ::testing::Test {
  protected:
    // Reset on both sides, so that neither an earlier test nor this one leaves settings in the
    // fakes for the next.
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(TrainRegisterFile, LinesAddedAfterOneHeader) {
    const std::string folder = register_state_folder();
    // Stops here if the folder is not the fake one, before anything is written to a real state
    // folder.
    ASSERT_EQ(folder, fake::state_folder());
    const fs::path path = fs::path(folder) / "register.club.Exeter.tsv";
    const RegisterEntry first = register_code(when, "Exeter", RegisterWay::received, "1", {});
    const RegisterEntry second = register_code(when, "Exeter", RegisterWay::sent, "1", {});

    // The folder is made; the header starts the file.
    TrainRegister book = register_open(folder, "register.club.Exeter.tsv");
    EXPECT_TRUE(register_add(&book, first));
    EXPECT_TRUE(register_add(&book, second));
    // `book` is still alive when the file is read, so each line must have reached the file by the
    // time register_add returns.
    EXPECT_EQ(file_text(path), register_header + register_line(first) + register_line(second));

    // The next run adds to it, under the same header.
    TrainRegister again = register_open(folder, "register.club.Exeter.tsv");
    EXPECT_TRUE(register_add(&again, first));
    EXPECT_EQ(file_text(path), register_header + register_line(first) + register_line(second) +
                                   register_line(first));

    // An empty file is started as a new one.
    std::ofstream(path, std::ios::trunc | std::ios::binary).close();
    // `again` was opened while the file still had lines, so the choice to write the header has to
    // be made when a line is added, not when the register is opened.
    EXPECT_TRUE(register_add(&again, second));
    EXPECT_EQ(file_text(path), register_header + register_line(second));
    EXPECT_EQ(again.failures, 0);
}

TEST_F(TrainRegisterFile, NoStateFolderStillCounts) {
    TrainRegister book = register_open("", register_shift_file_name);
    // An empty folder name means no file: adding still succeeds and the entry still goes into the
    // summary.
    EXPECT_TRUE(
        register_add(&book, register_code(when, "box in rear", RegisterWay::sent, "1", {})));
    EXPECT_EQ(book.summary.sent, 1);
    EXPECT_FALSE(fs::exists(fs::path(fake::state_folder()) / register_shift_file_name));
}

TEST(TrainRegisterSummary, CodesInstrumentsAndNotesByRule) {
    TrainRegister book = register_open("", register_shift_file_name);
    Needle clear;
    clear.known = true;
    clear.state = BlockState::clear;
    const BlockNote late = note(BlockRule::not_repeated, false, "1", "late");
    const BlockNote early = note(BlockRule::out_before_passed, true, "2 1", "early");
    // The last of the rules, counted beside the first ones.
    const BlockNote left = note(BlockRule::left_on_line, true, "", "left on");
    // Codes: "1" and "2 1" sent, "1" received. Entries made by register_notes add to the notes
    // alone: `late` carries code "1" but leaves the code counts as they are.
    register_add(&book, register_code(when, "Exeter", RegisterWay::received, "1", {}));
    register_add(&book, register_code(when, "Exeter", RegisterWay::sent, "1", {}));
    register_add(&book, register_code(when, "Exeter", RegisterWay::sent, "2 1", {early}));
    register_add(&book, register_instrument(when, "Exeter", RegisterWay::sent, clear, {}));
    register_add(&book, register_instrument(when, "Exeter", RegisterWay::received, clear, {}));
    register_add(&book, register_notes(when, "Exeter", {late}));
    register_add(&book, register_notes(when, "Exeter", {late}));
    register_add(&book, register_notes(when, "Exeter", {left}));
    const std::vector<std::string> lines = register_summary_lines(book.summary);
    // Four notes: `early` once, `late` twice, `left` once. `early` and `left` have `this_box` set,
    // hence 2 by this box.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Train register: 2 codes sent, 1 received; the commutator turned 1 time, "
                         "the repeater moved 1 time.",
                         "Notes: 4 (2 by this box): train out of section before the train had "
                         "passed 1, a code not repeated 2, instrument left at train on line 1."}));
    EXPECT_EQ(book.failures, 0);
    // A summary with nothing counted still has its second line.
    EXPECT_EQ(register_summary_lines(RegisterSummary())[1], "Notes: none.");
}

}  // namespace
