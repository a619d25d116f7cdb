// The one WAV reader and the SDL service's decode of what it read: what is read, how much is
// decoded whatever the header claims, and that the render takes exactly what the live ring
// plays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bells/sound_decode_sdl.h"
#include "bells/wav_read.h"
#include "tests/support/linked_sdl.h"
#include "tests/support/wav_corpus.h"

namespace {

const int rate = 48000;
const int channels = 2;
const long strike_frames = static_cast<long>(strike_limit_s * rate);

std::vector<float> decode(const std::string& file, std::string* why) {
    prepare_wav_decoding(linked_sdl_decode_api);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    return decode_wav_sdl(linked_sdl_decode_api, bytes, file.size(), rate, channels, "x.wav", why);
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

// A recording that changes every sample, so a shifted or misread excerpt cannot decode the same.
std::string tone(size_t bytes) {
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 37 + i / 4096) % 251);
    return data;
}

// A file in memory that counts what is read of it.
struct CountedFile {
    std::string bytes;
    std::uint64_t read = 0;
    ReadAt reader() {
        return [this](std::uint64_t offset, unsigned char* to, std::size_t size) {
            if (offset > bytes.size() || size > bytes.size() - offset) return false;
            std::memcpy(to, bytes.data() + offset, size);
            read += size;
            return true;
        };
    }
};

Excerpt excerpt_of(CountedFile* file, std::vector<unsigned char>* out, std::string* why) {
    return wav_strike_excerpt(file->reader(), file->bytes.size(), "x.wav", out, why);
}

std::string as_text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> as_bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string extensible_fmt(unsigned tag, unsigned chans, unsigned hz, unsigned bits) {
    using wav_corpus::le;
    const unsigned block = chans * bits / 8;
    return le(0xFFFE, 2) + le(chans, 2) + le(hz, 4) + le(hz * block, 4) + le(block, 2) +
           le(bits, 2) + le(22, 2) + le(bits, 2) + le(0, 4) + le(tag, 2) +
           std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14);
}

