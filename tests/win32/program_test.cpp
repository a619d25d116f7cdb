// The Windows program end to end, run as a child process: output, exit status and timing. A
// stand-in winmm.dll beside a copy of the program records the strikes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/help.h"
#include "tests/win32/child_process.h"

namespace {

const std::string program = own_folder() + "\\pealwire.exe";

// The program's own sleeps for one ring: strikes and group pauses, then 100 ms, then 500 ms.
long long nominal_ms(int strikes, int groups) {
    return strikes * 260LL + groups * 375LL + 600;
}

// A wide window over the nominal time: sleeps never end early, and a loaded machine and Wine's
// process start-up add at most this much.
const long long slack_ms = 2500;

struct Strike {
    long long time_us;
    unsigned long flags;
    std::string module;
    std::string path;
};

std::vector<Strike> read_strikes(const std::string& log) {
    std::vector<Strike> strikes;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Strike s;
        fields >> s.time_us >> s.flags >> s.module;
        std::getline(fields >> std::ws, s.path);
        strikes.push_back(s);
    }
    return strikes;
}

// A copy of the program with the stand-in winmm.dll and the bell beside it.
class FakeWinmm : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.copy_in(program, "pealwire.exe"));
        ASSERT_TRUE(folder_.copy_in(own_folder() + "\\fake_winmm\\winmm.dll", "winmm.dll"));
        ASSERT_TRUE(folder_.copy_in(own_folder() + "\\ding.wav", "ding.wav"));
    }
    // Windows takes the winmm.dll beside the program; Wine does so only when the tests run
    // with WINEDLLOVERRIDES asking for native winmm first (which it reads at start-up only).
    ChildRun run(const std::vector<std::string>& args) {
        ScopedEnv log("PEALWIRE_FAKE_WINMM_LOG", log_path());
        return run_child(folder_.path() + "\\pealwire.exe", args);
    }
    std::string log_path() const { return folder_.path() + "\\strikes.log"; }
    TempFolder folder_;
};

}  // namespace

