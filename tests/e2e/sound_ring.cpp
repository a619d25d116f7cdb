// The sound service seen from outside: the rhythm of the audio the real program plays, and a
// silent ring with its timing intact, printing nothing, when the sound cannot play.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"
#include "tests/support/wav_corpus.h"

namespace {

const std::string program = PEALWIRE_PROGRAM;

// Wide enough for a loaded machine's late wake-ups, narrow enough to catch a lost, doubled or
// misplaced pause. Precision to the millisecond is for the benchmark to show.
const double gap_tolerance_ms = 25;
// The whole run: the sanitizer build starts slowly on a loaded machine (up to 1 s late seen
// with the load at 8 on two cores), while a file that holds the ring up costs seconds.
const double wall_tolerance_ms = 1500;
// "2" rings two strikes: 260 + 260 + 5 x 75 + 100 ms of sleeping, then 500 ms before exit.
const double two_strikes_wall_ms = 1495;
// The program's own peak whatever its file claims, measured at 9.0-9.7 MB (40-41.4 MB with the
// sanitizers) over this file's silent rings; a 10 KB file that claimed 3 Hz once took 1.9 GB.
const long max_peak_kb = ring::peak_bound_kb(24 * 1024, 96 * 1024);

double gap_ms(const std::vector<long>& onsets, size_t i) {
    return static_cast<double>(onsets[i] - onsets[i - 1]) * 1000.0 / ring::rate;
}

struct RhythmCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> groups;
    int interval_ms;
    int gap_unit_ms;
};

void PrintTo(const RhythmCase& code, std::ostream* out) {
    *out << code.name;
}

class Rhythm : public testing::TestWithParam<RhythmCase> {};

