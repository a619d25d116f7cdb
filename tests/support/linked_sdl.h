// The WAV decoding calls on the SDL a test, fuzz target or benchmark links, where the program
// itself loads SDL at run time.
#pragma once

#include "bells/sound_decode_sdl.h"

inline const SdlDecodeApi linked_sdl_decode_api{
    SDL_BuildAudioCVT,  SDL_ConvertAudio,       SDL_FreeWAV, SDL_GetError, SDL_LoadWAV_RW,
    SDL_RWFromConstMem, SDL_SetHintWithPriority};
