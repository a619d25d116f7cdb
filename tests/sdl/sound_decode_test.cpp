// The sound file step of the SDL service: what it reads, and how much it decodes whatever the
// header claims.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bells/sound_decode_sdl.h"
#include "tests/support/wav_corpus.h"

namespace {

const SdlDecodeApi api{SDL_BuildAudioCVT,      SDL_ConvertAudio, SDL_FreeWAV,
                       SDL_GetError,           SDL_LoadWAV_RW,   SDL_RWFromConstMem,
                       SDL_SetHintWithPriority};

const int rate = 48000;
const int channels = 2;
const long strike_frames = static_cast<long>(strike_limit_s * rate);

std::vector<float> decode(const std::string& file, std::string* why) {
    prepare_wav_decoding(api);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    return decode_wav_sdl(api, bytes, file.size(), rate, channels, "x.wav", why);
}

// A steady tone's samples: every frame the same non-zero value.
std::string steady(size_t bytes) {
    return std::string(bytes, '\x40');
}

TEST(DecodeWav, ConvertsAtMostAStrikesLength) {
    struct Case {
        const char* name;
        wav_corpus::Format format;
        size_t data_bytes;
        long frames;  // what comes out, at the device's rate
    } const cases[] = {
        // Shorter than a strike: whole.
        {"ShortMono", {1, 1, 48000, 16}, 48000 / 5 * 2, 48000 / 5},
        {"ShortStereo44k", {1, 2, 44100, 16}, 44100 / 5 * 4, 48000 / 5},
        // Ten seconds: cut to a strike's length before conversion.
        {"LongStereo", {1, 2, 48000, 16}, 48000 * 10 * 4, strike_frames},
        // The lowest rate taken, with 1000 s of samples: still a strike's length.
        {"LowRateLong", {1, 1, 1000, 8}, 1000 * 1000, strike_frames},
        {"HighRateLong", {1, 8, 192000, 8}, 192000 * 8 * 5, strike_frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::vector<float> samples =
            decode(wav_corpus::wav_file(c.format, steady(c.data_bytes)), &why);
        EXPECT_EQ(why, "");
        const long frames = static_cast<long>(samples.size() / channels);
        // The resampler may keep or add a few frames at the ends.
        EXPECT_NEAR(frames, c.frames, 64);
    }
}

TEST(DecodeWav, RefusesRatesAndChannelsNoRecordingHas) {
    struct Case {
        wav_corpus::Format format;
        const char* why;
    } const cases[] = {
        {{1, 1, 999, 16},
         "Can't convert sound file x.wav from 999 Hz, 1 channels: the rate is not 1000 to 192000 "
         "Hz"},
        {{1, 1, 192001, 16},
         "Can't convert sound file x.wav from 192001 Hz, 1 channels: the rate is not 1000 to "
         "192000 Hz"},
        {{1, 9, 48000, 16},
         "Can't convert sound file x.wav from 48000 Hz, 9 channels: not 1 to 8 channels"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(decode(wav_corpus::wav_file(c.format, steady(9000 * 18)), &why).empty());
        EXPECT_EQ(why, c.why);
    }
}

// Every malformed file gives nothing to play and a reason.
TEST(DecodeWav, MalformedFilesGiveNothingAndSayWhy) {
    for (const wav_corpus::Case& c : wav_corpus::malformed()) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_TRUE(decode(c.bytes, &why).empty());
        EXPECT_NE(why, "");
    }
}

// SDL's loader allocates what a data chunk claims before it finds the file shorter: 4 GB for
// a size of 0xFFFFFFFF. Such chunks are refused before the loader sees them.
TEST(DecodeWav, ChunksLargerThanTheFileAreRefusedFirst) {
    int refused = 0;
    for (const wav_corpus::Case& c : wav_corpus::malformed()) {
        if (c.name != "FormatChunkSizeMax" && c.name != "DataChunkSizeMax") continue;
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_TRUE(decode(c.bytes, &why).empty());
        EXPECT_EQ(why, "Can't decode sound file x.wav: a chunk runs past the end of the file");
        ++refused;
    }
    EXPECT_EQ(refused, 2);
}

class ReadSoundFile : public testing::Test {
  protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("pealwire-read-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "ding.wav").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(ReadSoundFile, ReadsARegularFileWhole) {
    const std::string bytes = wav_corpus::wav_file({1, 1, 48000, 16}, steady(70000));
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<unsigned char> read;
    std::string why;
    ASSERT_TRUE(read_sound_file(path.c_str(), &read, &why)) << why;
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
}

// A FIFO with no writer, a directory, a device: refused at once, never waited on or read.
TEST_F(ReadSoundFile, RefusesWhatIsNotARegularFile) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    } const cases[] = {
        {"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"Directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"Device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(path);
        std::vector<unsigned char> read;
        std::string why;
        EXPECT_FALSE(read_sound_file(path.c_str(), &read, &why));
        EXPECT_EQ(why, "Sound file " + path + " is not a regular file");
        EXPECT_TRUE(read.empty());
        std::filesystem::remove(path);
    }
}

TEST_F(ReadSoundFile, RefusesAFileTooLargeForAStrike) {
    std::ofstream(path, std::ios::binary).put('R');
    std::filesystem::resize_file(path, sound_file_limit + 1);
    std::vector<unsigned char> read;
    std::string why;
    EXPECT_FALSE(read_sound_file(path.c_str(), &read, &why));
    EXPECT_EQ(why, "Sound file " + path + " is too large for a strike");
}

TEST_F(ReadSoundFile, SaysWhyAFileCannotBeOpened) {
    std::vector<unsigned char> read;
    std::string why;
    EXPECT_FALSE(read_sound_file(path.c_str(), &read, &why));
    EXPECT_EQ(why, "Can't open sound file " + path + ": No such file or directory");
}

}  // namespace
