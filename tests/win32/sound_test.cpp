// The Windows sound service: PlaySoundA through a winmm.dll loaded for each strike.
#include <gtest/gtest.h>

#include "bells/sound.h"
#include "tests/win32/child_process.h"
#include "util/clock.h"

namespace {

StrikeRequest now(const char* path) {
    return StrikeRequest{path, strike_due_now, strike_due_now};
}

}  // namespace

TEST(SoundWin32, StrikeRequestReturnsAtOnce) {
    const std::string wav = own_folder() + "\\ding.wav";
    long long start = clock_now_us();
    bool16 accepted = sound_device().strike(now(wav.c_str()));
    long long took_us = clock_now_us() - start;
    // Asynchronous: the call does not wait for the half-second recording.
    EXPECT_LT(took_us, 200000);
    EXPECT_TRUE(accepted == 0 || accepted == -1) << accepted;
    sound_device().strike(now(nullptr));  // stops the strike, if any; must not fail
}

TEST(SoundWin32, MissingFileIsSilentNotAnError) {
    const std::string wav = own_folder() + "\\no_such_sound.wav";
    long long start = clock_now_us();
    sound_device().strike(now(wav.c_str()));
    EXPECT_LT(clock_now_us() - start, 200000);
}
