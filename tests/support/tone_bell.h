// Bells of a single pitch, and where each one's strikes start in a capture where several sound
// at once: how two lines' codes mixed on one device are told apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ring {

// A WAV file of a sine at `hz`, held at one height for nearly a strike's spacing, then faded
// out, so what sounds of it at a moment reads off its own frequency alone, and a strike cut off
// by another is seen.
std::string tone_wav(double hz);

// The level of the tone of `hz` at each frame of `audio`, over the 1 ms before it: a whole
// number of periods of every whole-kilohertz tone, so the others' cancel. A strike held is at 1.
std::vector<double> tone_levels(const std::vector<float>& audio, double hz);

// The frames where a strike starts: its level first reaching a half, after having fallen below
// an eighth.
std::vector<std::size_t> tone_strikes(const std::vector<double>& levels);

}  // namespace ring
