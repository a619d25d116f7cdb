// The sound service seen from outside: the rhythm of the audio the real program plays, and a
// silent ring with its timing intact, printing nothing, when the sound cannot play.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

const std::string program = PEALWIRE_PROGRAM;

// Wide enough for a loaded machine's late wake-ups; a strike placed at a buffer boundary or a
// lost interval is caught all the same.
const double gap_tolerance_ms = 25;
const double wall_tolerance_ms = 400;
// "2" rings two strikes: 260 + 260 + 5 x 75 + 100 ms of sleeping, then 500 ms before exit.
const double two_strikes_wall_ms = 1495;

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
        double gap_ms = static_cast<double>(onsets[i] - onsets[i - 1]) * 1000.0 / ring::rate;
        EXPECT_NEAR(gap_ms, nominal[i] - nominal[i - 1], gap_tolerance_ms)
            << "gap before strike " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, Rhythm,
                         testing::Values(
                             // 17 strikes: 260 ms within a group, 635 ms between groups.
                             RhythmCase{"Close", {"7", "5", "5"}, {7, 5, 5}, 260, 75},
                             // The sarcastic tempo: 460 ms and 1210 ms.
                             RhythmCase{"Sarcastic", {"2", "1", "/SARCASTIC"}, {2, 1}, 460, 150}),
                         [](const testing::TestParamInfo<RhythmCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PCM header whose data chunk claims `data_bytes`; `format_tag` 1 is plain PCM.
std::string wav_header(unsigned format_tag, unsigned data_bytes) {
    auto u16 = [](unsigned v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    return "RIFF" + u32(36 + data_bytes) + "WAVEfmt " + u32(16) + u16(format_tag) + u16(1) +
           u32(48000) + u32(96000) + u16(2) + u16(16) + "data" + u32(data_bytes);
}

// Bytes of a literal that may hold zero bytes.
template <size_t N>
std::string literal_bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct BadSound {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadSound& sound, std::ostream* out) {
    *out << sound.name;
}

class BadSoundFile : public testing::TestWithParam<BadSound> {};

TEST_P(BadSoundFile, RingsSilentlyOnTime) {
    ring::TempDir dir;
    const std::string copy = dir.path() + "/pealwire";
    std::filesystem::copy_file(program, copy);
    std::ofstream(dir.path() + "/ding.wav", std::ios::binary) << GetParam().bytes;

    ring::Launch launch;
    launch.program = copy;
    launch.args = {"2"};
    launch.capture = true;
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The device was open and played silence.
    EXPECT_FALSE(run.audio.empty());
    EXPECT_TRUE(std::all_of(run.audio.begin(), run.audio.end(), [](float s) { return s == 0; }));
    EXPECT_GE(run.wall_ms, two_strikes_wall_ms);
    EXPECT_LT(run.wall_ms, two_strikes_wall_ms + wall_tolerance_ms);
}

std::string truncated_bell() {
    std::string bell = file_bytes(std::filesystem::path(program).parent_path() / "ding.wav");
    return bell.substr(0, bell.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSoundFile,
    testing::Values(BadSound{"Empty", ""}, BadSound{"NotWave", "not a sound at all\n"},
                    BadSound{"Corrupt",
                             literal_bytes("RIFF\x10\x27\0\0WAVEfmt \xff\xff\xff\x7f garbage")},
                    BadSound{"Truncated", truncated_bell()},
                    // MPEG layer 3 inside a WAVE file: a format SDL cannot decode.
                    BadSound{"UnknownEncoding", wav_header(0x55, 9600) + std::string(9600, 'x')}),
    [](const testing::TestParamInfo<BadSound>& param_info) { return param_info.param.name; });

TEST(NoSoundDevice, RingsSilentlyOnTimeAndPrintsNothing) {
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
