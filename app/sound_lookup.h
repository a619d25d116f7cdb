// Where the sound file is found. The places, in order: beside the program, the user's own
// recordings, then the shared folder of an installed or unpacked tree (../share/pealwire from
// the program). In each place the exact name serves first; only where the file system honours
// letter case and the exact name is missing does a name in the same folder that differs only in
// letter case serve (the first in byte order), and it serves before the next place. So where
// both ding.wav and Ding.WAV stand in one folder, each switch keeps its own.
#pragma once

#include <string>
#include <vector>

#include "util/text.h"

// The first place a sound is looked for: the program's own directory and `wav_name`, sized to
// the platform's path limit. Ends the process (status 2, with a message) when the program's
// own path is unknown or the path would not fit.
void build_wav_path(const char* wav_name, std::vector<char>* wav_path);

// Finds the sound in the first place that has it, starting from the first place in `wav_path`
// (as build_wav_path gives it), and leaves its path there; leaves `wav_path` as it is when no
// place has it, and with `debug` says on standard error every place it looked. A place whose
// path would not fit the platform's limit is left out.
void find_sound(const char* wav_name, std::vector<char>* wav_path, bool16 debug);

// Finds a sound the user names: a path with a folder as given, a bare name as find_sound finds
// it. True with the path found in `path`; false with the path looked for first (the name as
// given, or the place beside the program) in `path`.
bool find_named_sound(const std::string& name, std::string* path, bool16 debug);
