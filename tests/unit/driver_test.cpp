// The command line, from arguments to what is rung and printed, over the fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "bells/code_table.h"
#include "bells/player.h"
#include "bells/switches.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"
#include "util/platform_files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    bool exited;  // ended through the process exit rather than by returning
    std::string err;
};

// Runs the driver with the program in a temporary folder that holds the given sound files.
class Driver : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        dir = fs::temp_directory_path() /
              ("pealwire-driver-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        for (const char* name : {"ding.wav", "Ding.WAV", "Tap.WAV", "Clack.WAV"}) add(name);
        fake::set_module_path((dir / "pealwire").string());
    }
    void TearDown() override {
        fs::remove_all(dir);
        fake::set_module_path("/opt/pealwire/bin/pealwire");
        fake::reset();
    }
    void add(const char* name) { std::ofstream((dir / name).string()).put('x'); }
    void remove(const char* name) { fs::remove(dir / name); }
    std::string path_of(const char* name) const { return (dir / name).string(); }

    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "pealwire");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Outcome outcome{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        try {
            outcome.status = pealwire_main(static_cast<int>(args.size()), argv.data());
        } catch (const fake::Exit& e) {
            outcome.status = e.status;
            outcome.exited = true;
        }
        outcome.err = ::testing::internal::GetCapturedStderr();
        outcome.out = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    fs::path dir;
};

// The groups rung, read back from the strike times at `tempo`: a strike interval within a
// group, a group gap between two; any other gap shows as "?", so a ring at another tempo does
// not read as its code.
std::string rung_code(Tempo tempo = normal_tempo) {
    const std::vector<fake::Strike>& s = fake::strikes();
    const long long within_us = tempo.strike_interval_ms * 1000LL;
    const long long between_us = group_gap_ms(tempo) * 1000LL;
    std::string code;
    int in_group = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        ++in_group;
        const long long gap = i + 1 < s.size() ? s[i + 1].time_us - s[i].time_us : 0;
        if (gap == within_us) continue;
        code += (code.empty() ? "" : " ") + std::to_string(in_group);
        if (gap != between_us && i + 1 < s.size()) code += " ?";
        in_group = 0;
    }
    return code;
}

std::string rung_file() {
    if (fake::strikes().empty()) return "";
    return fs::path(fake::strikes().front().path).filename().string();
}

TEST_F(Driver, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* code;  // groups rung
        const char* file;  // sound file struck, "" when nothing rings
        Tempo tempo;       // what the strikes are rung at
        const char* out;
        int status;
    } cases[] = {
        {{"1", "3", "1", "2"}, "1 3 1 2", "ding.wav", normal_tempo, "", 0},
        {{"1", "3", "1", "2", "/ECHO"}, "1 3 1 2", "ding.wav", normal_tempo, "1 3 1 2\n", 0},
        {{"2", "1", "/SARCASTIC"}, "2 1", "ding.wav", sarcastic_tempo, "", 0},
        {{"2", "/slower"}, "2", "ding.wav", sarcastic_tempo, "", 0},
        {{"2", "/SARC"}, "2", "ding.wav", sarcastic_tempo, "", 0},
        {{"2", "/SAR"}, "2", "ding.wav", normal_tempo, "", 0},
        {{"3", "/CLOSE"}, "7 5 5", "ding.wav", normal_tempo, "", 0},
        {{"/CLOSE", "3"}, "7 5 5", "ding.wav", normal_tempo, "", 0},
        {{"/open", "/tap"}, "5 5 5", "Tap.WAV", normal_tempo, "", 0},
        {{"-2"}, "3 1", "ding.wav", normal_tempo, "", 0},
        {{"-ECHO", "/9a"}, "1 2 2", "ding.wav", normal_tempo, "1 2 2\n", 0},
        {{"/9"}, "1 4", "ding.wav", normal_tempo, "", 0},
        {{"/TAP", "/CLACK", "2"}, "2", "Clack.WAV", normal_tempo, "", 0},
        {{"/CLACK", "2", "/ding"}, "2", "Ding.WAV", normal_tempo, "", 0},
        {{"/ECHO"}, "", "", normal_tempo, "", 0},
        {{"", "2"}, "2", "ding.wav", normal_tempo, "", 0},
        {{"", "2", "/ECHO"}, "2", "ding.wav", normal_tempo, " 2\n", 0},
        {{""}, "", "", normal_tempo, "", 0},
        {{"/bbisg"}, "1 4", "ding.wav", normal_tempo, "", 0},
        {{"/BBISH"}, "2 4", "ding.wav", normal_tempo, "", 0},
        {{"/XYZ", "2"}, "2", "ding.wav", normal_tempo, "", 0},
        {{"3-1-1"}, "3 1 1", "ding.wav", normal_tempo, "", 0},
        {{"/TEST", "/STOP"}, "7", "ding.wav", normal_tempo, "", 0},
        {{"/AttendBlock"}, "1 1", "ding.wav", normal_tempo, "", 0},
        {{"/RUNAWAYWD", "/slow"}, "2 5 5", "ding.wav", sarcastic_tempo, "", 0},
        {{"1", "2", "3", "4", "5"}, "1 2 3 4", "ding.wav", normal_tempo, "", 0},
        {{"1", "2", "3", "4", "5", "/ECHO"}, "1 2 3 4", "ding.wav", normal_tempo, "1 2 3 4 5\n", 0},
        {{"1", "2", "3", "4", "5", "6"},
         "",
         "",
         normal_tempo,
         "Too many parameters: : use PEALWIRE /? for help\n",
         1},
        {{"/CLOSE", "1", "2", "3", "4", "5", "6"},
         "",
         "",
         normal_tempo,
         "Too many parameters: : use PEALWIRE /? for help\n",
         1},
        {{"//h", "2"}, "2", "ding.wav", normal_tempo, "", 0},
        {{"/HELP", "2"}, "2", "ding.wav", normal_tempo, "", 0},
        {{"--HELP", "2"}, "2", "ding.wav", normal_tempo, "", 0},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        EXPECT_FALSE(o.exited) << line;
        EXPECT_EQ(o.out, c.out) << line;
        EXPECT_EQ(rung_code(c.tempo), c.code) << line;
        EXPECT_EQ(rung_file(), c.file) << line;
    }
}

