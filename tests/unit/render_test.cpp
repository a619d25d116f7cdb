// Rendering into a WAV file, over the fakes: the file is the ring sample for sample, the switch
// in its spellings, the reader's formats and rejects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "bells/wav_read.h"
#include "bells/wav_write.h"
#include "tests/fakes/fakes.h"
#include "util/platform_files.h"

namespace {

namespace fs = std::filesystem;

// Runs the whole program over the fakes and compares the WAV file it writes, sample for sample,
// with a ring worked out here from the same recordings; the WAV reader and writer are also tested
// on their own. The builders at the top put WAV files together byte by byte, so the expected bytes
// do not come from the code under test. The Render fixture gives each test its own directory.
// Recordings must be written there before run starts the program, and run leaves the exit status
// as its result and the printed text in a member.
std::string le(std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
}

// The outer size counts everything after itself: with a 16-byte fmt and 8 bytes of data that is 4
// + 8 + 16 + 8 + 8 = 44. No pad byte follows an odd-sized chunk, so a test that needs one builds
// its file by hand.
std::string riff(const std::string& fmt, const std::string& data) {
    const std::string body = "WAVE" + std::string("fmt ") +
                             le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt + "data" +
                             le(static_cast<std::uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// Derives the block align and byte rate from the other fields: 2 channels of 16 bits at 8000 Hz
// give a block of 4 and 32000 bytes a second. The result is 16 bytes long, and tests cut it at
// fixed offsets to spoil single fields, so the order and widths matter.
std::string fmt_chunk(unsigned tag, unsigned channels, unsigned rate, unsigned bits) {
    const unsigned block = channels * bits / 8;
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) +
           le(bits, 2);
}

// WAVE_FORMAT_EXTENSIBLE around `subtype` (1 PCM, 3 float), `tail` the GUID's last 14 bytes.
std::string extensible_fmt(unsigned subtype, unsigned channels, unsigned rate, unsigned bits,
                           const std::string& tail = std::string("\x00\x00\x00\x00\x10\x00\x80\x00"
                                                                 "\x00\xAA\x00\x38\x9B\x71",
                                                                 14)) {
    // The 22 is the size of the extension that follows it: 2 bytes of valid bits, 4 of channel
    // mask, 2 of subtype and 14 of tail. The whole chunk is then 40 bytes.
    return fmt_chunk(0xFFFE, channels, rate, bits) + le(22, 2) + le(bits, 2) + le(0, 4) +
           le(subtype, 2) + tail;
}

std::vector<unsigned char> bytes_of(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A file that cannot be opened gives an empty vector, which wav_decode refuses, so a missing
// render fails its test at the decoding step.
std::vector<unsigned char> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// A test recording whose every sample differs from silence and from its neighbours, so a strike
// cut or placed one frame off shows. Long enough that each strike is cut by the next.
std::vector<std::int16_t> test_sound(int frames, int channels, int seed) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames * channels; ++i) {
        // The remainder keeps the values between 1 and 30000, so none is zero and all fit 16 bits.
        // The seed moves the start, 1001 for seed 1 and 2001 for seed 2, so a ring made from the
        // wrong recording shows as well.
        samples.push_back(static_cast<std::int16_t>(1 + (i * 7 + seed * 1000) % 30000));
    }
    return samples;
}

std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string data;
    for (std::int16_t s : samples) data += le(static_cast<std::uint16_t>(s), 2);
    return data;
}

// One command line with the timing it should lead to. A group is a number of strikes, interval_ms
// runs from one strike's start to the next, and five gap units follow each group.
struct RingCase {
    std::vector<std::string> args;
    const char* sound;  // the file the switches select
    std::vector<int> groups;
    int interval_ms;
    int gap_unit_ms;
};

