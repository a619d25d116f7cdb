// Control of the fakes that unit tests link in place of the platform: a virtual clock that
// sleeping advances, a sound device that records each strike (and sinks like it of a test's
// own), an executable path the test chooses, a user folder it chooses, and a process exit that
// throws instead of leaving.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bells/sink.h"

namespace fake {

// A strike as the sound service was asked for it: when (virtual time), the request's due time
// and place in the schedule, its sound and its bell.
struct Strike {
    long long time_us;
    long long due_us;
    long long nominal_us;
    std::string path;
    int bell;
};

// A sink that records each strike it takes at the virtual time it takes it, as the fake device
// does, and what it was told besides.
class Recorder : public Sink {
  public:
    void prepare(const char* path) override { prepared_.push_back(path); }
    bool16 strike(const StrikeRequest& strike) override;
    void finish() override { ++finished_; }
    void set_debug(bool on) override { debug_ = on; }

    // Strikes placed on the ring's schedule; the user's own keys, sounded at once, apart.
    const std::vector<Strike>& strikes() const { return strikes_; }
    const std::vector<Strike>& keys() const { return keys_; }
    const std::vector<std::string>& prepared() const { return prepared_; }
    int finished() const { return finished_; }
    bool debug() const { return debug_; }
    void clear() { *this = Recorder(); }

  private:
    std::vector<Strike> strikes_;
    std::vector<Strike> keys_;
    std::vector<std::string> prepared_;
    int finished_ = 0;
    bool debug_ = false;
};

// The fake device that sound_device() hands out.
Recorder& device();

// Thrown by end_process so a test can see the status of an exit.
struct Exit {
    int status;
};

// Virtual time; starts at 0 after reset().
long long now_us();

// Strikes the device took since reset(), in order.
const std::vector<Strike>& strikes();

// Called inside every strike the device takes, after it is recorded (for re-entrant calls).
void on_strike(std::function<void()> hook);

// The path module_file_name reports; an empty string makes it fail.
void set_module_path(const std::string& path);

// The folder user_data_folder reports; an empty string (the default) means none.
void set_user_folder(const std::string& path);

// The folder user_state_folder reports (the trainer's progress goes there); an empty string
// means none. After reset() a fresh empty folder of this process's own under the temporary
// folder, removed at the next reset(), so no test writes to the user's real state.
void set_state_folder(const std::string& path);
const std::string& state_folder();

// The output devices the sound service lists (none: it cannot list them); after reset() a
// built-in card and a USB speaker. The device sound_open_device opened, or "".
void set_sound_devices(const std::vector<std::string>& names);
const std::string& opened_sound_device();

// Stops the process, as SIGSTOP would, from virtual time `at_us` for `for_us`: a sleep that
// reaches past its start wakes no sooner than its end. One stop at a time; reset() clears it.
void stop_at(long long at_us, long long for_us);

// Clears the device, hooks, stops and time.
void reset();

}  // namespace fake
