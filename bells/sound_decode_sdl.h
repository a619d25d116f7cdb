// The SDL sound service's decode: the bytes the one reader (wav_read.h) read of a sound file,
// decoded by SDL's WAV loader and converted to the device format, bounded in time and memory
// whatever the header claims. Apart from the service so it can be run on a byte buffer (tests,
// fuzzing).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bells/wav_read.h"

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

// The settings of SDL's loader that the decode relies on: a truncated file is an unplayable
// file, not a shorter strike.
void prepare_wav_decoding(const SdlDecodeApi& api);

// Decodes the WAV file held in `bytes` and converts it to interleaved float samples of `rate`
// Hz and `channels`, at most strike_limit_s seconds of them. Empty on any failure, with the
// reason in `why` as a line that names the file as `name`.
std::vector<float> decode_wav_sdl(const SdlDecodeApi& api, const unsigned char* bytes,
                                  std::size_t size, int rate, int channels, const char* name,
                                  std::string* why);