// Holds the directory, the recordings by file name as 16-bit samples, and the text printed by the
// last run. The recordings are interleaved when they have more than one channel.
class Render : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        // Named apart from another build's run of the same test at the same time.
        dir = fs::temp_directory_path() /
              ("pealwire-render-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The program looks for its bell files beside itself, so placing the module in the test
        // directory makes it ring the recordings written there.
        fake::set_module_path((dir / "pealwire").string());
    }
    void TearDown() override {
        fs::remove_all(dir);
        // fake::reset does not restore the module path: tests call it between cases and still find
        // their sounds in the directory. It has to be put back here, or later tests would look in
        // a directory that is gone.
        fake::set_module_path("/opt/pealwire/bin/pealwire");
        fake::reset();
    }
    void write(const char* name, const std::string& bytes) {
        // Binary mode keeps Windows from turning newline bytes into two. The stream is a
        // temporary, so the file is closed and complete when the statement ends.
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    }
    // Gives each of the four sound files its own recording in `rate` Hz, `channels` channels.
    void add_sounds(int rate, int channels) {
        // Each recording lasts 0.6 s, longer than either strike interval (260 or 460 ms), so
        // strikes within a group are cut. It is shorter than the 635 ms from a group's last strike
        // to the next group at normal tempo, so the silence after a recording's end is tested too.
        int seed = 0;
        for (const char* name : {"ding.wav", "Ding.WAV", "Tap.WAV", "Clack.WAV"}) {
            write(name, riff(fmt_chunk(1, static_cast<unsigned>(channels),
                                       static_cast<unsigned>(rate), 16),
                             pcm16(test_sound(rate * 6 / 10, channels, ++seed))));
        }
        // Read back: where letter case does not count, "ding.wav" is "Ding.WAV".
        for (const char* name : {"ding.wav", "Ding.WAV", "Tap.WAV", "Clack.WAV"}) {
            WavData data;
            ASSERT_TRUE(wav_decode(file_bytes(dir / name), &data));
            // A test may call this again with another format, and the samples of the first must
            // not stay in front of the new ones.
            sounds[name].clear();
            for (float v : data.samples) {
                // The reader scales 16-bit samples by 1/32768, which a float holds exactly, so
                // multiplying back gives the very integers that were written.
                sounds[name].push_back(static_cast<std::int16_t>(std::lround(v * 32768)));
            }
        }
    }
    // Calls the program's entry point as a shell would, with the program name first and a null
    // pointer last. The argv pointers lead into the strings of args, which is a copy, so args must
    // not grow or change once they are taken.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "pealwire");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        int status;
        try {
            status = pealwire_main(static_cast<int>(args.size()), argv.data());
        } catch (const fake::Exit& e) {
            // The fake exit arrives as an exception. Catching it here turns it into a status and
            // lets the capture below be closed; gtest allows only one capture of stdout at a time,
            // so the next run depends on that.
            status = e.status;
        }
        out = ::testing::internal::GetCapturedStdout();
        return status;
    }
    fs::path dir;
    std::map<std::string, std::vector<std::int16_t>> sounds;
    std::string out;
};

// What the perfect device plays: each strike from its first sample at its nominal frame, cut by
// the next, silence after the recording's end, up to the end of the final wait.
std::vector<std::int16_t> expected_ring(const RingCase& ring,
                                        const std::vector<std::int16_t>& sound, int rate,
                                        int channels) {
    std::vector<long long> onsets_us;
    long long t = 0;
    // Groups {2, 1} at 460 ms with a gap unit of 150 ms strike at 0, 460 and 460 + 460 + 750 =
    // 1670 ms. The time then stands at 1670 + 460 + 750 = 2880 ms, and the closing waits make it
    // 3480 ms. With no groups just those 600 ms are left.
    for (int g : ring.groups) {
        for (int i = 0; i < g; ++i, t += ring.interval_ms * 1000LL) onsets_us.push_back(t);
        t += 5 * ring.gap_unit_ms * 1000LL;
    }
    t += 600000;  // 100 ms after the last group, then the final 500 ms
    // Each time is rounded from the start of the ring, not interval by interval, so rounding
    // errors do not add up. At 44.1 kHz, 635 ms is 28003.5 frames and becomes 28004.
    auto frame = [rate](long long us) {
        return std::llround(us * static_cast<double>(rate) / 1e6);
    };
    std::vector<std::int16_t> samples(static_cast<size_t>(frame(t) * channels), 0);
    for (size_t i = 0; i < onsets_us.size(); ++i) {
        const long long from = frame(onsets_us[i]);
        const long long to = i + 1 < onsets_us.size() ? frame(onsets_us[i + 1]) : frame(t);
        // A strike stops at the next onset or at the recording's end, whichever comes first; what
        // is left keeps the zeros the buffer was filled with. The second test counts samples, not
        // frames, because the sound is interleaved.
        for (long long f = from;
             f < to && (f - from) * channels < static_cast<long long>(sound.size()); ++f) {
            for (int c = 0; c < channels; ++c) {
                samples[static_cast<size_t>(f * channels + c)] =
                    sound[static_cast<size_t>((f - from) * channels + c)];
            }
        }
    }
    return samples;
}