TEST_P(Rhythm, GapsBetweenStrikesFollowTheCode) {
    const RhythmCase& code = GetParam();
    ring::Launch launch;
    launch.program = program;
    launch.args = code.args;
    launch.capture = true;
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    std::vector<long> onsets = ring::find_onsets(run.audio);
    std::vector<double> nominal =
        ring::nominal_starts(code.groups, code.interval_ms, code.gap_unit_ms);
    ASSERT_EQ(onsets.size(), nominal.size());
    for (size_t i = 1; i < onsets.size(); ++i) {
        EXPECT_NEAR(gap_ms(onsets, i), nominal[i] - nominal[i - 1], gap_tolerance_ms)
            << "gap before strike " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, Rhythm,
                         testing::Values(
                             // 17 strikes: 260 ms within a group, 635 ms between groups.
                             RhythmCase{"Close", {"7", "5", "5"}, {7, 5, 5}, 260, 75},
                             // The sarcastic tempo: 460 ms and 1210 ms.
                             RhythmCase{"Sarcastic", {"2", "1", "/SARCASTIC"}, {2, 1}, 460, 150},
                             // The short sounds: every strike still found by its opening.
                             RhythmCase{"Tap", {"/TAP", "3", "3"}, {3, 3}, 260, 75},
                             RhythmCase{"ClackSlow", {"/CLACK", "/slow", "4"}, {4}, 460, 150}),
                         [](const testing::TestParamInfo<RhythmCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using wav_corpus::le;
using wav_corpus::wav_file;
using WavFormat = wav_corpus::Format;

// A short decaying ping in `format` (PCM, 8 or 16 bits).
std::string ping(const WavFormat& format) {
    std::string data;
    const unsigned frames = format.rate / 5;
    for (unsigned i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / format.rate;
        double value = 0.6 * std::sin(2 * M_PI * 1500 * t) * std::exp(-t * 12);
        for (unsigned c = 0; c < format.channels; ++c) {
            if (format.bits == 8) {
                data += le(static_cast<unsigned>(std::lround(128 + 127 * value)), 1);
            } else {
                data += le(static_cast<unsigned>(std::lround(32767 * value)) & 0xFFFF, 2);
            }
        }
    }
    return wav_file(format, data);
}

// Rings "2" with a copy of the program that finds `sound` as its bell.
// Rings "2" from a copy of the program whose ding.wav `make_sound` puts in place.
template <typename MakeSound>
ring::Run ring_two_made(MakeSound make_sound) {
    ring::TempDir dir;
    const std::string copy = dir.path() + "/pealwire";
    std::filesystem::copy_file(program, copy);
    make_sound(dir.path() + "/ding.wav");
    ring::Launch launch;
    launch.program = copy;
    launch.args = {"2"};
    launch.capture = true;
    return ring::run(launch);
}

ring::Run ring_two_with(const std::string& sound) {
    return ring_two_made(
        [&sound](const std::string& path) { std::ofstream(path, std::ios::binary) << sound; });
}

// The device was open and played silence, the ring kept its time and memory stayed bounded.
void expect_silent_on_time(const ring::Run& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.audio.empty());
    EXPECT_TRUE(std::all_of(run.audio.begin(), run.audio.end(), [](float s) { return s == 0; }));
    EXPECT_GE(run.wall_ms, two_strikes_wall_ms);
    EXPECT_LT(run.wall_ms, two_strikes_wall_ms + wall_tolerance_ms);
    EXPECT_GT(run.own_peak_kb, 0);
    EXPECT_LT(run.own_peak_kb, max_peak_kb);
}

struct OtherFormat {
    const char* name;
    WavFormat format;
};

void PrintTo(const OtherFormat& sound, std::ostream* out) {
    *out << sound.name;
}

class OtherSoundFormat : public testing::TestWithParam<OtherFormat> {};

TEST_P(OtherSoundFormat, IsConvertedAndRingsInRhythm) {
    ring::Run run = ring_two_with(ping(GetParam().format));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<long> onsets = ring::find_onsets(run.audio);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(gap_ms(onsets, 1), 260, gap_tolerance_ms);
}

INSTANTIATE_TEST_SUITE_P(Files, OtherSoundFormat,
                         testing::Values(OtherFormat{"Mono8Bit22kHz", {1, 1, 22050, 8}},
                                         OtherFormat{"Stereo16Bit44kHz", {1, 2, 44100, 16}}),
                         [](const testing::TestParamInfo<OtherFormat>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Bytes of a literal that may hold zero bytes.
template <size_t N>
std::string literal_bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct BadSound {
    std::string name;
    std::string bytes;
};

void PrintTo(const BadSound& sound, std::ostream* out) {
    *out << sound.name;
}

class BadSoundFile : public testing::TestWithParam<BadSound> {};

TEST_P(BadSoundFile, RingsSilentlyOnTime) {
    expect_silent_on_time(ring_two_with(GetParam().bytes));
}

std::string truncated_bell() {
    std::string bell = file_bytes(std::filesystem::path(program).parent_path() / "ding.wav");
    return bell.substr(0, bell.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSoundFile,
    testing::Values(
        BadSound{"Empty", ""}, BadSound{"NotWave", "not a sound at all\n"},
        BadSound{"Corrupt", literal_bytes("RIFF\x10\x27\0\0WAVEfmt \xff\xff\xff\x7f garbage")},
        BadSound{"Truncated", truncated_bell()},
        // MPEG layer 3 inside a WAVE file: an encoding SDL cannot decode.
        BadSound{"UnknownEncoding", wav_file({0x55, 1, 48000, 16}, std::string(9600, 'x'))}),
    [](const testing::TestParamInfo<BadSound>& param_info) { return param_info.param.name; });

std::vector<BadSound> malformed_sounds() {
    std::vector<BadSound> sounds;
    for (const wav_corpus::Case& c : wav_corpus::malformed()) sounds.push_back({c.name, c.bytes});
    return sounds;
}

INSTANTIATE_TEST_SUITE_P(Malformed, BadSoundFile, testing::ValuesIn(malformed_sounds()),
                         [](const testing::TestParamInfo<BadSound>& param_info) {
                             return param_info.param.name;
                         });

// What ding.wav may be besides a file: none of it may hold up the ring, the open included.
struct OddFile {
    const char* name;
    void (*make)(const std::string& path);
};

void PrintTo(const OddFile& file, std::ostream* out) {
    *out << file.name;
}

class OddSoundFile : public testing::TestWithParam<OddFile> {};

TEST_P(OddSoundFile, RingsSilentlyOnTime) {
    expect_silent_on_time(ring_two_made(GetParam().make));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddSoundFile,
    testing::Values(
        // No writer: opening it for reading would wait for one for ever.
        OddFile{"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        OddFile{"Directory",
                [](const std::string& path) { std::filesystem::create_directory(path); }},
        // Endless: read whole, it would fill the memory.
        OddFile{
            "Device",
            [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }}),
    [](const testing::TestParamInfo<OddFile>& param_info) {
        return std::string(param_info.param.name);
    });

// A sound file the program may not read. Root reads any file, so there the program runs as
// nobody, through setpriv; without setpriv the case is skipped.
TEST(UnreadableSoundFile, RingsSilentlyOnTime) {
    ring::TempDir dir;
    const std::string copy = dir.path() + "/pealwire";
    std::filesystem::copy_file(program, copy);
    const std::string bell = dir.path() + "/ding.wav";
    std::ofstream(bell, std::ios::binary) << ping({1, 1, 48000, 16});
    ASSERT_EQ(chmod(bell.c_str(), 0), 0);
    ring::Launch launch;
    launch.program = copy;
    launch.args = {"/DEBUG", "2"};
    launch.set_env = {"SDL_AUDIODRIVER=dummy"};
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        launch.program = "/usr/bin/setpriv";
        launch.args = {"--reuid=65534", "--regid=65534", "--clear-groups", copy, "/DEBUG", "2"};
    }
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("DEBUG: Can't open sound file " + bell + ": Permission denied\n"),
              std::string::npos)
        << run.err;
    EXPECT_GE(run.wall_ms, two_strikes_wall_ms);
    EXPECT_LT(run.wall_ms, two_strikes_wall_ms + wall_tolerance_ms);
}

// Whatever the machine has: here, without a sound card, the open fails and the ring is silent.
TEST(DefaultSoundDevice, KeepsTimeAndPrintsNothing) {
    ring::Launch launch;
    launch.program = program;
    launch.args = {"2"};
    launch.unset_env = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_GE(run.wall_ms, two_strikes_wall_ms);
    EXPECT_LT(run.wall_ms, two_strikes_wall_ms + wall_tolerance_ms);
}

}  // namespace