// A long recording is read as its header and a strike's length of sound, and that excerpt
// decodes to exactly what the whole file does.
TEST(StrikeExcerpt, ALongRecordingIsReadAsAStrikesLength) {
    struct Case {
        const char* name;
        std::string fmt;
        size_t frame;
        unsigned rate;
        double seconds;
    } const cases[] = {
        // The user's recording of a minute: 10 MB.
        {"Pcm16Stereo44k", wav_corpus::wav_file({1, 2, 44100, 16}, "").substr(20, 16), 4, 44100,
         60},
        {"Pcm24Mono48k", wav_corpus::wav_file({1, 1, 48000, 24}, "").substr(20, 16), 3, 48000, 30},
        {"Float32Stereo96k", wav_corpus::wav_file({3, 2, 96000, 32}, "").substr(20, 16), 8, 96000,
         15},
        {"ExtensiblePcm16Quad22k", extensible_fmt(1, 4, 22050, 16), 8, 22050, 40},
        {"Pcm8Mono8k", wav_corpus::wav_file({1, 1, 8000, 8}, "").substr(20, 16), 1, 8000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedFile file{wav_corpus::wav_file_with_fmt(
            c.fmt, tone(c.frame * static_cast<size_t>(c.rate * c.seconds)))};
        std::vector<unsigned char> excerpt;
        std::string why;
        ASSERT_EQ(excerpt_of(&file, &excerpt, &why), Excerpt::made) << why;
        const size_t kept = c.frame * (static_cast<size_t>(c.rate * strike_limit_s) + 1);
        EXPECT_EQ(excerpt.size(), 12 + 8 + c.fmt.size() + 8 + kept);
        EXPECT_LE(file.read, excerpt.size());
        std::string whole_why;
        const std::vector<float> whole = decode(file.bytes, &whole_why);
        ASSERT_EQ(whole_why, "");
        EXPECT_EQ(decode(as_text(excerpt), &why), whole);
        EXPECT_EQ(why, "");
    }
}

// Chunks before the sound (lists, odd sizes and their padding), sizes that lie, and sound
// before its format.
TEST(StrikeExcerpt, WalksTheChunksToTheSound) {
    using wav_corpus::le;
    const std::string fmt = wav_corpus::wav_file({1, 1, 48000, 16}, "").substr(20, 16);
    const std::string sound = tone(48000);
    const auto chunk = [](const std::string& id, const std::string& body) {
        return id + le(body.size(), 4) + body + (body.size() % 2 == 1 ? "\x77" : "");
    };
    const auto riff = [](const std::string& chunks) {
        return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
    };
    const std::string info = chunk("LIST", "INFOINAM" + le(5, 4) + "Bell\0");
    struct Case {
        const char* name;
        std::string file;
        Excerpt result;
        const char* why;
    } const cases[] = {
        {"ListBeforeFmt", riff(info + chunk("fmt ", fmt) + chunk("data", sound)), Excerpt::made,
         ""},
        {"OddSizesBeforeData",
         riff(chunk("JUNK", "abc") + chunk("fmt ", fmt) + chunk("bext", "z") +
              chunk("data", sound)),
         Excerpt::made, ""},
        {"OddFormatChunk", riff(chunk("fmt ", fmt + "\0") + chunk("data", sound)), Excerpt::made,
         ""},
        {"SecondFormatIgnored",
         riff(chunk("fmt ", fmt) +
              chunk("fmt ", wav_corpus::wav_file({1, 2, 8000, 8}, "").substr(20, 16)) +
              chunk("data", sound)),
         Excerpt::made, ""},
        {"DataBeforeFmt", riff(chunk("data", sound) + chunk("fmt ", fmt)), Excerpt::refused,
         "Can't decode sound file x.wav: the sound comes before its format"},
        {"DataClaimsMore", riff(chunk("fmt ", fmt) + "data" + le(sound.size() + 1, 4) + sound),
         Excerpt::refused, "Can't decode sound file x.wav: a chunk runs past the end of the file"},
        {"DataClaimsMax", riff(chunk("fmt ", fmt) + "data" + le(0xFFFFFFFF, 4) + sound),
         Excerpt::refused, "Can't decode sound file x.wav: a chunk runs past the end of the file"},
        {"FmtClaimsMore", riff("fmt " + le(0x10000, 4) + fmt + chunk("data", sound)),
         Excerpt::refused, "Can't decode sound file x.wav: a chunk runs past the end of the file"},
        // Left to SDL's loader, which refuses them or knows the encoding.
        {"ListRunsPast", riff("LIST" + le(0xFFFFFF00, 4) + chunk("fmt ", fmt)), Excerpt::whole_file,
         ""},
        {"NoData", riff(chunk("fmt ", fmt) + chunk("LIST", "INFO")), Excerpt::whole_file, ""},
        {"MuLaw", wav_corpus::wav_file({7, 1, 8000, 8}, sound), Excerpt::whole_file, ""},
        {"ExtensibleMuLaw", wav_corpus::wav_file_with_fmt(extensible_fmt(7, 1, 8000, 8), sound),
         Excerpt::whole_file, ""},
        {"Rate999", wav_corpus::wav_file({1, 1, 999, 16}, sound), Excerpt::whole_file, ""},
        {"Channels9", wav_corpus::wav_file({1, 9, 48000, 16}, sound), Excerpt::whole_file, ""},
        {"Bits12", wav_corpus::wav_file({1, 1, 48000, 12}, sound), Excerpt::whole_file, ""},
        {"Rifx", "RIFX" + riff(chunk("fmt ", fmt) + chunk("data", sound)).substr(4),
         Excerpt::whole_file, ""},
    };
    std::string plain_why;
    const std::vector<float> plain =
        decode(wav_corpus::wav_file({1, 1, 48000, 16}, sound), &plain_why);
    ASSERT_EQ(plain_why, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedFile file{c.file};
        std::vector<unsigned char> excerpt;
        std::string why;
        EXPECT_EQ(excerpt_of(&file, &excerpt, &why), c.result);
        EXPECT_EQ(why, c.why);
        if (c.result == Excerpt::made) {
            EXPECT_EQ(decode(as_text(excerpt), &why), plain);
        } else {
            EXPECT_TRUE(excerpt.empty());
        }
    }
}

// Cut anywhere, a file gives no excerpt; what is left to SDL's loader plays nothing either.
TEST(StrikeExcerpt, ATruncatedFilePlaysNothing) {
    const std::string good = wav_corpus::wav_file_with_fmt(
        wav_corpus::wav_file({1, 2, 44100, 16}, "").substr(20, 16) + "\0\0", tone(4000));
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        CountedFile file{good.substr(0, length)};
        std::vector<unsigned char> excerpt;
        std::string why;
        const Excerpt result = excerpt_of(&file, &excerpt, &why);
        ASSERT_NE(result, Excerpt::made);
        if (result == Excerpt::whole_file) {
            EXPECT_TRUE(decode(file.bytes, &why).empty());
        }
        EXPECT_NE(why, "");
    }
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

// What this process has read from files so far, where the system tells it.
bool bytes_read(std::uint64_t* count) {
    std::ifstream io("/proc/self/io");
    std::string key;
    while (io >> key >> *count) {
        if (key == "rchar:") return true;
    }
    return false;
}

// A recording of `start` in `format` whose header claims `data_bytes` of sound, the file as long
// as that: what lies past `start` is a hole, which reads as silence.
void write_long_recording(const std::string& path, const wav_corpus::Format& format,
                          const std::string& start, std::uint64_t data_bytes) {
    std::string head = wav_corpus::wav_file(format, start);
    head.replace(4, 4, wav_corpus::le(36 + data_bytes, 4));
    head.replace(40, 4, wav_corpus::le(data_bytes, 4));
    std::ofstream(path, std::ios::binary) << head;
    std::filesystem::resize_file(path, 44 + data_bytes);
}

// Reads the sound file at `path` into `read`, taking no more than `most` bytes from the file
// where the kernel counts what the process reads.
void read_no_more_than(const std::string& path, std::uint64_t most,
                       std::vector<unsigned char>* read) {
    std::uint64_t before = 0;
    const bool counted = bytes_read(&before);
    std::string why;
    ASSERT_TRUE(read_sound_file(path.c_str(), read, &why)) << why;
    std::uint64_t after = 0;
    if (counted && bytes_read(&after)) {
        EXPECT_LE(after - before, most);
    }
}

// A recording longer than whole files are read for: only its header and a strike's length of
// its sound are read, and they play as the start of the recording.
TEST_F(ReadSoundFile, ReadsALongRecordingAsAStrikesLength) {
    const wav_corpus::Format format{1, 2, 44100, 16};
    const std::string start = tone(4 * 44100 * 3);
    write_long_recording(path, format, start, sound_file_limit + 4 * 44100 * 10);

    std::vector<unsigned char> read;
    ASSERT_NO_FATAL_FAILURE(read_no_more_than(path, 4 * 44100 * 2 + 4096, &read));
    EXPECT_LE(read.size(), 44 + 4 * 44100 * 2 + 4);

    std::string why;
    std::string excerpt_why;
    const std::vector<float> excerpt = decode(as_text(read), &excerpt_why);
    EXPECT_EQ(excerpt_why, "");
    EXPECT_EQ(excerpt, decode(wav_corpus::wav_file(format, start), &why));
}

TEST_F(ReadSoundFile, SaysWhyAFileCannotBeOpened) {
    std::vector<unsigned char> read;
    std::string why;
    EXPECT_FALSE(read_sound_file(path.c_str(), &read, &why));
    EXPECT_EQ(why, "Can't open sound file " + path + ": No such file or directory");
}

// Runs `read` on a thread of its own and waits a minute at most, far beyond any read of a
// small file; a read still waiting then is let go by a writer opening the FIFO at `fifo`.
bool finishes_without_waiting(const std::string& fifo, const std::function<bool()>& read,
                              bool* result) {
    std::future<bool> done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) {
        *result = done.get();
        return true;
    }
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    *result = done.get();
    return false;
}