TEST_F(Render, FileIsTheRingSampleForSample) {
    const RingCase cases[] = {
        {{"16"}, "ding.wav", {16}, 260, 75},
        {{"7", "5", "5"}, "ding.wav", {7, 5, 5}, 260, 75},
        {{"2", "1", "/SARCASTIC"}, "ding.wav", {2, 1}, 460, 150},
        {{"1", "3", "1", "2"}, "ding.wav", {1, 3, 1, 2}, 260, 75},
        {{"/TAP", "3", "3"}, "Tap.WAV", {3, 3}, 260, 75},
        {{"/CLACK", "/slow", "4"}, "Clack.WAV", {4}, 460, 150},
        // No strike: the ring's waits only.
        {{"0"}, "ding.wav", {}, 260, 75},
    };
    // 635 ms is 28003.5 frames at 44.1 kHz: the placement rounds as the mixer does.
    const struct {
        int rate;
        int channels;
    } formats[] = {{48000, 1}, {44100, 2}};
    for (const auto& format : formats) {
        add_sounds(format.rate, format.channels);
        for (const RingCase& ring : cases) {
            // Clears the strikes and the clock of the case before, so that both checks below speak
            // for this run alone. The recordings on disk stay.
            fake::reset();
            std::vector<std::string> args = ring.args;
            args.push_back("/WAV:" + (dir / "out.wav").string());
            const std::string label = args[0] + " at " + std::to_string(format.rate);
            ASSERT_EQ(run(args), 0) << label;
            EXPECT_EQ(out, "") << label;
            EXPECT_TRUE(fake::strikes().empty()) << label << ": nothing played";
            EXPECT_EQ(fake::now_us(), 0) << label << ": no time waited";
            WavData rendered;
            ASSERT_TRUE(wav_decode(file_bytes(dir / "out.wav"), &rendered)) << label;
            EXPECT_EQ(rendered.rate, format.rate);
            EXPECT_EQ(rendered.channels, format.channels);
            const std::vector<std::int16_t> expected =
                expected_ring(ring, sounds[ring.sound], format.rate, format.channels);
            ASSERT_EQ(rendered.samples.size(), expected.size()) << label;
            // Mismatches are counted and reported once, since a strike placed one frame off would
            // otherwise print thousands of failures. The size check before it keeps the index
            // inside both vectors.
            size_t differ = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                if (std::lround(rendered.samples[i] * 32768) != expected[i]) ++differ;
            }
            EXPECT_EQ(differ, 0u) << label;
        }
    }
}

// A recording of half a minute is read as a strike's length of it, and the ring sounds as it
// always did: no strike sounds longer than that.
TEST_F(Render, ALongRecordingRingsAsItsStart) {
    const std::vector<std::int16_t> sound = test_sound(48000 * 30, 1, 7);
    write("ding.wav", riff(fmt_chunk(1, 1, 48000, 16), pcm16(sound)));
    // The last strike sounds longest. In the slow ring it starts at 460 ms and the file ends at
    // 920 + 750 + 600 = 2270 ms, so 1810 ms of the recording are heard.
    const RingCase cases[] = {
        {{"/SLOW", "2"}, "ding.wav", {2}, 460, 150},
        {{"3", "1"}, "ding.wav", {3, 1}, 260, 75},
    };
    for (const RingCase& ring : cases) {
        fake::reset();
        std::vector<std::string> args = ring.args;
        args.push_back("/WAV:" + (dir / "out.wav").string());
        ASSERT_EQ(run(args), 0) << args[0];
        WavData rendered;
        ASSERT_TRUE(wav_decode(file_bytes(dir / "out.wav"), &rendered)) << args[0];
        // The expected ring is worked out from the full 30 seconds, so a recording cut too short
        // by the reader would show as silence at the end of a strike.
        const std::vector<std::int16_t> expected = expected_ring(ring, sound, 48000, 1);
        ASSERT_EQ(rendered.samples.size(), expected.size()) << args[0];
        size_t differ = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (std::lround(rendered.samples[i] * 32768) != expected[i]) ++differ;
        }
        EXPECT_EQ(differ, 0u) << args[0];
    }
}

