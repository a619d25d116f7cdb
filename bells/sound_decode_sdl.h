// The SDL sound service's file step: a sound file read without ever blocking on what is not a
// regular file, and its bytes decoded by SDL's WAV loader and converted to the device format,
// bounded in time and memory whatever the header claims. Apart from the service so it can be
// run on a byte buffer (tests, fuzzing).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// SDL's calls the decode needs; the service resolves them from the library it loads, a test
// takes them from the library it links.
struct SdlDecodeApi {
    decltype(&SDL_BuildAudioCVT) BuildAudioCVT;
    decltype(&SDL_ConvertAudio) ConvertAudio;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_RWFromConstMem) RWFromConstMem;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
};

// A larger file read whole is no strike's recording (over a minute and a half of CD sound),
// and reading it would hold up the first strike. PCM and float files are never read whole.
const std::size_t sound_file_limit = 16u << 20;
// The longest a strike sounds: the slow tempo's last pause and the final waits, 1.81 s, before
// the program ends. Converting more would only delay the first strike.
const double strike_limit_s = 2;
// No recording is made outside these rates (telephone sound, the lowest in use, is 8000 Hz);
// they keep the conversion's ratio, and with it the work per strike, small.
const int sound_rate_min = 1000;
const int sound_rate_max = 192000;
const int sound_channels_max = 8;

// Reads `size` bytes at `offset` of a file into `to`; false when the file cannot give them all.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* to, std::size_t size)>;

enum class Excerpt { made, whole_file, refused };

// A PCM or IEEE float WAV file of `file_size` bytes, read through `read_at`, as a WAV file in
// `out` of its format chunk and the first strike_limit_s seconds of its data chunk: what the
// whole file decodes to, read in a time and memory that do not grow with the file. `whole_file`
// for what is left to SDL's loader on the whole file (other encodings, formats no recording
// has, no data chunk in reach); `refused`, with the reason in `why` naming the file as `name`,
// for a chunk that runs past the end of the file, sound before its format, or a failed read.
Excerpt wav_strike_excerpt(const ReadAt& read_at, std::uint64_t file_size, const char* name,
                           std::vector<unsigned char>* out, std::string* why);

// Reads what a strike needs of the file at `path` into `bytes`: for PCM and IEEE float WAV
// files the excerpt above, whatever their length; any other file whole. False, with the reason
// in `why`, for a file that cannot be opened, is not a regular file (a FIFO, a directory, a
// device: never waited on), is read whole and is larger than sound_file_limit, or cannot be
// read.
bool read_sound_file(const char* path, std::vector<unsigned char>* bytes, std::string* why);

// The settings of SDL's loader that the decode relies on: a truncated file is an unplayable
// file, not a shorter strike.
void prepare_wav_decoding(const SdlDecodeApi& api);

// Decodes the WAV file held in `bytes` and converts it to interleaved float samples of `rate`
// Hz and `channels`, at most strike_limit_s seconds of them. Empty on any failure, with the
// reason in `why` as a line that names the file as `name`.
std::vector<float> decode_wav_sdl(const SdlDecodeApi& api, const unsigned char* bytes,
                                  std::size_t size, int rate, int channels, const char* name,
                                  std::string* why);
