// The command line, from arguments to what is rung and printed, over the fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "bells/player.h"
#include "bells/switches.h"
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

// The groups rung, read back from the strike times: a longer gap than the strike interval
// starts a new group.
std::string rung_code() {
    const std::vector<fake::Strike>& s = fake::strikes();
    std::string code;
    int in_group = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        ++in_group;
        bool last =
            i + 1 == s.size() || s[i + 1].time_us - s[i].time_us > strike_interval_ms * 1000;
        if (last) {
            code += (code.empty() ? "" : " ") + std::to_string(in_group);
            in_group = 0;
        }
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
        int interval_ms;
        const char* out;
        int status;
    } cases[] = {
        {{"1", "3", "1", "2"}, "1 3 1 2", "ding.wav", 260, "", 0},
        {{"1", "3", "1", "2", "/ECHO"}, "1 3 1 2", "ding.wav", 260, "1 3 1 2\n", 0},
        {{"2", "1", "/SARCASTIC"}, "2 1", "ding.wav", 460, "", 0},
        {{"2", "/slower"}, "2", "ding.wav", 460, "", 0},
        {{"2", "/SARC"}, "2", "ding.wav", 460, "", 0},
        {{"2", "/SAR"}, "2", "ding.wav", 260, "", 0},
        {{"3", "/CLOSE"}, "7 5 5", "ding.wav", 260, "", 0},
        {{"/CLOSE", "3"}, "7 5 5", "ding.wav", 260, "", 0},
        {{"/open", "/tap"}, "5 5 5", "Tap.WAV", 260, "", 0},
        {{"-2"}, "3 1", "ding.wav", 260, "", 0},
        {{"-ECHO", "/9a"}, "1 2 2", "ding.wav", 260, "1 2 2\n", 0},
        {{"/9"}, "1 4", "ding.wav", 260, "", 0},
        {{"/TAP", "/CLACK", "2"}, "2", "Clack.WAV", 260, "", 0},
        {{"/CLACK", "2", "/ding"}, "2", "Ding.WAV", 260, "", 0},
        {{"/ECHO"}, "", "", 260, "", 0},
        {{"", "2"}, "2", "ding.wav", 260, "", 0},
        {{"", "2", "/ECHO"}, "2", "ding.wav", 260, " 2\n", 0},
        {{""}, "", "", 260, "", 0},
        {{"/bbisg"}, "1 4", "ding.wav", 260, "", 0},
        {{"/BBISH"}, "2 4", "ding.wav", 260, "", 0},
        {{"/XYZ", "2"}, "2", "ding.wav", 260, "", 0},
        {{"3-1-1"}, "3 1 1", "ding.wav", 260, "", 0},
        {{"/TEST", "/STOP"}, "7", "ding.wav", 260, "", 0},
        {{"/AttendBlock"}, "1 1", "ding.wav", 260, "", 0},
        {{"/RUNAWAYWD", "/slow"}, "2 5 5", "ding.wav", 460, "", 0},
        {{"1", "2", "3", "4", "5"}, "1 2 3 4", "ding.wav", 260, "", 0},
        {{"1", "2", "3", "4", "5", "/ECHO"}, "1 2 3 4", "ding.wav", 260, "1 2 3 4 5\n", 0},
        {{"1", "2", "3", "4", "5", "6"},
         "",
         "",
         260,
         "Too many parameters: : use PEALWIRE /? for help\n",
         1},
        {{"/CLOSE", "1", "2", "3", "4", "5", "6"},
         "",
         "",
         260,
         "Too many parameters: : use PEALWIRE /? for help\n",
         1},
        {{"//h", "2"}, "2", "ding.wav", 260, "", 0},
        {{"/HELP", "2"}, "2", "ding.wav", 260, "", 0},
        {{"--HELP", "2"}, "2", "ding.wav", 260, "", 0},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        EXPECT_FALSE(o.exited) << line;
        EXPECT_EQ(o.out, c.out) << line;
        EXPECT_EQ(rung_code(), c.code) << line;
        EXPECT_EQ(rung_file(), c.file) << line;
        EXPECT_EQ(strike_interval_ms, c.interval_ms) << line;
    }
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