// A FIFO is never opened to wait for a writer, nor read when a writer has put a whole WAV file
// into it: the bytes are all still there afterwards. The live read and the render's are one.
TEST_F(ReadSoundFile, AFifoIsRefusedWithoutWaitingOrReading) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string link = (dir / "link.wav").string();
    std::filesystem::create_symlink(path, link);
    const std::string wav = wav_corpus::wav_file({1, 1, 8000, 16}, tone(2000));
    for (const bool written : {false, true}) {
        int holder = -1;
        if (written) {
            // Read and write end at once: opening it so never waits.
            holder = open(path.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(write(holder, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
        }
        for (const std::string& name : {path, link}) {
            SCOPED_TRACE(name + (written ? ", written" : ", no writer"));
            std::vector<unsigned char> read;
            std::string why;
            bool ok = true;
            EXPECT_TRUE(finishes_without_waiting(
                path, [&] { return read_sound_file(name.c_str(), &read, &why); }, &ok));
            EXPECT_FALSE(ok);
            EXPECT_EQ(why, "Sound file " + name + " is not a regular file");
            EXPECT_TRUE(read.empty());
            WavData rendered;
            EXPECT_FALSE(wav_decode(read, &rendered));
        }
        if (written) {
            std::string left(wav.size() + 1, '\0');
            EXPECT_EQ(read(holder, left.data(), left.size()), static_cast<ssize_t>(wav.size()));
            EXPECT_EQ(left.substr(0, wav.size()), wav);
            close(holder);
        }
    }
}

// A header claiming the largest sound RIFF holds, over a file of a gigabyte that is nearly all
// hole: a strike's length is read and decoded, and the same comes out as of a file that holds
// only that much.
TEST_F(ReadSoundFile, AGigabyteIsReadOnlyUpToAStrike) {
    const wav_corpus::Format format{1, 2, 48000, 16};
    const std::string start = tone(4 * 48000 * 3);
    const std::uint64_t size = 1ull << 30;
    write_long_recording(path, format, start, size - 44);

    std::vector<unsigned char> read;
    ASSERT_NO_FATAL_FAILURE(read_no_more_than(path, 4 * 48001 * 2 + 4096, &read));
    const std::uint64_t frames = wav_strike_frames(48000);
    EXPECT_EQ(read.size(), 44 + frames * 4);

    // As a file of that sound alone plays, live and rendered.
    const std::string alone =
        wav_corpus::wav_file(format, start.substr(0, static_cast<size_t>(frames) * 4));
    WavData rendered;
    ASSERT_TRUE(wav_decode(read, &rendered));
    WavData expected;
    ASSERT_TRUE(wav_decode(as_bytes(alone), &expected));
    EXPECT_EQ(rendered.samples, expected.samples);
    std::string live_why;
    std::string why;
    EXPECT_EQ(decode(as_text(read), &live_why), decode(alone, &why));
    EXPECT_EQ(live_why, "");
}

// Chunk sizes near 2^32, where a sum of offsets overflows 32 bits: before, between and as the
// chunks that matter, odd so their pad byte counts too. Nothing plays, nothing the size claims
// is read or held, and the live decode and the render say the same.
TEST(WalkChunks, SizesThatOverflowPlayNothing) {
    using wav_corpus::le;
    const std::string fmt = wav_corpus::wav_file({1, 1, 48000, 16}, "").substr(20, 16);
    const std::string sound = tone(9600);
    for (const std::uint64_t huge : {0xFFFFFFFFull, 0xFFFFFFFEull, 0xFFFFFFF1ull, 0x80000001ull}) {
        const std::string claim = le(huge, 4);
        const struct {
            const char* name;
            std::string chunks;
        } cases[] = {
            {"ListBeforeFmt", "LIST" + claim + "INFO" + "fmt " + le(16, 4) + fmt + "data" +
                                  le(sound.size(), 4) + sound},
            {"ListBetween",
             "fmt " + le(16, 4) + fmt + "LIST" + claim + "data" + le(sound.size(), 4) + sound},
            {"Fmt", "fmt " + claim + fmt + "data" + le(sound.size(), 4) + sound},
            {"Data", "fmt " + le(16, 4) + fmt + "data" + claim + sound},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(huge));
            const std::string file = "RIFF" + claim + "WAVE" + c.chunks;
            CountedFile counted{file};
            std::vector<unsigned char> excerpt;
            std::string why;
            EXPECT_NE(excerpt_of(&counted, &excerpt, &why), Excerpt::made);
            EXPECT_LE(counted.read, file.size());
            EXPECT_TRUE(decode(file, &why).empty());
            EXPECT_NE(why, "");
            WavData rendered;
            EXPECT_FALSE(wav_decode(as_bytes(file), &rendered));
        }
    }
}

// The render reads its sound file as the live ring does and decodes what was read: on odd
// files, it plays exactly what the live decode plays. SDL's loader alone knows the companded
// and ADPCM encodings, and alone reads a format chunk longer than any PCM one; the render
// refuses them.
TEST_F(ReadSoundFile, TheRenderPlaysWhatTheLiveRingPlays) {
    using wav_corpus::le;
    const auto chunk = [](const std::string& id, const std::string& body) {
        return id + le(body.size(), 4) + body + (body.size() % 2 == 1 ? std::string(1, '\0') : "");
    };
    const auto riff = [](const std::string& chunks) {
        return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
    };
    // A format chunk whose block alignment is given apart from the other fields.
    const auto fmt = [](unsigned tag, unsigned chans, unsigned hz, unsigned bits, unsigned align) {
        return le(tag, 2) + le(chans, 2) + le(hz, 4) + le(hz * align, 4) + le(align, 2) +
               le(bits, 2);
    };
    const std::string mono = fmt(1, 1, 48000, 16, 2);
    const std::string sound = tone(9600);
    struct Case {
        const char* name;
        std::string file;
        bool live;    // the live decode plays it
        bool render;  // the render takes it
    } const cases[] = {
        {"Plain", riff(chunk("fmt ", mono) + chunk("data", sound)), true, true},
        {"Pcm8", riff(chunk("fmt ", fmt(1, 1, 8000, 8, 1)) + chunk("data", sound)), true, true},
        {"Pcm24", riff(chunk("fmt ", fmt(1, 2, 44100, 24, 6)) + chunk("data", sound)), true, true},
        {"Pcm32", riff(chunk("fmt ", fmt(1, 1, 96000, 32, 4)) + chunk("data", sound)), true, true},
        {"Float", riff(chunk("fmt ", fmt(3, 2, 22050, 32, 8)) + chunk("data", sound)), true, true},
        {"Extensible", riff(chunk("fmt ", extensible_fmt(1, 1, 48000, 16)) + chunk("data", sound)),
         true, true},
        {"Float64", riff(chunk("fmt ", fmt(3, 1, 48000, 64, 8)) + chunk("data", sound)), false,
         false},
        {"Rate1000", riff(chunk("fmt ", fmt(1, 1, 1000, 16, 2)) + chunk("data", sound)), true,
         true},
        {"Rate999", riff(chunk("fmt ", fmt(1, 1, 999, 16, 2)) + chunk("data", sound)), false,
         false},
        {"Rate192001", riff(chunk("fmt ", fmt(1, 1, 192001, 16, 2)) + chunk("data", sound)), false,
         false},
        {"Channels8", riff(chunk("fmt ", fmt(1, 8, 48000, 16, 16)) + chunk("data", sound)), true,
         true},
        {"Channels9", riff(chunk("fmt ", fmt(1, 9, 48000, 16, 18)) + chunk("data", sound)), false,
         false},
        {"OneFrame", riff(chunk("fmt ", mono) + chunk("data", "ab")), true, true},
        {"NoFrame", riff(chunk("fmt ", mono) + chunk("data", "")), false, false},
        // Shorter than a frame at the device's 48 kHz, or just as long.
        {"HalfADeviceFrame", riff(chunk("fmt ", fmt(1, 1, 96000, 16, 2)) + chunk("data", "ab")),
         false, false},
        {"ADeviceFrame", riff(chunk("fmt ", fmt(1, 1, 96000, 16, 2)) + chunk("data", "abcd")), true,
         true},
        {"PartialFrame", riff(chunk("fmt ", mono) + chunk("data", sound + "a")), false, false},
        // Long enough to be cut: the partial frame at its end is still seen.
        {"LongPartialFrame", riff(chunk("fmt ", mono) + chunk("data", tone(48000 * 2 * 3 + 1))),
         false, false},
        {"BlockAlign0", riff(chunk("fmt ", fmt(1, 1, 48000, 16, 0)) + chunk("data", sound)), false,
         false},
        {"BlockAlignHalfAFrame",
         riff(chunk("fmt ", fmt(1, 2, 48000, 16, 2)) + chunk("data", sound)), false, false},
        {"BlockAlignTwoFrames", riff(chunk("fmt ", fmt(1, 1, 48000, 16, 4)) + chunk("data", sound)),
         false, false},
        {"Fmt14", riff(chunk("fmt ", mono.substr(0, 14)) + chunk("data", sound)), false, false},
        {"Fmt18", riff(chunk("fmt ", mono + le(0, 2)) + chunk("data", sound)), true, true},
        {"FmtOdd", riff(chunk("fmt ", mono + "z") + chunk("data", sound)), true, true},
        {"DataBeforeFmt", riff(chunk("data", sound) + chunk("fmt ", mono)), false, false},
        {"TwoDataChunks", riff(chunk("fmt ", mono) + chunk("data", sound) + chunk("data", "ab")),
         true, true},
        {"FactAndList",
         riff(chunk("LIST", "INFOab") + chunk("fmt ", mono) + chunk("fact", le(10, 4)) +
              chunk("data", sound)),
         true, true},
        // After the sound nothing is looked at: a strike never needs it.
        {"TruncatedChunkAfterData",
         riff(chunk("fmt ", mono) + chunk("data", sound)) + "LIST" + le(100, 4) + "ab", true, true},
        {"RiffSizeTooLarge",
         "RIFF" + le(1 << 20, 4) + "WAVE" + chunk("fmt ", mono) + chunk("data", sound), true, true},
        {"RiffSizeTooSmall",
         "RIFF" + le(20, 4) + "WAVE" + chunk("fmt ", mono) + chunk("data", sound), true, true},
        {"NoRiff", "WAVE" + chunk("fmt ", mono) + chunk("data", sound), false, false},
        {"MuLaw", riff(chunk("fmt ", fmt(7, 1, 8000, 8, 1)) + chunk("data", sound)), true, false},
        {"ALaw", riff(chunk("fmt ", fmt(6, 1, 8000, 8, 1)) + chunk("data", sound)), true, false},
        {"FmtOver1K", riff(chunk("fmt ", mono + std::string(1100, '\0')) + chunk("data", sound)),
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary) << c.file;
        std::vector<unsigned char> read;
        std::string why;
        const bool ok = read_sound_file(path.c_str(), &read, &why);
        std::vector<float> live;
        if (ok) live = decode(as_text(read), &why);
        EXPECT_EQ(!live.empty(), c.live) << why;
        WavData rendered;
        EXPECT_EQ(ok && wav_decode(read, &rendered), c.render);
    }
}

}  // namespace
