// Finds the strikes in a recording of the program and measures them against the schedule:
//   onset_deviation RAW_FILE INTERVAL_MS GAP_UNIT_MS GROUP...
// RAW_FILE is 48 kHz stereo 32-bit float in the machine's byte order (what `parec
// --format=float32ne` records). Prints one line:
//   strikes N found M cut C largest MS mean MS
// where a cut strike is one whose samples differ from the first strike's (a gap from an
// underrun), and largest and mean are "-" unless every strike was found.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

std::vector<float> first_channel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frame_bytes = ring::channels * sizeof(float);
    std::vector<float> audio(bytes.size() / frame_bytes);
    for (size_t i = 0; i < audio.size(); ++i) {
        std::memcpy(&audio[i], bytes.data() + i * frame_bytes, sizeof(float));
    }
    return audio;
}

// Each strike restarts the same recording, so up to the next strike (or as far as the first
// strike went) it must repeat the first strike sample for sample.
int cut_strikes(const std::vector<float>& audio, const std::vector<long>& onsets) {
    auto end_of = [&](size_t i) {
        return i + 1 < onsets.size() ? onsets[i + 1] : static_cast<long>(audio.size());
    };
    const long first_length = end_of(0) - onsets[0];
    int cut = 0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const long length = std::min(first_length, end_of(i) - onsets[i]);
        if (!std::equal(audio.begin() + onsets[0], audio.begin() + onsets[0] + length,
                        audio.begin() + onsets[i])) {
            ++cut;
        }
    }
    return cut;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: onset_deviation RAW_FILE INTERVAL_MS GAP_UNIT_MS GROUP...\n");
        return 2;
    }
    std::vector<int> groups;
    for (int i = 4; i < argc; ++i) groups.push_back(std::atoi(argv[i]));
    const std::vector<double> nominal =
        ring::nominal_starts(groups, std::atoi(argv[2]), std::atoi(argv[3]));
    const std::vector<float> audio = first_channel(argv[1]);
    const std::vector<long> onsets = ring::find_onsets(audio);

    std::printf("strikes %zu found %zu cut %d", nominal.size(), onsets.size(),
                onsets.empty() ? 0 : cut_strikes(audio, onsets));
    if (onsets.size() != nominal.size()) {
        std::printf(" largest - mean -\n");
        return 0;
    }
    double largest = 0;
    double sum = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        double at_ms = static_cast<double>(onsets[i] - onsets[0]) * 1000.0 / ring::rate;
        double deviation = std::fabs(at_ms - nominal[i]);
        largest = std::max(largest, deviation);
        sum += deviation;
    }
    std::printf(" largest %.3f mean %.3f\n", largest, sum / static_cast<double>(onsets.size()));
    return 0;
}
