// The sound service: one strike of a WAV file at a time.
#pragma once

#include <string>
#include <vector>

#include "bells/strike.h"
#include "util/text.h"

// Starts one strike of the WAV file at `strike.path`, asynchronously, at the time the request
// says (a service that cannot place strikes plays it now); a strike still sounding is cut off.
// A file or device that cannot play gives silence, never another sound, and nothing is
// printed. Returns true (all bits set) when the service took the request, false otherwise.
bool16 play_wav(const StrikeRequest& strike);

// Opens the device and reads the WAV file at `path` now, for a ringer whose strikes come at
// times it does not choose (a linked box): its first strike is then as punctual as the rest.
void sound_prepare(const char* path);

// No strike follows: the service lets its device go once the last strike has sounded, while
// the caller waits, rather than at exit. Later strikes are silent.
void sound_finish();

// With `on`, the service says on standard error, after what the program has printed so far,
// which audio device it opened (driver, rate, buffer) or why none opened, and which sound
// file it could not decode, with the reason. Off, it prints nothing, as before.
void sound_set_debug(bool on);

// The output devices of the audio driver in use, by the names /DEVICE: takes, into `names`;
// false with the reason in `error` when the service cannot list them.
bool sound_list_devices(std::vector<std::string>* names, std::string* error);

// Opens the output device that `wanted` names (see device_choice.h) for every strike that
// follows, now rather than at the first strike; false with the reason in `error` when it
// matches none or several, or does not open. Then every strike is silent.
bool sound_open_device(const char* wanted, std::string* error);