TEST_F(Render, WaitAndPauseAddNoSilenceAndDoNotWait) {
    add_sounds(48000, 1);
    ASSERT_EQ(run({"2", "/WAV:" + (dir / "plain.wav").string()}), 0);
    ASSERT_EQ(run({"/WAIT", "/PAUSE", "2", "/WAV:" + (dir / "waited.wav").string()}), 0);
    EXPECT_EQ(fake::now_us(), 0);
    // Whole files are compared, header included, so even one added frame of silence would show.
    EXPECT_EQ(file_bytes(dir / "waited.wav"), file_bytes(dir / "plain.wav"));
}

TEST_F(Render, DebugAndEchoPrintAsForALiveRing) {
    add_sounds(48000, 1);
    ASSERT_EQ(run({"/DEBUG", "/ECHO", "2", "/WAV:" + (dir / "out.wav").string()}), 0);
    const std::string bell = (dir / "ding.wav").string();
    // The text is compared whole, which fixes the order of the lines and shows that nothing is
    // printed about the output file.
    EXPECT_EQ(out, "DEBUG: Bell WAV file is [" + bell + "]\n2\nDEBUG: play_signal(\"" + bell +
                       "\",\"2\")\nDEBUG: play_bell(\"" + bell + "\",2,0,0,0)\n");
}

TEST_F(Render, SwitchSpellings) {
    add_sounds(48000, 1);
    const bool colons = path_separator() == '/';  // Windows names hold no colon
    const struct {
        const char* prefix;
        const char* name;
        bool needs_colons;
    } cases[] = {
        {"/WAV:", "x.wav", false},
        {"-wav:", "x.wav", false},
        {"/Wav:", "Mixed Case.WAV", false},  // the path keeps its case
        {"/wav:", "a b:c.wav", true},        // spaces, and colons after the first
    };
    for (const auto& c : cases) {
        if (c.needs_colons && !colons) continue;
        fake::reset();
        ASSERT_EQ(run({"2", c.prefix + (dir / c.name).string()}), 0) << c.prefix << c.name;
        EXPECT_TRUE(fs::exists(dir / c.name)) << c.prefix << c.name;
        EXPECT_TRUE(fake::strikes().empty()) << c.prefix << c.name;
        // Two cases write x.wav; without the removal the second could pass on the file left by the
        // first.
        fs::remove(dir / c.name);
    }
    // Not the switch: ignored like every unknown one, and the ring plays.
    for (const char* other : {"/WAV", "/WAVE:x.wav", "/WA:x.wav"}) {
        fake::reset();
        EXPECT_EQ(run({"2", other}), 0) << other;
        // Two strikes for the argument 2 show that the ring went to the device, so a switch that
        // merely resembles the real one does not turn rendering on.
        EXPECT_EQ(fake::strikes().size(), 2u) << other;
    }
}

