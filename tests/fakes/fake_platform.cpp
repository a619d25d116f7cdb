// Fakes of the clock, sound, module, user folder and exit seams.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "bells/device_choice.h"
#include "bells/sound.h"
#include "tests/fakes/fakes.h"
#include "util/clock.h"
#include "util/platform_files.h"
#include "util/process.h"

namespace {
// Replaces time, sound output, folders and process exit with values that a test sets and reads
// back through the fake namespace. Time stands still until clock_sleep_until_us moves it, so a run
// that would last minutes finishes at once and each strike is recorded at an exact moment.
// fake::reset puts the clock, the recorder, the device list and the state folder back to a known
// start and belongs before each test that relies on them.
long long virtual_now = 0;
std::function<void()> strike_hook;

// The device: a recorder that also runs the test's hook.
class FakeDevice : public fake::Recorder {
  public:
    bool16 strike(const StrikeRequest& strike) override {
        fake::Recorder::strike(strike);
        // Runs after the recording, so the hook already finds this strike among the recorded ones.
        if (strike_hook) strike_hook();
        return -1;
    }
} device_sink;
std::string module_path = "/opt/pealwire/bin/pealwire";
std::string user_folder;
std::string fresh_state_folder;
// The state folder goes with the process.
struct StateFolderRemoval {
    // Static objects go in reverse order of construction, so this one, declared after the folder's
    // name, still finds the name intact. The error code form of remove_all reports failures
    // without throwing, which a destructor must not do.
    ~StateFolderRemoval() {
        std::error_code ignored;
        if (!fresh_state_folder.empty()) std::filesystem::remove_all(fresh_state_folder, ignored);
    }
} state_folder_removal;
std::string state_folder_now;
std::vector<std::string> sound_devices;
std::string opened_device;
// -1 means that no stop is planned; reset puts it back.
long long stop_start = -1;
long long stop_end = -1;
}  // namespace

namespace fake {
long long now_us() {
    return virtual_now;
}
// Live strikes are kept in a list of their own, so strikes() holds only the others. Each entry
// carries the virtual time of the call beside the time it was due, which lets a test measure
// lateness.
bool16 Recorder::strike(const StrikeRequest& strike) {
    (strike.live ? keys_ : strikes_)
        .push_back({virtual_now, strike.due_us, strike.nominal_us, strike.path, strike.bell});
    return -1;
}
Recorder& device() {
    return device_sink;
}
const std::vector<Strike>& strikes() {
    return device_sink.strikes();
}
void on_strike(std::function<void()> hook) {
    strike_hook = std::move(hook);
}
void set_module_path(const std::string& path) {
    module_path = path;
}
void set_user_folder(const std::string& path) {
    user_folder = path;
}
void set_state_folder(const std::string& path) {
    state_folder_now = path;
}
const std::string& state_folder() {
    return state_folder_now;
}
void set_sound_devices(const std::vector<std::string>& names) {
    sound_devices = names;
}
const std::string& opened_sound_device() {
    return opened_device;
}
void stop_at(long long at_us, long long for_us) {
    stop_start = at_us;
    stop_end = at_us + for_us;
}
void reset() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // The name is drawn once per process and reused by later resets; its random part keeps test
    // programs running side by side out of each other's folder.
    if (fresh_state_folder.empty()) {
        std::random_device entropy;
        fresh_state_folder =
            (fs::temp_directory_path(ignored) /
             ("pealwire-unit-state-" + std::to_string(entropy()) + std::to_string(entropy())))
                .string();
    }
    // Emptied on every reset, so no state saved by one test reaches the next.
    fs::remove_all(fresh_state_folder, ignored);
    fs::create_directories(fresh_state_folder, ignored);
    // A subfolder that is not created here, so the code under test starts without a state folder,
    // as on a first run.
    state_folder_now = (fs::path(fresh_state_folder) / "pealwire").string();
    virtual_now = 0;
    stop_start = -1;
    stop_end = -1;
    device_sink.clear();
    // The hook is dropped so that it cannot run in a later test on variables that are gone. The
    // module path and user folder, by contrast, keep their values across a reset.
    strike_hook = nullptr;
    sound_devices = {"Built-in Audio Analog Stereo", "USB Speaker Analog Stereo"};
    opened_device.clear();
    virtual_time_stop();
}
}  // namespace fake

long long clock_now_us() {
    return virtual_now;
}

void clock_sleep_until_us(long long deadline_us) {
    // Time does not run backwards: a deadline already past returns at once with the clock
    // unchanged.
    if (deadline_us > virtual_now) virtual_now = deadline_us;
    // A sleep that would end inside the stop ends with it instead. With a stop from 1000 to 3000,
    // sleeping until 1300 wakes at 3000, while sleeping until 1000 or 3500 wakes on time.
    if (stop_start >= 0 && virtual_now > stop_start && virtual_now < stop_end) {
        virtual_now = stop_end;
    }
}

Sink& sound_device() {
    return device_sink;
}

bool sound_list_devices(std::vector<std::string>* names, std::string* error) {
    // An empty list stands for a machine without sound; `names` is then left as it was.
    if (sound_devices.empty()) {
        *error = "No audio driver";
        return false;
    }
    *names = sound_devices;
    return true;
}

bool sound_open_device(const char* wanted, std::string* error) {
    // The choice is made by the program's own choose_device, so tests exercise its real matching
    // rules; a negative index means no match and leaves the opened device unchanged.
    const int at = choose_device(sound_devices, wanted, error);
    if (at < 0) return false;
    opened_device = sound_devices[static_cast<size_t>(at)];
    return true;
}

int user_data_folder(char* buf, int size) {
    // With no folder set the answer is 0 and `buf` is not written, so a caller must check the
    // length before using it.
    if (user_folder.empty()) return 0;
    int length = static_cast<int>(user_folder.size());
    if (length > size) return length;
    std::memcpy(buf, user_folder.c_str(), user_folder.size() + 1);
    return length;
}

int user_state_folder(char* buf, int size) {
    if (state_folder_now.empty()) return 0;
    int length = static_cast<int>(state_folder_now.size());
    if (length > size) return length;
    std::memcpy(buf, state_folder_now.c_str(), state_folder_now.size() + 1);
    return length;
}

int module_file_name(char* buf, int size) {
    if (module_path.empty()) return 0;
    int length = static_cast<int>(module_path.size());
    if (length > size) return length;
    std::memcpy(buf, module_path.c_str(), module_path.size() + 1);
    return length;
}

void end_process(int status) {
    std::fflush(stdout);
    // Thrown so that the test program survives: as with a real exit, the code after the call does
    // not run, but destructors up the stack do. A catch-all handler on the way would swallow it.
    throw fake::Exit{status};
}