TEST(ProgramWin32, EchoesTheCodeAndRingsItInTime) {
    ChildRun run = run_child(program, {"/ECHO", "2", "1"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.output, "2 1\r\n");
    EXPECT_GE(run.wall_ms, nominal_ms(3, 2));
    EXPECT_LT(run.wall_ms, nominal_ms(3, 2) + slack_ms);
}

TEST(ProgramWin32, EchoWithoutCodeRingsNothing) {
    ChildRun run = run_child(program, {"/ECHO"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.output, "");
    EXPECT_LT(run.wall_ms, 500 + slack_ms);
}

TEST(ProgramWin32, TooManyParameters) {
    ChildRun run = run_child(program, {"1", "2", "3", "4", "5", "6"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.output, "Too many parameters: : use PEALWIRE /? for help\r\n");
}

TEST(ProgramWin32, MissingSoundFileIsAnError) {
    TempFolder folder;
    ASSERT_TRUE(folder.copy_in(program, "pealwire.exe"));
    ChildRun run = run_child(folder.path() + "\\pealwire.exe", {"/TAP", "1"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 2u);
    EXPECT_EQ(run.output, "Error: Can't find audio file " + folder.path() + "\\Tap.WAV\r\n");
}

// The link switches where mosquitto.dll cannot be had: an error that says what to install.
TEST(ProgramWin32, LinkSwitchesNameTheClientLibraryToInstall) {
    const std::string not_installed =
        "Error: the MQTT client library (mosquitto.dll) is not installed: install Eclipse "
        "Mosquitto for Windows (mosquitto.org), or put its mosquitto.dll with the DLLs beside it "
        "next to pealwire.exe or in a folder on PATH\r\n";
    const std::vector<std::vector<std::string>> link_runs = {{"/TO:Exeter", "3", "1", "1"},
                                                             {"/BOX:Exeter"}};
    for (const auto& args : link_runs) {
        ChildRun run = run_child(program, args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, 2u) << args[0];
        EXPECT_EQ(run.output, not_installed) << args[0];
    }
}

// A mosquitto.dll beside the program that cannot serve: the error says why.
TEST(ProgramWin32, LinkSwitchesSayWhyTheClientLibraryCannotServe) {
    const std::vector<std::string> args = {"/TO:Exeter", "3", "1", "1"};
    {
        // A DLL, but not the client library: the first function it lacks is named.
        TempFolder folder;
        ASSERT_TRUE(folder.copy_in(program, "pealwire.exe"));
        ASSERT_TRUE(folder.copy_in(own_folder() + "\\fake_winmm\\winmm.dll", "mosquitto.dll"));
        ChildRun run = run_child(folder.path() + "\\pealwire.exe", args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, 2u);
        EXPECT_EQ(run.output,
                  "Error: mosquitto.dll lacks mosquitto_lib_init: MQTT 5 needs Eclipse Mosquitto "
                  "2.0 or later for Windows\r\n");
    }
    {
        // No library at all: the file named, with the system's reason.
        TempFolder folder;
        ASSERT_TRUE(folder.copy_in(program, "pealwire.exe"));
        std::ofstream(folder.path() + "\\mosquitto.dll") << "not a library\n";
        ChildRun run = run_child(folder.path() + "\\pealwire.exe", args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, 2u);
        const std::string head =
            "Error: " + folder.path() + "\\mosquitto.dll could not be loaded (";
        const std::string tail =
            "): it must be a 64-bit mosquitto.dll with the DLLs it needs beside it\r\n";
        EXPECT_EQ(run.output.compare(0, head.size(), head), 0) << run.output;
        ASSERT_GT(run.output.size(), head.size() + tail.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
    }
}

TEST(ProgramWin32, HelpIntoAPipeIsWrittenOncePlainly) {
    if (help_line_count < 92) GTEST_SKIP() << "the help page is not built yet";
    for (const char* help : {"/?", "/h", "//HELP"}) {
        ChildRun run = run_child(program, {help});
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, 0u) << help;
        size_t lines = 0;
        for (char ch : run.output) lines += ch == '\n' ? 1 : 0;
        EXPECT_EQ(lines, 92u) << help;
        EXPECT_EQ(run.output.find("-- More"), std::string::npos) << help;
        EXPECT_EQ(run.output.find("-- End"), std::string::npos) << help;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << help;
        // The closing notice's square stays the code page's byte.
        EXPECT_NE(run.output.find("\r\n \xFE "), std::string::npos) << help;
    }
}

TEST_F(FakeWinmm, EveryStrikeIsOneAsyncPlaySoundOfTheFileBesideTheProgram) {
    ChildRun result = run({"2", "1"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.status, 0u);
    std::vector<Strike> strikes = read_strikes(log_path());
    ASSERT_EQ(strikes.size(), 3u);
    for (const Strike& s : strikes) {
        EXPECT_EQ(s.flags, 3u);  // SND_ASYNC | SND_NODEFAULT and nothing else
        EXPECT_EQ(std::stoull(s.module, nullptr, 16), 0u);
        EXPECT_EQ(s.path, folder_.path() + "\\ding.wav");
    }
}

TEST_F(FakeWinmm, StrikesKeepTheirScheduleWithoutDrift) {
    ChildRun result = run({"/CLOSE"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.status, 0u);
    std::vector<Strike> strikes = read_strikes(log_path());
    ASSERT_EQ(strikes.size(), 17u);
    // 7 5 5: each strike 260 ms after the one before, 635 ms after the last of a group.
    long long due_ms = 0;
    for (size_t i = 0; i < strikes.size(); ++i) {
        if (i > 0) due_ms += (i == 7 || i == 12) ? 635 : 260;
        long long at_ms = (strikes[i].time_us - strikes[0].time_us) / 1000;
        // Deadlines are absolute: lateness never adds up along the ring.
        EXPECT_GE(at_ms, due_ms - 1) << "strike " << i;
        EXPECT_LT(at_ms, due_ms + 250) << "strike " << i;
    }
}

// "2" at 48 kHz, 16-bit mono: 1495 ms is 71 760 frames after a 44-byte header.
const size_t two_strikes_wav_bytes = 44 + 71760 * 2;

TEST_F(FakeWinmm, RenderWritesTheFileWithoutPlaying) {
    const std::string target = folder_.path() + "\\out.wav";
    folder_.write("out.wav", "replaced");
    ChildRun run = this->run({"2", "/WAV:" + target});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.output, "");
    EXPECT_LT(run.wall_ms, slack_ms);
    std::ifstream in(target, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), two_strikes_wav_bytes);
    EXPECT_TRUE(read_strikes(log_path()).empty());
}

TEST_F(FakeWinmm, RenderToStandardOutputIsBinary) {
    ChildRun run = this->run({"2", "/WAV:-"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 0u);
    // Text mode would have put a carriage return before every line feed byte.
    EXPECT_EQ(run.output.size(), two_strikes_wav_bytes);
    EXPECT_EQ(run.output.substr(0, 4), "RIFF");
}

// A folder is refused before anything is mixed; a device (NUL) is written into, never replaced;
// nothing is left in the folder either way.
TEST_F(FakeWinmm, RenderRefusesAFolderAndWritesIntoADevice) {
    const auto files = [this] {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder_.path() + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    };
    const std::vector<std::string> before = files();
    const struct {
        std::string target;
        unsigned status;
        std::string output;
    } cases[] = {
        {folder_.path(), 2, "Error: Can't write WAV file " + folder_.path() + " (Is a directory)"},
        {folder_.path() + "\\", 2,
         "Error: Can't write WAV file " + folder_.path() + "\\ (Is a directory)"},
        {"NUL", 0, ""},
    };
    for (const auto& c : cases) {
        ChildRun run = this->run({"2", "/WAV:" + c.target});
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, c.status) << c.target;
        EXPECT_EQ(run.output.compare(0, c.output.size(), c.output), 0) << run.output;
        EXPECT_EQ(files(), before) << c.target;
    }
}

// Users' folders are named in every script. Through the UTF-8 code page of the program's
// manifest, the sound beside it is found and played, and a missing one named, whatever the
// system code page holds.
TEST(ProgramWin32, RunsFromAFolderNamedOutsideTheCodePage) {
    for (const wchar_t* name : foreign_folder_names) {
        TempFolder base;
        const std::wstring folder = base.make_folder(name);
        ASSERT_FALSE(folder.empty());
        for (const char* file : {"pealwire.exe", "fake_winmm\\winmm.dll", "ding.wav"}) {
            const std::string source = own_folder() + "\\" + file;
            const std::string target = std::string(file).substr(std::string(file).rfind('\\') + 1);
            ASSERT_TRUE(
                CopyFileW(wide(source).c_str(), (folder + L"\\" + wide(target)).c_str(), FALSE));
        }
        const std::string log = base.path() + "\\strikes.log";
        ScopedEnv log_env("PEALWIRE_FAKE_WINMM_LOG", log);
        const std::string where = utf8(folder);

        ChildRun ring = run_child(folder + L"\\pealwire.exe", {"/ECHO", "2"});
        ASSERT_TRUE(ring.started) << where;
        EXPECT_EQ(ring.status, 0u) << where;
        EXPECT_EQ(ring.output, "2\r\n") << where;
        std::vector<Strike> strikes = read_strikes(log);
        ASSERT_EQ(strikes.size(), 2u) << where;
        for (const Strike& s : strikes) EXPECT_EQ(s.path, where + "\\ding.wav");

        ChildRun missing = run_child(folder + L"\\pealwire.exe", {"/TAP", "1"});
        ASSERT_TRUE(missing.started) << where;
        EXPECT_EQ(missing.status, 2u) << where;
        EXPECT_EQ(missing.output, "Error: Can't find audio file " + where + "\\Tap.WAV\r\n");
    }
}

// Without the multimedia library the program still starts, and rings silently with its timing.
// Wine reads which libraries it hides when a process tree starts, so this runs as a test of its
// own with winmm.dll hidden from the start (every Windows has the library).
TEST(ProgramWin32WithoutWinmm, StartsAndKeepsTime) {
    if (ScopedEnv::get("PEALWIRE_TEST_WINMM_HIDDEN") != "1") {
        GTEST_SKIP() << "runs with winmm.dll hidden, as win32_without_winmm";
    }
    ChildRun run = run_child(program, {"/DEBUG", "/ECHO", "2", "1"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 0u);
    EXPECT_NE(run.output.find("DEBUG: Can't load winmm.dll"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\n2 1\r\n"), std::string::npos) << run.output;
    EXPECT_GE(run.wall_ms, nominal_ms(3, 2));
    EXPECT_LT(run.wall_ms, nominal_ms(3, 2) + slack_ms);
}