TEST_F(Render, Failures) {
    add_sounds(48000, 1);
    const fs::path target = dir / "out.wav";
    // An output file from before must survive a failed render, so its old content is put there
    // first and read back after every case.
    std::ofstream(target.string()) << "kept";
    const auto file_count = [this] {
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
        return files;
    };
    // Counted at run time because the number of recordings depends on the file system: where
    // letter case does not matter, two of the four names are one file.
    const size_t files_before = file_count();
    struct {
        std::vector<std::string> args;
        const char* sound;  // replaces ding.wav when not null
        std::string message;
    } cases[] = {
        {{"2", "/WAV:"}, nullptr, "Error: No WAV file given\n"},
        {{"2", "/WAV:" + (dir / "no" / "x.wav").string()},
         nullptr,
         "Error: Can't write WAV file " + (dir / "no" / "x.wav").string()},
        {{"2", "/WAV:" + dir.string()}, nullptr, "Error: Can't write WAV file " + dir.string()},
        {{"2", "/WAV:" + target.string()}, "x", "Error: Can't decode audio file "},
    };
    for (const auto& c : cases) {
        fake::reset();
        // Nothing puts the good recording back afterwards, so the case with a broken sound has to
        // stay last. It overwrites an existing file and leaves the file count as it was.
        if (c.sound != nullptr) write("ding.wav", c.sound);
        EXPECT_EQ(run(c.args), 2) << c.message;
        // Just the start of the output is compared, so a case's message may leave out the end, as
        // the decoding error does with its path.
        EXPECT_EQ(out.compare(0, c.message.size(), c.message), 0) << out;
        EXPECT_TRUE(fake::strikes().empty()) << c.message;
        std::ifstream kept(target.string());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        EXPECT_EQ(file_count(), files_before) << "no temporary left: " << c.message;
    }
}

