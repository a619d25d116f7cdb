// Placeholder until the SDL sound service is built.
#include "bells/sound.h"

bool16 play_wav(const char*) { return 0; }
