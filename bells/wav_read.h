// The program's one WAV reader: a sound file read without ever blocking on what is not a
// regular file, its chunks walked and its format parsed in one place, in a time and memory
// that do not grow with the file. The live sound service and the render both read through it,
// so the two never accept different files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A larger file read whole is no strike's recording (over a minute and a half of CD sound),
// and reading it would hold up the first strike. PCM and float files are never read whole.
const std::size_t sound_file_limit = 16u << 20;
// The longest a strike sounds: the slow tempo's last pause and the final waits, 1.81 s, before
// the program ends. Reading or converting more would only delay the first strike.
const double strike_limit_s = 2;
// No recording is made outside these rates (telephone sound, the lowest in use, is 8000 Hz);
// they keep the conversion's ratio, and with it the work per strike, small.
const int sound_rate_min = 1000;
const int sound_rate_max = 192000;
const int sound_channels_max = 8;
// The rate the live sound service plays at: a recording shorter than one of its frames holds
// nothing it can play.
const int sound_device_rate = 48000;

// The fields of a format chunk, the encoding's tag taken from the sub-format of an extensible
// one.
struct WavFormat {
    unsigned tag = 0;  // 1 PCM, 3 IEEE float; 0 for an extensible chunk of no known sub-format
    unsigned channels = 0;
    std::uint32_t rate = 0;
    unsigned block_align = 0;
    unsigned bits = 0;
};

// Parses the `size` bytes of a format chunk's body into `out`; false when it is too short for
// its fields (16 bytes, 40 for the extensible format).
bool wav_parse_format(const unsigned char* body, std::size_t size, WavFormat* out);

// The bytes of one frame of a format this program decodes itself (PCM of 8, 16, 24 or 32 bits
// or 32-bit float, 1 to sound_channels_max channels, sound_rate_min to sound_rate_max Hz), or 0
// for any other, which only SDL's loader may know.
std::uint64_t wav_plain_frame_bytes(const WavFormat& format);

// The frames of a recording of `rate` Hz that a strike can sound.
std::uint64_t wav_strike_frames(std::uint64_t rate);

// Reads `size` bytes at `offset` of a file into `to`; false when the file cannot give them all.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* to, std::size_t size)>;

// Reads from the `size` bytes at `bytes`, which outlive the reader.
ReadAt read_at_memory(const unsigned char* bytes, std::size_t size);

// Where the walk of a file's chunks found its format and its sound.
struct WavChunks {
    std::vector<unsigned char> fmt;  // the first format chunk's body
    WavFormat format;
    std::uint64_t data_at = 0;  // the first data chunk's body
    std::uint64_t data_length = 0;
};

enum class WavWalk { plain, other, refused };

// Walks the chunks of a RIFF/WAVE file of `file_size` bytes through `read_at`, up to the first
// data chunk after the format, looking at no more than `max_chunks` chunks. `plain` for a
// format wav_plain_frame_bytes takes; `other` for what is not RIFF/WAVE, another encoding, or
// no sound in reach; `refused`, with the reason in `why` (without the file's name), for a
// format or data chunk that runs past the end of the file, sound before its format, a plain
// format whose block alignment is not its frame, or a failed read (`unreadable` set).
WavWalk wav_walk_chunks(const ReadAt& read_at, std::uint64_t file_size, int max_chunks,
                        WavChunks* out, std::string* why, bool* unreadable);

// The chunks a file is walked over before its sound when it is read from a disk.
const int wav_file_chunks_max = 1000;

enum class Excerpt { made, whole_file, refused };

// A PCM or IEEE float WAV file of `file_size` bytes, read through `read_at`, as a WAV file in
// `out` of its format chunk and the first strike_limit_s seconds of its data chunk: what the
// whole file decodes to, read in a time and memory that do not grow with the file. `whole_file`
// for what is left to SDL's loader on the whole file (other encodings, formats no recording
// has, no data chunk in reach); `refused`, with the reason in `why` naming the file as `name`,
// for what wav_walk_chunks refuses.
Excerpt wav_strike_excerpt(const ReadAt& read_at, std::uint64_t file_size, const char* name,
                           std::vector<unsigned char>* out, std::string* why);

// Reads what a strike needs of the file at `path` into `bytes`: for PCM and IEEE float WAV
// files the excerpt above, whatever their length; any other file whole. False, with the reason
// in `why`, for a file that cannot be opened, is not a regular file (a FIFO, a directory, a
// device: never waited on), is read whole and is larger than sound_file_limit, or cannot be
// read; where the system refused to open or read it, its reason (as "Permission denied") also
// in `system_reason` when that is not null.
bool read_sound_file(const char* path, std::vector<unsigned char>* bytes, std::string* why,
                     std::string* system_reason = nullptr);

// A recording as interleaved float samples (full scale is 1) at its own rate and channels.
struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

// Decodes a RIFF/WAVE file in memory, its chunks walked as the one reader walks them: PCM 8,
// 16, 24 or 32-bit integer or 32-bit float, plain or as WAVE_FORMAT_EXTENSIBLE, at the rates
// and channels the live sound service takes, at least a frame of sound_device_rate long.
// Returns false for any other encoding and for truncated or inconsistent data.
bool wav_decode(const std::vector<unsigned char>& bytes, WavData* out);