// The reader: every accepted encoding gives the same values; anything else is refused.
TEST(WavDecode, FormatsAndRejects) {
    // Two stereo frames: full negative, half, zero, just under half negative.
    const std::vector<float> values = {-1.0f, 0.5f, 0.0f, -0.25f};
    // 8-bit PCM is unsigned with its zero at 128: 0xC0 is (192 - 128) / 128 = 0.5 and 0x60 is (96
    // - 128) / 128 = -0.25. The length is given because the first byte is zero and would end a
    // plain C string.
    const std::string pcm8 = std::string("\x00\xC0\x80\x60", 4);
    const std::string pcm16_ = le(0x8000, 2) + le(0x4000, 2) + le(0, 2) + le(0xE000, 2);
    const std::string pcm24 = le(0x800000, 3) + le(0x400000, 3) + le(0, 3) + le(0xE00000, 3);
    const std::string pcm32 =
        le(0x80000000u, 4) + le(0x40000000, 4) + le(0, 4) + le(0xE0000000u, 4);
    // The IEEE 754 bit patterns of the same four values, low byte first.
    const std::string float32 =
        le(0xBF800000u, 4) + le(0x3F000000, 4) + le(0, 4) + le(0xBE800000u, 4);
    // The last entry has an outer RIFF size of 0 and is still accepted: the reader goes by the
    // chunks it finds, not by that field.
    const struct {
        const char* name;
        std::string file;
    } accepted[] = {
        {"PCM 8", riff(fmt_chunk(1, 2, 8000, 8), pcm8)},
        {"PCM 16", riff(fmt_chunk(1, 2, 8000, 16), pcm16_)},
        {"PCM 24", riff(fmt_chunk(1, 2, 8000, 24), pcm24)},
        {"PCM 32", riff(fmt_chunk(1, 2, 8000, 32), pcm32)},
        {"float 32", riff(fmt_chunk(3, 2, 8000, 32), float32)},
        {"extensible PCM 24", riff(extensible_fmt(1, 2, 8000, 24), pcm24)},
        {"extensible float", riff(extensible_fmt(3, 2, 8000, 32), float32)},
        // A chunk before fmt, an odd-sized one with its pad byte: skipped.
        {"other chunks", "RIFF" + le(0, 4) + "WAVE" + "LIST" + le(3, 4) + "abc" +
                             std::string(1, '\0') + "fmt " + le(16, 4) + fmt_chunk(1, 2, 8000, 16) +
                             "data" + le(8, 4) + pcm16_},
    };
    for (const auto& c : accepted) {
        WavData data;
        ASSERT_TRUE(wav_decode(bytes_of(c.file), &data)) << c.name;
        EXPECT_EQ(data.rate, 8000) << c.name;
        EXPECT_EQ(data.channels, 2) << c.name;
        EXPECT_EQ(data.samples, values) << c.name;
    }
    // Only the last byte differs from the default tail, so a reader that compared just part of the
    // GUID would let it through.
    const std::string bad_guid =
        std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x72", 14);
    // The same bytes as the accepted PCM 16 case, so where a rejected file is cut or patched from
    // it, the change is what gets it refused.
    const std::string good = riff(fmt_chunk(1, 2, 8000, 16), pcm16_);
    // Sizes are chosen so that another check does not hide the one meant. Nine 16-bit channels
    // make a frame of 18 bytes, so 36 bytes are two whole frames and the channel count alone is
    // wrong. The 96 kHz entry holds one whole frame, which is half a frame at 48 kHz.
    const struct {
        const char* name;
        std::string file;
    } rejected[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"truncated data", good.substr(0, good.size() - 1)},
        {"no data chunk",
         "RIFF" + le(28, 4) + "WAVE" + "fmt " + le(16, 4) + fmt_chunk(1, 2, 8000, 16)},
        {"no fmt chunk", "RIFF" + le(20, 4) + "WAVE" + "data" + le(8, 4) + pcm16_},
        {"short fmt", riff(fmt_chunk(1, 2, 8000, 16).substr(0, 14), pcm16_)},
        {"ADPCM", riff(fmt_chunk(2, 2, 8000, 16), pcm16_)},
        {"PCM 12", riff(fmt_chunk(1, 2, 8000, 12), pcm16_)},
        {"float 64", riff(fmt_chunk(3, 1, 8000, 64), float32)},
        {"float 16", riff(fmt_chunk(3, 2, 8000, 16), pcm16_)},
        {"extensible, unknown subtype", riff(extensible_fmt(1, 2, 8000, 16, bad_guid), pcm16_)},
        {"extensible, ADPCM", riff(extensible_fmt(2, 2, 8000, 16), pcm16_)},
        {"extensible, short", riff(extensible_fmt(1, 2, 8000, 16).substr(0, 30), pcm16_)},
        {"no channels", riff(fmt_chunk(1, 0, 8000, 16), pcm16_)},
        {"no rate", riff(fmt_chunk(1, 2, 0, 16), pcm16_)},
        {"block align",
         riff(fmt_chunk(1, 2, 8000, 16).substr(0, 12) + le(2, 2) + le(16, 2), pcm16_)},
        {"partial frame", riff(fmt_chunk(1, 2, 8000, 16), pcm16_ + "xy")},
        // What the live ring refuses too.
        {"no frame", riff(fmt_chunk(1, 2, 8000, 16), "")},
        {"shorter than a frame at 48 kHz", riff(fmt_chunk(1, 2, 96000, 16), pcm16_.substr(0, 4))},
        {"rate 999", riff(fmt_chunk(1, 2, 999, 16), pcm16_)},
        {"rate 192001", riff(fmt_chunk(1, 2, 192001, 16), pcm16_)},
        {"9 channels", riff(fmt_chunk(1, 9, 8000, 16), std::string(36, '\x10'))},
        {"data before fmt", "RIFF" + le(0, 4) + "WAVE" + "data" + le(8, 4) + pcm16_ + "fmt " +
                                le(16, 4) + fmt_chunk(1, 2, 8000, 16)},
    };
    for (const auto& c : rejected) {
        WavData data;
        EXPECT_FALSE(wav_decode(bytes_of(c.file), &data)) << c.name;
    }
}

// The writer: rounded, clipped, little-endian, and read back as written.
TEST(WavEncode, RoundsAndClips) {
    // The factor is 32768, so 1.0 would be 32768 and is clipped to 32767, while -1.0 fits as
    // 0x8000. Halves round away from zero: 0.5 becomes 1 and -1.5 becomes -2, stored as 0xFFFE. A
    // NaN is written as silence.
    const std::vector<float> in = {0.0f,  1.0f,         -1.0f,         2.0f,
                                   -2.0f, 0.5f / 32768, -1.5f / 32768, std::nanf("")};
    const std::vector<unsigned char> file = wav_encode_16(in, 44100, 1);
    const std::string data = le(0, 2) + le(32767, 2) + le(0x8000, 2) + le(32767, 2) +
                             le(0x8000, 2) + le(1, 2) + le(0xFFFE, 2) + le(0, 2);
    EXPECT_EQ(file, bytes_of(riff(fmt_chunk(1, 1, 44100, 16), data)));
}

}  // namespace