// What is ignored is said on standard error, one line each, with the nearest switch when one
// is close; what is rung, printed and returned stays as it was.
TEST_F(Driver, SaysWhatItIgnores) {
    struct Case {
        std::vector<std::string> args;
        const char* code;  // groups rung
        const char* out;
        const char* err;
        Tempo tempo = normal_tempo;  // what the strikes are rung at
    } const cases[] = {
        {{"/CLSOE"}, "", "", "pealwire: /CLSOE is not a switch, ignored (did you mean /CLOSE?)\n"},
        {{"-clsoe", "2"},
         "2",
         "",
         "pealwire: -clsoe is not a switch, ignored (did you mean /CLOSE?)\n"},
        {{"/XYZ", "2"}, "2", "", "pealwire: /XYZ is not a switch, ignored\n"},
        {{"2", "/ECHO", "/ech"},
         "2",
         "2\n",
         "pealwire: /ech is not a switch, ignored (did you mean /ECHO?)\n"},
        {{"/TEZ"}, "", "", "pealwire: /TEZ is not a switch, ignored (did you mean /TES?)\n"},
        // Two edits away is near; three are not.
        {{"/DEVIQQS", "2"},
         "2",
         "",
         "pealwire: /DEVIQQS is not a switch, ignored (did you mean /DEVICES?)\n"},
        {{"/DEVQQQS", "2"}, "2", "", "pealwire: /DEVQQQS is not a switch, ignored\n"},
        {{"/9b", "2"}, "2", "", "pealwire: /9b is not a switch, ignored\n"},
        {{"/X", "2"}, "2", "", "pealwire: /X is not a switch, ignored\n"},
        {{"/HELP", "2"}, "2", "", "pealwire: /HELP is not a switch, ignored\n"},
        {{"--HELP", "2"},
         "2",
         "",
         "pealwire: --HELP is not a switch, ignored (did you mean --help?)\n"},
        {{"--hepl", "2"},
         "2",
         "",
         "pealwire: --hepl is not a switch, ignored (did you mean --help?)\n"},
        {{"//h", "2"}, "2", "", "pealwire: //h is not a switch, ignored\n"},
        {{"/WAW:x.wav", "2"},
         "2",
         "",
         "pealwire: /WAW:x.wav is not a switch, ignored (did you mean /WAV:?)\n"},
        {{"/sarcasm", "2"}, "2", "", "", sarcastic_tempo},  // the tempo, by its first five letters
        {{"abc"}, "", "", "pealwire: abc is not a number, ignored\n"},
        {{"abc", "2", "/ECHO"}, "2", "abc 2\n", "pealwire: abc is not a number, ignored\n"},
        {{"3,x", "1"}, "3 1", "", "pealwire: 3,x is not a number, ignored\n"},
        {{"3x"}, "3", "", ""},
        {{"", "2"}, "2", "", ""},
        {{"\x1b[A", "2"}, "2", "", "pealwire: \\033[A is not a number, ignored\n"},
        {{"1", "2", "3", "4", "5"},
         "1 2 3 4",
         "",
         "pealwire: 5 is past the fourth group, not rung\n"},
        {{"1-2-3-4-5-6"},
         "1 2 3 4",
         "",
         "pealwire: 5 is past the fourth group, not rung\n"
         "pealwire: 6 is past the fourth group, not rung\n"},
        {{"/CLOSE", "1", "2", "3", "4", "5"}, "7 5 5", "", ""},
        {{"1", "2", "3", "4"}, "1 2 3 4", "", ""},
        {{"/CLOSE", "/2", "-tap", "/SARC"}, "3 1", "", "", sarcastic_tempo},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, 0) << line;
        EXPECT_EQ(o.out, c.out) << line;
        EXPECT_EQ(o.err, c.err) << line;
        EXPECT_EQ(rung_code(c.tempo), c.code) << line;
    }
}

