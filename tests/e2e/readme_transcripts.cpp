// The README's transcripts, run: every fenced block with a `$ pealwire ...` line is a session at
// a shell, each `$ ` line a command and the lines under it what the command writes. Each command
// runs through bash against the built program, standard error merged into standard output as a
// terminal shows them, and must write exactly those lines. The README is read when the test runs,
// so a transcript edited later is held to the program too.
//
// Blocks and their commands, as the README has them now:
// - what the program ignores (`/CLSOE`, `abc 1-2-3-4-5`): run as written; the second rings
//   "1 2 3", about 4 s on SDL's dummy driver, which is silent and needs no device.
// Any command that waits (/WAIT, /PAUSE), takes the keyboard (/QUIZ, /TAPIN, /SHIFT) or reaches
// a broker (/BOX:, /TO:) is not run: a transcript of one cannot be replayed here, and the test
// says which it left out. A command that runs past the limit below fails.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

struct Command {
    int line = 0;  // of the README, for the failure message
    std::string text;
    std::string expected;
};

struct Transcript {
    int line = 0;  // the block's opening fence
    std::vector<Command> commands;
};

bool is_transcript(const std::vector<std::string>& block) {
    for (const std::string& line : block) {
        if (line.rfind("$ pealwire", 0) == 0) return true;
    }
    return false;
}

// Every transcript in `path`. A transcript line before its first command is a fault of the
// README, reported as a command with no text.
std::vector<Transcript> read_transcripts(const std::string& path) {
    std::ifstream in(path);
    std::vector<Transcript> found;
    std::vector<std::string> block;
    int line_number = 0;
    int fence = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("```", 0) != 0) {
            if (fence > 0) block.push_back(line);
            continue;
        }
        if (fence == 0) {
            fence = line_number;
            block.clear();
            continue;
        }
        if (is_transcript(block)) {
            Transcript transcript;
            transcript.line = fence;
            for (size_t i = 0; i < block.size(); ++i) {
                const std::string& text = block[i];
                const int at = fence + 1 + static_cast<int>(i);
                if (text.rfind("$ ", 0) == 0) {
                    transcript.commands.push_back({at, text.substr(2), ""});
                } else if (transcript.commands.empty()) {
                    transcript.commands.push_back({at, "", text + "\n"});
                } else {
                    transcript.commands.back().expected += text + "\n";
                }
            }
            found.push_back(transcript);
        }
        fence = 0;
    }
    return found;
}

// Why a command is not run, or "" when it is.
std::string not_run_because(const std::string& command) {
    static const std::regex waits(R"((^|[\s'"])[/-](WAIT|PAUSE)\b)", std::regex::icase);
    static const std::regex keyboard(R"((^|[\s'"])[/-](QUIZ|TAPIN|SHIFT)\b)", std::regex::icase);
    static const std::regex broker(R"((^|[\s'"])[/-](BOX|TO):)", std::regex::icase);
    if (std::regex_search(command, waits)) return "it waits";
    if (std::regex_search(command, keyboard)) return "it takes the keyboard";
    if (std::regex_search(command, broker)) return "it needs a broker";
    return "";
}

// A command rings a code at most; this is far past the longest a transcript should hold.
const int run_limit_ms = 60000;

TEST(ReadmeTranscripts, EveryCommandWritesWhatTheReadmeShows) {
    const std::vector<Transcript> transcripts = read_transcripts(PEALWIRE_README);
    // A README the test cannot read, or whose blocks it no longer finds, must not pass unseen.
    ASSERT_FALSE(transcripts.empty()) << "no transcript found in " << PEALWIRE_README;
    ring::TempDir home;
    for (const Transcript& transcript : transcripts) {
        for (const Command& command : transcript.commands) {
            SCOPED_TRACE("README.md line " + std::to_string(command.line) + ": $ " + command.text);
            ASSERT_FALSE(command.text.empty())
                << "README.md line " << command.line << ": output before any command";
            const std::string reason = not_run_because(command.text);
            if (!reason.empty()) {
                std::cout << "README.md line " << command.line << ": not run, " << reason << ": $ "
                          << command.text << "\n";
                continue;
            }
            ring::Launch launch;
            launch.program = PEALWIRE_BASH;
            // `pealwire` is the built program, run in the shell's place so that the limit below
            // ends the program itself; the command runs in a scratch folder, so that whatever it
            // writes stays there.
            launch.args = {"-c",
                           "program=$1; cd \"$2\" || exit 99; "
                           "pealwire() { exec \"$program\" \"$@\"; }; exec 2>&1; eval \"$3\"",
                           "bash",
                           PEALWIRE_PROGRAM,
                           home.path(),
                           command.text};
            // No user's codes file, progress or sound device reaches the run.
            launch.set_env = {"SDL_AUDIODRIVER=dummy", "HOME=" + home.path(),
                              "XDG_DATA_HOME=" + home.path() + "/data",
                              "XDG_STATE_HOME=" + home.path() + "/state"};
            launch.unset_env = {"AUDIODEV", "PEALWIRE_BROKER", "NO_COLOR"};
            launch.end_at_ms = run_limit_ms;
            launch.end_signal = 9;
            const ring::Run run = ring::run(launch);
            EXPECT_GE(run.status, 0) << "still running after " << run_limit_ms << " ms";
            // In the diff, "-" lines are the README's and "+" lines the program's.
            EXPECT_EQ(command.expected, run.out + run.err);
        }
    }
}

}  // namespace
