// A simulated sound device on virtual time.
#include "tests/fakes/sound_device.h"

#include <algorithm>
#include <cmath>

namespace fake {

void PrintTo(const DeviceModel& model, std::ostream* out) {
    *out << model.name;
}

DeviceModel device_model(const char* name, void (*adjust)(DeviceModel*)) {
    DeviceModel model;
    model.name = name;
    adjust(&model);
    return model;
}

double Random::uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
}

SoundDevice::SoundDevice(const DeviceModel& model, long long start_us, long long restart_us)
    : model_(model),
      rate_(48000 * (1 + model.clock_error) / 1e6),
      random_{0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(model.period_frames)},
      start_us_(start_us),
      restart_us_(restart_us),
      next_stall_us_(model.stall_every_ms * 1000) {}

namespace {

const long long page_bytes = 4096;
const long long frame_bytes = 8;  // stereo float

}  // namespace

long long SoundDevice::paged_callback_us(long long taken) {
    if (taken == 0) {
        writer_us_ = static_cast<double>(start_us_);
    } else {
        // The previous callback's frames are written: each full page waits for an empty pipe.
        buffered_ += model_.period_frames * frame_bytes;
        for (; buffered_ >= page_bytes; buffered_ -= page_bytes, ++pages_) {
            if (pages_ == 0) {
                reader_start_us_ = writer_us_ + model_.reader_wakes_ms * 1000;
            } else if (pages_ == 1) {
                writer_us_ = std::max(writer_us_, reader_start_us_);
            } else {
                // The reader takes 48 frames a step, its steps on its own clock; it has
                // emptied `pages_` pages at its first step past them.
                const double frames = static_cast<double>(pages_ * page_bytes / frame_bytes);
                const double step = model_.step_ms;
                const double steps = model_.steady_steps
                                         ? std::ceil(frames / (rate_ * 1000 * step)) * step
                                         : std::ceil(frames / 48) * 48 / rate_ / 1000;
                writer_us_ = std::max(writer_us_, reader_start_us_ + steps * 1000);
            }
        }
    }
    writer_us_ += random_.uniform() * model_.jitter_ms * 1000;
    const double since_us = writer_us_ - static_cast<double>(start_us_);
    double late_us = 0;
    if (since_us < model_.settle_ms * 1000) {
        late_us = model_.settle_late_ms * 1000 * (1 - since_us / (model_.settle_ms * 1000));
    }
    previous_us_ = std::max(previous_us_, static_cast<long long>(writer_us_ + late_us));
    return previous_us_;
}

double SoundDevice::on_time_frame(double time_us) const {
    if (model_.paged_pipe) return (time_us - reader_start_us_) * rate_;
    return model_.depth_periods * model_.period_frames +
           (time_us - static_cast<double>(start_us_)) * rate_;
}

long long SoundDevice::next_callback_us(long long taken) {
    if (model_.paged_pipe) return paged_callback_us(taken);
    const int period = model_.period_frames;
    if (model_.stopped_s > 0 && start_us_ != restart_us_ &&
        taken - count_from_ >= static_cast<long long>(rate_ * 1e6)) {
        // Stopped: when it goes on, the device starts afresh from where it stood.
        start_us_ = restart_us_;
        count_from_ = taken;
    }
    const long long frame = taken - count_from_;
    const double depth = model_.depth_periods * period;
    const double fill = model_.first_fill_ms * 48000 / 1000;
    // The burst this period belongs to asks when the device has room for all of it.
    const long long burst_first =
        frame / (static_cast<long long>(period) * model_.burst) * period * model_.burst;
    double asks_us = static_cast<double>(start_us_);
    if (burst_first + period * model_.burst > depth + fill) {
        asks_us += (static_cast<double>(burst_first) + period * model_.burst - depth) / rate_;
    } else {
        // Within the first fill: at once, or spread out as some devices take it.
        asks_us += static_cast<double>(burst_first / period) * model_.fill_spacing_periods *
                   period / rate_;
    }
    double late_us = random_.uniform() * model_.jitter_ms * 1000;
    if (model_.late_one_in > 0 && random_.uniform() * model_.late_one_in < 1) {
        late_us += random_.uniform() * model_.late_max_ms * 1000;
    }
    const double since_us = asks_us - static_cast<double>(start_us_);
    if (since_us < model_.settle_ms * 1000) {
        late_us += model_.settle_late_ms * 1000 * (1 - since_us / (model_.settle_ms * 1000));
    }
    double at_us = asks_us + late_us;
    if (model_.stall_every_ms > 0 && at_us >= static_cast<double>(start_us_) + next_stall_us_) {
        // The callbacks due during a stall all come at its end.
        const double stall_us = 10000 + random_.uniform() * 20000;
        const double stall_end = static_cast<double>(start_us_) + next_stall_us_ + stall_us;
        if (at_us < stall_end) {
            at_us = stall_end;
        } else {
            next_stall_us_ += model_.stall_every_ms * 1000 * (0.5 + random_.uniform());
        }
    }
    previous_us_ = std::max(previous_us_, static_cast<long long>(at_us));
    return previous_us_;
}

}  // namespace fake
