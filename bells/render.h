// Rendering a ring into a WAV file instead of playing it: the player runs on virtual time, its
// strikes are recorded and mixed by the live device's mixer on a perfect clock.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bells/tempo.h"
#include "bells/wav_read.h"
#include "util/text.h"

// One strike the player asked for, at its virtual time and its place in the schedule.
struct RenderedStrike {
    long long time_us;
    long long nominal_us;
    std::string path;
    int bell;
};

// What a ring sounds like: its strikes and where it ends, on virtual time.
struct RingCapture {
    std::vector<RenderedStrike> strikes;
    long long start_us;  // the first strike, or where the ring began when it strikes nothing
    long long end_us;    // the end of the final wait
};

// Reads the sound file at `path` as the render takes it: through the one reader, as the live
// ring reads it (regular files only, the header and the first strike_limit_s seconds), decoded
// to `sound`. False for a file that cannot be read, with the system's reason in
// `system_reason` where the system refused it, or that cannot be decoded.
bool render_read_sound(const char* path, WavData* sound, std::string* system_reason);

// Switches the pacers to virtual time, so waits before the ring take no time either.
void render_begin();

// Runs play_signal at `tempo` and the final wait on virtual time and records the strikes into
// the render's own sink; nothing is played and no sound service is opened. Leaves virtual time
// on.
RingCapture capture_ring(Tempo tempo, const char* path, const char* code, bool16 debug);

// Renders the ring of `code` at `tempo` with the WAV file at `path` into the file `out_path`
// (replacing it whole, or writing into it where it is no regular file; a folder is refused before
// anything is mixed), or into `stream` when it is not null, block by block as it is mixed, never
// all in memory. Returns the exit status; on failure an "Error:" line is printed and no file is
// left behind, nor when a signal ends the process.
int render_ring(Tempo tempo, const char* path, const char* code, bool16 debug, const char* out_path,
                std::FILE* stream);
