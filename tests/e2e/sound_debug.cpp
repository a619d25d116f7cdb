// What /DEBUG says on standard error about the sound: the device that opened, or why none did,
// and a sound file that could not be decoded; after the specified lines on standard output,
// which stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

const std::string program = PEALWIRE_PROGRAM;
const std::string bell = std::filesystem::path(program).parent_path().string() + "/ding.wav";

// The specified lines of "/DEBUG 2" with `path` as the bell.
std::string specified_lines(const std::string& path) {
    return "DEBUG: Bell WAV file is [" + path + "]\nDEBUG: play_signal(\"" + path +
           "\",\"2\")\nDEBUG: play_bell(\"" + path + "\",2,0,0,0)\n";
}

// Runs "/DEBUG 2" with standard error joined to standard output, so their order shows.
ring::Run ring_joined(const std::string& copy, std::vector<std::string> env) {
    ring::Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "exec \"$0\" /DEBUG 2 2>&1", copy};
    launch.set_env = std::move(env);
    return ring::run(launch);
}

TEST(DebugSound, SaysWhichDeviceOpenedOrWhyNoneDid) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* said;  // the line on standard error, as a pattern
    } const cases[] = {
        {"Dummy",
         {"SDL_AUDIODRIVER=dummy"},
         "DEBUG: SDL 2\\.[0-9]+\\.[0-9]+ audio driver dummy opened the (default device|device "
         "\".*\"), 48000 Hz, 2 channels, 32-bit float, buffer 240 frames \\(5\\.0 ms\\)\n"},
        {"NoSuchDriver",
         {"SDL_AUDIODRIVER=pealwire-none"},
         "DEBUG: SDL 2\\.[0-9]+\\.[0-9]+ started no audio driver, the ring is silent: .+\n"},
        {"NoSuchDevice",
         {"SDL_AUDIODRIVER=alsa", "AUDIODEV=pealwire-no-such-device"},
         "DEBUG: SDL 2\\.[0-9]+\\.[0-9]+ (audio driver alsa opened no device|started no audio "
         "driver), the ring is silent: .+\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring::Run run = ring_joined(program, c.env);
        EXPECT_EQ(run.status, 0);
        const std::string lines = specified_lines(bell);
        ASSERT_EQ(run.out.substr(0, lines.size()), lines);
        EXPECT_TRUE(std::regex_match(run.out.substr(lines.size()), std::regex(c.said)))
            << run.out.substr(lines.size());
    }
}

TEST(DebugSound, NamesAFileThatCannotBeDecoded) {
    ring::TempDir dir;
    const std::string copy = dir.path() + "/pealwire";
    std::filesystem::copy_file(program, copy);
    std::ofstream(dir.path() + "/ding.wav") << "not a sound at all\n";
    ring::Run run = ring_joined(copy, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(run.status, 0);
    const std::string lines = specified_lines(dir.path() + "/ding.wav");
    ASSERT_EQ(run.out.substr(0, lines.size()), lines);
    const std::string said = run.out.substr(lines.size());
    EXPECT_TRUE(std::regex_match(said, std::regex("DEBUG: SDL .* opened .*\nDEBUG: Can't decode "
                                                  "sound file " +
                                                  dir.path() + "/ding.wav: .+\n")))
        << said;
}

// A machine without SDL, made in a mount namespace of its own where the library is an empty
// file; skipped where no such namespace may be made (it needs root).
TEST(DebugSound, SaysWhenSdlIsMissing) {
    const std::string script =
        "lib=$(ldconfig -p | awk '/libSDL2-2.0.so.0 /{print $NF; exit}')\n"
        "[ -n \"$lib\" ] || exit 77\n"
        "unshare -m true 2>/dev/null || exit 77\n"
        "exec unshare -m sh -c 'mount --bind /dev/null \"$1\" && exec \"$2\" /DEBUG 2 2>&1' _ "
        "\"$lib\" \"$0\"\n";
    ring::Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", script, program};
    launch.set_env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    ring::Run run = ring::run(launch);
    if (run.status == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.status, 0);
    const std::string lines = specified_lines(bell);
    ASSERT_EQ(run.out.substr(0, lines.size()), lines) << run.out;
    EXPECT_TRUE(std::regex_match(run.out.substr(lines.size()),
                                 std::regex("DEBUG: SDL not found, the ring is silent: "
                                            ".*libSDL2-2\\.0\\.so\\.0.*\n")))
        << run.out.substr(lines.size());
}

// Without /DEBUG a silent ring says nothing, whatever the reason.
TEST(DebugSound, WithoutDebugNothingIsSaid) {
    ring::Launch launch;
    launch.program = program;
    launch.args = {"2"};
    launch.set_env = {"SDL_AUDIODRIVER=pealwire-none"};
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

}  // namespace
