// The sound service: one strike of a WAV file at a time, and the choice of its device.
#pragma once

#include <string>
#include <vector>

#include "bells/sink.h"

// The live device: the platform's sound service as a sink. A strike starts asynchronously; a
// file or device that cannot play gives silence, never another sound, and nothing is printed
// unless debug is on (then it says which audio device it opened, driver, rate and buffer, or
// why none opened, and which sound file it could not decode, after what the program has printed
// so far). After finish, later strikes are silent.
Sink& sound_device();

// The output devices of the audio driver in use, by the names /DEVICE: takes, into `names`;
// false with the reason in `error` when the service cannot list them.
bool sound_list_devices(std::vector<std::string>* names, std::string* error);

// Opens the output device that `wanted` names (see device_choice.h) for every strike that
// follows, now rather than at the first strike; false with the reason in `error` when it
// matches none or several, or does not open. Then every strike is silent.
bool sound_open_device(const char* wanted, std::string* error);