// A render with no code to ring (what was given ignored, or nothing given) writes no file, and
// says so; a code of no strikes renders its waits, as the render tests show.
TEST_F(Driver, ARenderOfNothingWritesNoFile) {
    const std::string out = path_of("out.wav");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } const cases[] = {
        {{"abc"},
         "pealwire: abc is not a number, ignored\n"
         "pealwire: nothing to ring, no WAV file written\n"},
        {{"", ""}, "pealwire: nothing to ring, no WAV file written\n"},
        {{}, "pealwire: nothing to ring, no WAV file written\n"},
        {{"/CLSOE"},
         "pealwire: /CLSOE is not a switch, ignored (did you mean /CLOSE?)\n"
         "pealwire: nothing to ring, no WAV file written\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("/WAV:" + out);
        Outcome o = run(args);
        EXPECT_EQ(o.status, 0) << c.err;
        EXPECT_EQ(o.out, "") << c.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_FALSE(fs::exists(out)) << c.err;
    }
}

// The devices are listed one a line; a device named is opened before anything rings, or the
// run ends with an error; without a name the service's default serves, opened at the first
// strike as ever.
TEST_F(Driver, ChoosesTheSoundDeviceByName) {
    Outcome o = run({"/DEVICES", "2"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Built-in Audio Analog Stereo\nUSB Speaker Analog Stereo\n");
    EXPECT_TRUE(fake::strikes().empty());

    fake::reset();
    fake::set_sound_devices({});
    o = run({"/devices"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: No audio driver\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* code;    // rung
        const char* opened;  // the device opened up front
        const char* err;
    } const cases[] = {
        {{"/DEVICE:usb", "2"}, 0, "2", "USB Speaker Analog Stereo", ""},
        {{"-device:BUILT-IN", "/CLOSE"}, 0, "7 5 5", "Built-in Audio Analog Stereo", ""},
        {{"/DEVICE:hdmi", "2"}, 2, "", "", "Error: No sound device is named like \"hdmi\"\n"},
        {{"/DEVICE:analog", "2"},
         2,
         "",
         "",
         "Error: \"analog\" names several sound devices: \"Built-in Audio Analog Stereo\", "
         "\"USB Speaker Analog Stereo\"\n"},
        {{"/DEVICE:", "2"}, 2, "", "", "Error: No device name given\n"},
        // Nothing to ring: no device is opened, nor looked for.
        {{"/DEVICE:hdmi"}, 0, "", "", ""},
        {{"/DEVICE:hdmi", "0"}, 0, "", "", ""},
        {{"2"}, 0, "2", "", ""},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        o = run(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        EXPECT_EQ(o.exited, c.status != 0) << line;
        EXPECT_EQ(o.out, "") << line;
        EXPECT_EQ(o.err, c.err) << line;
        EXPECT_EQ(rung_code(), c.code) << line;
        EXPECT_EQ(fake::opened_sound_device(), c.opened) << line;
    }
}

// The user's codes, from /CODES: or codes.tsv in the user's folder: rung by their switches and
// listed after the table's codes, under a comment; the list parses back.
TEST_F(Driver, RingsAndListsTheUsersCodes) {
    const std::string codes = path_of("my codes.tsv");
    std::ofstream(codes) << "# local\n/DMU\t3 1 3\tDiesel unit\n/close\t7 5 5 1\tClosing, here\n";
    struct Case {
        std::vector<std::string> args;
        const char* code;
    } const cases[] = {
        {{"/CODES:" + codes, "/DMU"}, "3 1 3"},
        {{"/dmu", "-codes:" + codes}, "3 1 3"},
        {{"/CODES:" + codes, "/CLOSE"}, "7 5 5 1"},
        {{"/CODES:" + codes, "/OPEN"}, "5 5 5"},
        {{"/CLOSE"}, "7 5 5"},
        {{"/DMU", "2"}, "2"},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, 0) << line;
        EXPECT_EQ(rung_code(), c.code) << line;
    }
    // The warning's nearest switch knows them too.
    Outcome o = run({"/CODES:" + codes, "/DMV"});
    EXPECT_EQ(o.err, "pealwire: /DMV is not a switch, ignored (did you mean /DMU?)\n");

    // In the user's folder; another file named instead of it.
    fake::set_user_folder(dir.string());
    std::ofstream(path_of("codes.tsv")) << "/PWAY\t3 4\tEngineer's train\n";
    fake::reset();
    run({"/PWAY"});
    EXPECT_EQ(rung_code(), "3 4");
    fake::reset();
    run({"/CODES:" + codes, "/PWAY", "/DMU"});
    EXPECT_EQ(rung_code(), "3 1 3");

    std::string table;
    for (int i = 0; i < code_switch_count; ++i) {
        const SwitchInfo& row = code_switches[i];
        if (std::string(row.name) == "/CLOSE") continue;
        table += std::string(row.name) + "\t" + row.code + "\t" + row.description + "\n";
    }
    fake::reset();
    o = run({"/CODES:" + codes, "/LIST"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, table + "# Your own codes, from " + codes +
                         "\n/DMU\t3 1 3\tDiesel unit\n/CLOSE\t7 5 5 1\tClosing, here\n");
    // Written back as a codes file, the list reads as the same codes.
    std::ofstream(path_of("codes.tsv")) << o.out;
    fake::reset();
    Outcome again = run({"/LIST"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, table + "# Your own codes, from " + path_of("codes.tsv") +
                             "\n/DMU\t3 1 3\tDiesel unit\n/CLOSE\t7 5 5 1\tClosing, here\n");
    fake::set_user_folder("");
}

// A codes file that cannot be read, or has a bad line, ends the run before anything rings,
// with the file and the line; a codes.tsv missing from the user's folder is no fault.
TEST_F(Driver, RefusesABadCodesFile) {
    const std::string codes = path_of("codes.tsv");
    std::string too_many;
    for (int i = 0; i <= user_code_limit; ++i) too_many += "/U" + std::to_string(i) + "\t3\tx\n";
    const std::string too_many_err = ", line " + std::to_string(user_code_limit + 1) +
                                     ": more than " + std::to_string(user_code_limit) +
                                     " codes, the most a codes file may hold\n";
    struct Case {
        const char* text;  // null: no file
        bool named;        // by /CODES:, else in the user's folder
        const char* err;   // after "Error: " and the path
    } const cases[] = {
        {"/DMU\t3 1 3\tDiesel unit\n/TAP\t3\tx\n", true,
         ", line 2: /TAP is the switch /TAP, which is no code\n"},
        {"# one\n\n/DMU\t313\n", false,
         ", line 3: expected switch, code and description separated by tabs, found 2 fields\n"},
        {"/DMU\t1 2 3 4 5\tx\n", false,
         ", line 1: \"1 2 3 4 5\" is not a code: 1 to 4 groups of 1 to 99 strikes\n"},
        {"/DMU\t3\tx\n/DMU\t4\ty\n", true, ", line 2: /DMU is given twice (first on line 1)\n"},
        {"/DMU\t3\tx\n/CLEAR\t4\t\xc2\x9b"
         "2J\n",
         true, ", line 2: a control character, U+009B, in the description\n"},
        {too_many.c_str(), false, too_many_err.c_str()},
        {nullptr, true, ": "},  // and the system's reason
        {nullptr, false, nullptr},
    };
    fake::set_user_folder(dir.string());
    for (const Case& c : cases) {
        fs::remove(codes);
        if (c.text != nullptr) std::ofstream(codes) << c.text;
        fake::reset();
        std::vector<std::string> args = {"2", "/CLOSE", "/ECHO"};
        if (c.named) args.push_back("/CODES:" + codes);
        const std::string label = c.text != nullptr ? c.text : "(none)";
        Outcome o = run(args);
        if (c.err == nullptr) {
            EXPECT_EQ(o.status, 0) << label;
            EXPECT_EQ(rung_code(), "7 5 5") << label;
            continue;
        }
        EXPECT_TRUE(o.exited) << label;
        EXPECT_EQ(o.status, 2) << label;
        EXPECT_EQ(o.out, "") << label;
        if (c.text == nullptr) {
            const std::string expected = "Error: Can't open codes file " + codes + c.err;
            EXPECT_EQ(o.err.rfind(expected, 0), 0u) << o.err;
            EXPECT_GT(o.err.size(), expected.size() + 1) << o.err;
            EXPECT_EQ(o.err.back(), '\n');
        } else {
            EXPECT_EQ(o.err, "Error: " + codes + c.err) << label;
        }
        EXPECT_TRUE(fake::strikes().empty()) << label;
    }
    // A folder is no codes file; no name is none either.
    fake::reset();
    Outcome o = run({"/CODES:" + dir.string(), "2"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Error: Codes file " + dir.string() + " is not a regular file\n");
    o = run({"/CODES:", "2"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Error: No codes file given\n");
    fake::set_user_folder("");
}

// The WAV file is never written onto a terminal.
TEST_F(Driver, ARenderToStandardOutputRefusesATerminal) {
    fake_console::reset(80, 25, true);
    Outcome o = run({"2", "/WAV:-", "/ECHO"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: Won't write a WAV file to a terminal: name a file, or pipe it\n");
    EXPECT_TRUE(fake::strikes().empty());
}

TEST_F(Driver, EveryMnemonicRingsItsCode) {
    const char* table[][2] = {
        {"/0", "2 3"},
        {"/1", "4"},
        {"/2", "3 1"},
        {"/3", "1 3 1"},
        {"/4", "3 1 1"},
        {"/5", "2 2 1"},
        {"/6", "5"},
        {"/7", "4 1"},
        {"/8", "3 2"},
        {"/9A", "1 2 2"},
        {"/9", "1 4"},
        {"/AHB", "8 4"},
        {"/ARRIVED", "2 1 3"},
        {"/APPROACH", "1 2 1"},
        {"/ASSIST", "2 2"},
        {"/ATTENTION", "1"},
        {"/ATTEND", "1 2"},
        {"/ATTENDBLOCK", "1 1"},
        {"/BLOCK", "3 2 5"},
        {"/BBOSH", "3 3"},
        {"/BBISG", "1 4"},
        {"/BBISH", "2 4"},
        {"/CANCEL", "3 5"},
        {"/CLEAR", "3 3 5"},
        {"/CLOSE", "7 5 5"},
        {"/CLOSESWITCH", "5 5 7"},
        {"/DANGER", "6"},
        {"/DRAWN", "3 2 3"},
        {"/DSD", "8 2"},
        {"/EBV", "1 1 3"},
        {"/EBVR", "2 3 1"},
        {"/HSD", "2 8"},
        {"/INCORRECT", "5 3"},
        {"/OFFICERS", "2 2 3"},
        {"/OPEN", "5 5 5"},
        {"/STAND", "3 3 4"},
        {"/TES", "2"},
        {"/TROLLEY", "2 1 2"},
        {"/TOS", "2 1"},
        {"/SHUNT", "1 5 5"},
        {"/LAMP", "9"},
        {"/LAMPREAR", "4 5"},
        {"/LONGTIME", "6 2"},
        {"/POLICE", "1 1 6"},
        {"/ROYAL", "4 4 4"},
        {"/RUNAWAYRD", "4 5 5"},
        {"/RUNAWAYWD", "2 5 5"},
        {"/STOP", "7"},
        {"/TEST", "16"},
        {"/WARN", "3 5 5"},
        {"/WITHDRAWN", "2 5"},
    };
    for (const auto& row : table) {
        fake::reset();
        Outcome o = run({row[0], "/ECHO"});
        EXPECT_EQ(o.out, std::string(row[1]) + "\n") << row[0];
        EXPECT_EQ(rung_code(), row[1]) << row[0];
    }
}

// The switch table that the man page, the completions and /LIST are made from rings what the
// driver rings.
TEST_F(Driver, EverySwitchOfTheListRingsItsCode) {
    std::vector<SwitchInfo> rows(code_switches, code_switches + code_switch_count);
    rows.insert(rows.end(), unlisted_code_switches,
                unlisted_code_switches + unlisted_code_switch_count);
    for (const SwitchInfo& row : rows) {
        fake::reset();
        Outcome o = run({row.name, "/ECHO"});
        EXPECT_EQ(o.out, std::string(row.code) + "\n") << row.name;
    }
}

TEST_F(Driver, ListPrintsEveryCodeSwitchAndEnds) {
    std::string expected;
    for (int i = 0; i < code_switch_count; ++i) {
        const SwitchInfo& row = code_switches[i];
        expected += std::string(row.name) + "\t" + row.code + "\t" + row.description + "\n";
    }
    for (const char* list : {"/LIST", "-list", "/List"}) {
        fake::reset();
        Outcome o = run({"2", list, "/CLOSE"});
        EXPECT_TRUE(o.exited) << list;
        EXPECT_EQ(o.status, 0) << list;
        EXPECT_EQ(o.out, expected) << list;
        EXPECT_TRUE(fake::strikes().empty()) << list;
    }
    // Only the whole word; and too many numbers before it are still an error.
    Outcome o = run({"/LISTS", "2"});
    EXPECT_EQ(rung_code(), "2");
    o = run({"1", "2", "3", "4", "5", "6", "/LIST"});
    EXPECT_EQ(o.status, 1);
}

// The usage names every switch of the table, each on a line of its own that begins with it,
// a code's with its code after it.
TEST_F(Driver, UsageNamesEverySwitchOfTheTable) {
    for (const char* spelling : {"--help", "-help"}) {
        fake::reset();
        Outcome o = run({"2", spelling, "/CLOSE"});
        EXPECT_TRUE(o.exited) << spelling;
        EXPECT_EQ(o.status, 0) << spelling;
        EXPECT_TRUE(fake::strikes().empty()) << spelling;
        for (int i = 0; i < switch_count; ++i) {
            const SwitchInfo& row = switch_table[i];
            std::string line = "\n  " + std::string(row.name) + " ";
            if (row.code[0] != '\0') {
                line += std::string(12 - std::strlen(row.name), ' ') + " " + row.code + " ";
            }
            EXPECT_NE(o.out.find(line), std::string::npos) << spelling << " " << row.name;
        }
        for (const char* part :
             {"Exit status:\n  0  ", "\n  1  ", "\n  2  ", "\n  pealwire 7 5 5 "}) {
            EXPECT_NE(o.out.find(part), std::string::npos) << spelling << " " << part;
        }
        // The sentences, wherever their lines break.
        std::string text = o.out;
        for (char& c : text) c = c == '\n' ? ' ' : c;
        for (const char* part : {"An unknown switch is ignored", "/? or -h shows the paged help"}) {
            EXPECT_NE(text.find(part), std::string::npos) << spelling << " " << part;
        }
        std::istringstream lines(o.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

// The usage lists the user's own codes with their names after the table's, and only when
// there are some; the table's own rows stay as they are.
TEST_F(Driver, UsageListsTheUsersCodes) {
    const std::string plain = run({"--help"}).out;
    EXPECT_EQ(plain.find("Your own codes"), std::string::npos);
    const std::string codes = path_of("my.tsv");
    std::ofstream(codes) << "/DMU\t3 1 3\tDiesel unit. Two cars\n/close\t7 5 5 1\tClosing, here\n";
    for (const bool named : {true, false}) {
        fake::reset();
        if (!named) {
            fake::set_user_folder(dir.string());
            fs::rename(codes, path_of("codes.tsv"));
        }
        const Outcome o = run(named ? std::vector<std::string>{"/CODES:" + codes, "--help"}
                                    : std::vector<std::string>{"--help"});
        EXPECT_EQ(o.status, 0) << named;
        const size_t at = o.out.find("\nYour own codes, in place of the table's of the same");
        ASSERT_NE(at, std::string::npos) << o.out;
        // Their switches, codes and summaries as the table's are shown, under the file they
        // came from.
        const std::string lines = (named ? codes : path_of("codes.tsv")) +
                                  ":\n  /DMU          3 1 3   Diesel unit\n"
                                  "  /CLOSE        7 5 5 1  Closing, here\n\nExit status:";
        EXPECT_NE(o.out.find(lines, at), std::string::npos) << o.out;
        // Everything before them is the usage without a codes file.
        EXPECT_EQ(o.out.substr(0, at), plain.substr(0, at)) << named;
        EXPECT_EQ(o.out.substr(o.out.find("\nExit status:")),
                  plain.substr(plain.find("\nExit status:")));
    }
    // The usage shows whatever the file holds: a bad one is said, and its codes left out.
    std::ofstream(path_of("codes.tsv")) << "/DMU\t3 1 3\tDiesel unit\n/DMU\t4\ty\n";
    fake::reset();
    const Outcome bad = run({"--help"});
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.out, plain);
    EXPECT_EQ(bad.err, "pealwire: " + path_of("codes.tsv") +
                           ", line 2: /DMU is given twice (first on line 1); your own codes are "
                           "left out\n");
    fake::set_user_folder("");
}

// Each mode of the trainer has its statuses in the usage: 0 as it ends, and the 2 that the mode
// gives when it is started without a keyboard.
TEST_F(Driver, UsageGivesTheStatusesOfEachTrainerMode) {
    // The words, wherever their lines break.
    std::string usage;
    for (const char c : run({"--help"}).out) {
        const char shown = c == '\n' ? ' ' : c;
        if (shown != ' ' || usage.empty() || usage.back() != ' ') usage += shown;
    }
    const size_t zero = usage.find("Exit status: 0 ");
    const size_t one = usage.find(". 1 ", zero);
    const size_t two = usage.find(". 2 ", one);
    const size_t end = usage.find("Examples:", two);
    ASSERT_NE(end, std::string::npos);
    const std::string ended = usage.substr(zero, one - zero);
    const std::string no_keyboard = usage.substr(two, end - two);
    const struct {
        const char* mode;
        const char* named;  // as the usage names it
    } modes[] = {{"/QUIZ", "the quiz"}, {"/TAPIN", "the tapper"}, {"/SHIFT", "the shift"}};
    for (const auto& m : modes) {
        fake::reset();
        fake_console::reset(80, 25);
        fake_keyboard::reset();
        fake_keyboard::set_interactive(false);
        EXPECT_EQ(run({m.mode}).status, 2) << m.mode;
        EXPECT_NE(ended.find(m.named), std::string::npos) << m.mode;
        EXPECT_NE(no_keyboard.find(m.named), std::string::npos) << m.mode;
    }
    fake_keyboard::reset();
}

TEST_F(Driver, VersionPrintsTheProgramsVersion) {
    Outcome o = run({"--version", "2"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string("pealwire ") + PEALWIRE_VERSION + "\n");
    EXPECT_TRUE(fake::strikes().empty());
    // Only as written: these are unknown switches, and the code rings.
    for (const char* unknown : {"--VERSION", "/-version", "-Version"}) {
        fake::reset();
        o = run({unknown, "2"});
        EXPECT_EQ(o.out, "") << unknown;
        EXPECT_EQ(rung_code(), "2") << unknown;
    }
}

TEST_F(Driver, DebugPrintsThePathAndThePlayerCalls) {
    Outcome o = run({"/DEBUG", "/TAP", "2", "/ECHO"});
    std::string tap = path_of("Tap.WAV");
    EXPECT_EQ(o.out, "DEBUG: Bell WAV file is [" + tap + "]\n2\nDEBUG: play_signal(\"" + tap +
                         "\",\"2\")\nDEBUG: play_bell(\"" + tap + "\",2,0,0,0)\n");
}

TEST_F(Driver, ARunTakesItsNominalTime) {
    run({"7", "5", "5"});
    // From the first strike: the player's sleeps, then 500 ms while the last strike sounds.
    EXPECT_EQ(fake::now_us() - fake::strikes().front().time_us,
              (17 * 260 + 3 * 375 + 100 + 500) * 1000LL);
}

TEST_F(Driver, WaitAndPauseComeBeforeTheFileCheck) {
    remove("ding.wav");
    remove("Ding.WAV");
    Outcome o = run({"/WAIT", "2"});
    EXPECT_EQ(o.out, "Error: Can't find audio file " + path_of("ding.wav") + "\n");
    EXPECT_EQ(fake::now_us(), 60 * 1000000LL);

    fake::reset();
    add("ding.wav");
    add("Ding.WAV");
    run({"/PAUSE", "/WAIT", "1"});
    ASSERT_EQ(fake::strikes().size(), 1u);
    EXPECT_EQ(fake::strikes()[0].time_us, 65 * 1000000LL);
}

TEST_F(Driver, AMissingSoundFileFailsWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> missing;  // the first is the name looked for
    } cases[] = {
        {{"2"}, {"ding.wav", "Ding.WAV"}},
        {{"/ECHO"}, {"ding.wav", "Ding.WAV"}},  // checked even when nothing would ring
        {{"/CLACK", "/CLOSE"}, {"Clack.WAV"}},
        {{"/DING", "1"}, {"Ding.WAV", "ding.wav"}},
    };
    for (const Case& c : cases) {
        fake::reset();
        for (const char* name : c.missing) remove(name);
        Outcome o = run(c.args);
        EXPECT_TRUE(o.exited);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "Error: Can't find audio file " + path_of(c.missing[0]) + "\n");
        EXPECT_TRUE(fake::strikes().empty());
        for (const char* name : c.missing) add(name);
    }
}

TEST_F(Driver, TooManyParametersIsReportedBeforeTheFileCheck) {
    remove("ding.wav");
    Outcome o = run({"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Too many parameters: : use PEALWIRE /? for help\n");
}

// Never the current folder's sound, which anyone may have put there.
TEST_F(Driver, UnknownOwnPathIsAnError) {
    fake::set_module_path("");
    fs::path here = fs::current_path();
    fs::current_path(dir);
    Outcome o = run({"/DEBUG", "1"});
    fs::current_path(here);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: The program's own path is unknown\n");
    EXPECT_TRUE(fake::strikes().empty());
}

TEST_F(Driver, ASoundPathThatDoesNotFitIsAnError) {
    // A folder name long enough that folder plus file name passes the platform's limit.
    fake::set_module_path("/" + std::string(static_cast<size_t>(path_limit()) - 10, 'd') +
                          "/pealwire");
    Outcome o = run({"2"});
    EXPECT_TRUE(o.exited);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out.rfind("Error: ", 0), 0u) << o.out;

    // A program path longer than the buffer is refused, not cut.
    fake::set_module_path("/" + std::string(static_cast<size_t>(path_limit()) + 5, 'd'));
    o = run({"2"});
    EXPECT_TRUE(o.exited);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out.rfind("Error: ", 0), 0u) << o.out;
    EXPECT_TRUE(fake::strikes().empty());
}

}  // namespace

namespace {

// A shift's number of trains is a count of 1 to 20; anything else ends the run at once, before
// any keyboard or sound is looked for.
TEST_F(Driver, TrainsOfAShiftAreACountOneToTwenty) {
    const struct {
        const char* arg;
        bool taken;
    } cases[] = {
        {"/TRAINS:1", true},   {"/trains:20", true},  {"-TRAINS:3", true},
        {"/TRAINS:0", false},  {"/TRAINS:21", false}, {"/TRAINS:", false},
        {"/TRAINS:2x", false}, {"/TRAINS:-1", false}, {"/TRAINS:007", false},
    };
    const std::string error = "Error: /TRAINS: needs a number of trains from 1 to 20\n";
    for (const auto& c : cases) {
        fake_console::reset(80, 25);
        fake_keyboard::set_interactive(false);
        const Outcome outcome = run({"/SHIFT", c.arg});
        EXPECT_EQ(outcome.status, 2) << c.arg;
        EXPECT_EQ(outcome.err, c.taken ? "" : error) << c.arg;
        // A count taken goes on to the shift, which finds no keyboard here.
        EXPECT_EQ(fake_console::row_trimmed(1) ==
                      "Error: /SHIFT needs a keyboard: standard input is not a terminal",
                  c.taken)
            << c.arg;
    }
}

}  // namespace
