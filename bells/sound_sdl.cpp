// The sound service on SDL2: loads SDL, opens and lets go of the device, decodes the files, and
// wires the device's callback to the mixer, which places each strike at the output frame that
// matches the time it was requested.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bells/device_choice.h"
#include "bells/mixer.h"
#include "bells/sound.h"
#include "bells/sound_decode_sdl.h"
#include "bells/wav_read.h"
#include "util/clock.h"
#include "util/print.h"

namespace {

// Stereo float is what PulseAudio and PipeWire mix in, so SDL passes it through unconverted.
const int device_rate = sound_device_rate;
const int device_channels = 2;
// A real device's stream gets 40 ms: with SDL's PulseAudio driver the server's buffer is about
// one callback long, and 5, 10 and 20 ms all underran there on an idle machine, cutting gaps
// into strikes. The unclocked test drivers keep 5 ms, a whole number of milliseconds, so SDL's
// disk driver can run in real time.
const Uint16 device_buffer_frames = 1920;
const Uint16 test_buffer_frames = 240;
// From request to sound, beyond one buffer: room for a late or bursty audio thread; a strike
// whose frame has already been rendered starts at once.
constexpr double latency_margin_us = 40000;
// Up to the lateness at which the pacer re-bases its chain, a strike still counts as on time
// after its sleep; that must leave its frame still to come.
static_assert(pacer_rebase_us < latency_margin_us, "a strike placed at its due time is late");

struct Recording {
    std::string path;
    MixerSound sound;  // device format; empty when the file cannot play
};

// Resting: let go after a quiet while, SDL's audio stopped, the recordings kept; the next
// strike or prepare opens the device again.
enum class DeviceState { closed, open, resting, failed };

// SDL is loaded on the first strike, not at start-up: with the libraries beneath it, it costs
// every run some 12 ms, and a run that rings nothing (the help page, an error) needs none of
// it. A machine without SDL rings silently.
struct SdlApi {
    decltype(&SDL_BuildAudioCVT) BuildAudioCVT;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_ConvertAudio) ConvertAudio;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_GetVersion) GetVersion;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_RWFromConstMem) RWFromConstMem;
    decltype(&SDL_LockAudioDevice) LockAudioDevice;
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
    // SDL_GetDefaultAudioInfo came with SDL 2.24; older libraries lack it.
    int (*GetDefaultAudioInfo)(char** name, SDL_AudioSpec* spec, int iscapture);
    decltype(&SDL_free) free;
};

SdlApi sdl{};

SdlDecodeApi decode_api() {
    return SdlDecodeApi{sdl.BuildAudioCVT,      sdl.ConvertAudio, sdl.FreeWAV,
                        sdl.GetError,           sdl.LoadWAV_RW,   sdl.RWFromConstMem,
                        sdl.SetHintWithPriority};
}

#if defined(__APPLE__)
const char* const sdl_library = "libSDL2-2.0.0.dylib";
#else
const char* const sdl_library = "libSDL2-2.0.so.0";
#endif

bool debug_on = false;

// A diagnostic line of /DEBUG on standard error, after what standard output holds.
void debug_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_line(const char* fmt, ...) {
    if (!debug_on) return;
    std::fflush(stdout);
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    va_end(args);
    text.resize(text.size() - 1);
    // Through the program's printing, which shows a terminal any control characters in a path
    // harmlessly.
    print_err("DEBUG: %s\n", text.c_str());
}

const char* missing_symbol = nullptr;
// Why SDL could not be loaded, for /DEVICES and /DEVICE:.
std::string load_failure;

template <typename F>
bool resolve(void* library, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    if (*function == nullptr) missing_symbol = name;
    return *function != nullptr;
}

bool load_sdl() {
    void* library = dlopen(sdl_library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        load_failure = std::string("SDL not found: ") + (why != nullptr ? why : sdl_library);
        debug_line("SDL not found, the ring is silent: %s", why != nullptr ? why : sdl_library);
        return false;
    }
    bool ok = resolve(library, "SDL_BuildAudioCVT", &sdl.BuildAudioCVT) &&
              resolve(library, "SDL_CloseAudioDevice", &sdl.CloseAudioDevice) &&
              resolve(library, "SDL_ConvertAudio", &sdl.ConvertAudio) &&
              resolve(library, "SDL_GetCurrentAudioDriver", &sdl.GetCurrentAudioDriver) &&
              resolve(library, "SDL_GetNumAudioDevices", &sdl.GetNumAudioDevices) &&
              resolve(library, "SDL_GetAudioDeviceName", &sdl.GetAudioDeviceName) &&
              resolve(library, "SDL_FreeWAV", &sdl.FreeWAV) &&
              resolve(library, "SDL_InitSubSystem", &sdl.InitSubSystem) &&
              resolve(library, "SDL_LoadWAV_RW", &sdl.LoadWAV_RW) &&
              resolve(library, "SDL_RWFromConstMem", &sdl.RWFromConstMem) &&
              resolve(library, "SDL_LockAudioDevice", &sdl.LockAudioDevice) &&
              resolve(library, "SDL_LogSetOutputFunction", &sdl.LogSetOutputFunction) &&
              resolve(library, "SDL_OpenAudioDevice", &sdl.OpenAudioDevice) &&
              resolve(library, "SDL_PauseAudioDevice", &sdl.PauseAudioDevice) &&
              resolve(library, "SDL_Quit", &sdl.Quit) &&
              resolve(library, "SDL_SetHint", &sdl.SetHint) &&
              resolve(library, "SDL_SetHintWithPriority", &sdl.SetHintWithPriority) &&
              resolve(library, "SDL_UnlockAudioDevice", &sdl.UnlockAudioDevice);
    // What /DEBUG reports with.
    ok = ok && resolve(library, "SDL_GetError", &sdl.GetError) &&
         resolve(library, "SDL_GetVersion", &sdl.GetVersion) &&
         resolve(library, "SDL_free", &sdl.free);
    if (!ok) {
        load_failure = std::string(sdl_library) + " lacks " + missing_symbol;
        debug_line("%s lacks %s, the ring is silent", sdl_library, missing_symbol);
        return false;
    }
    resolve(library, "SDL_GetDefaultAudioInfo", &sdl.GetDefaultAudioInfo);
    // Kept loaded to the end of the process: the audio thread and atexit still need it.
    return true;
}

DeviceState state = DeviceState::closed;
SDL_AudioDeviceID device = 0;
// Everything the audio callback touches; guarded by the device lock.
Mixer mixer{};
// A list keeps each recording at one address while the callback may be playing it.
std::list<Recording> recordings;
std::thread releaser;

// An open device costs a core's time even paused: SDL's audio thread goes on writing silence.
// So after a quiet while it is closed, and SDL's audio with it, until the next strike.
std::mutex life;  // the state and the device, between the ringers and the rester
std::condition_variable rest_wake;
std::thread rester;
bool rester_stop = false;
long long rest_after_us = 60000000;
// The latest strike, prepare, or look at a mixer that still had something to sound.
long long busy_at_us = 0;
// How often an open device that still sounds is looked at for quiet: a rest a quarter second
// late costs nothing.
const long long rest_look_us = 250000;

void discard_log(void*, int, SDL_LogPriority, const char*) {}

// Libraries below SDL (ALSA, JACK, PulseAudio) write to fd 2 directly; while SDL opens and
// closes the device, their complaints go to /dev/null. The program's own lines go to a copy of
// fd 2 (keep_error_output), so any thread of it may print meanwhile.
class StderrMuted {
  public:
    StderrMuted() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) close(null_fd);
    }
    ~StderrMuted() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;

  private:
    int saved_;
};

void audio_callback(void*, Uint8* stream, int len) {
    const long long frames = len / static_cast<long long>(sizeof(float) * device_channels);
    mixer_fill(&mixer, clock_now_us(), reinterpret_cast<float*>(stream), frames);
}

void release_device() {
    StderrMuted muted;
    sdl.CloseAudioDevice(device);
    sdl.Quit();
}

// Lets the device go once nothing has sounded for the rest's while, and what was rendered last
// has had the latency to be heard. Runs on a thread of its own, with `life` held but while it
// waits.
void rest_when_quiet() {
    std::unique_lock<std::mutex> lock(life);
    while (!rester_stop) {
        if (state != DeviceState::open) {
            rest_wake.wait(lock);
            continue;
        }
        sdl.LockAudioDevice(device);
        const bool quiet = mixer_quiet(&mixer);
        sdl.UnlockAudioDevice(device);
        const long long now_us = clock_now_us();
        if (!quiet) busy_at_us = now_us;
        const long long rest_at_us =
            busy_at_us + rest_after_us + static_cast<long long>(mixer.latency_us);
        if (now_us < rest_at_us) {
            // Quiet, it stays so until a strike or a prepare, which wakes this wait.
            const long long wait_us =
                quiet ? rest_at_us - now_us : std::min(rest_at_us - now_us, rest_look_us);
            rest_wake.wait_for(lock, std::chrono::microseconds(wait_us));
            continue;
        }
        release_device();
        device = 0;
        state = DeviceState::resting;
        debug_line("The sound device is closed after %.1f s of quiet, until the next strike",
                   static_cast<double>(now_us - busy_at_us) / 1e6);
    }
}

void start_rester() {
    try {
        rester = std::thread(rest_when_quiet);
    } catch (const std::system_error&) {
        // Without it the device stays open, as it always did.
    }
}

void stop_rester() {
    {
        std::lock_guard<std::mutex> lock(life);
        rester_stop = true;
    }
    rest_wake.notify_all();
    if (rester.joinable()) rester.join();
}

// Closing waits out two buffers in SDL's audio thread: after the last strike that wait runs
// on a thread of its own, while the program's final sleep goes on.
std::thread finisher;
std::atomic<bool> finish_now{false};

void release_when_quiet() {
    // At exit the last strike is cut off as long after its start as ever, also when a stop of
    // the process has made the ring's strikes sound later than asked.
    bool cutting = false;
    std::chrono::steady_clock::time_point cut_at{};
    const auto cut = [&cutting, &cut_at] {
        if (!cutting && finish_now) {
            sdl.LockAudioDevice(device);
            const double delay_us = mixer_delay_us(&mixer);
            sdl.UnlockAudioDevice(device);
            cutting = true;
            cut_at = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<long long>(delay_us));
        }
        return cutting && std::chrono::steady_clock::now() >= cut_at;
    };
    while (!cut()) {
        sdl.LockAudioDevice(device);
        const bool quiet = mixer_quiet(&mixer);
        sdl.UnlockAudioDevice(device);
        if (quiet) {
            // What was rendered last still has the latency to go before it is heard.
            const auto heard = std::chrono::steady_clock::now() +
                               std::chrono::microseconds(static_cast<long long>(mixer.latency_us));
            while (!cut() && std::chrono::steady_clock::now() < heard) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    release_device();
}

void close_device() {
    stop_rester();
    if (finisher.joinable()) {
        // The last strike is cut off at exit, as it always was.
        finish_now = true;
        finisher.join();
    } else if (state == DeviceState::open) {
        release_device();
    }
    if (releaser.joinable()) releaser.join();
    state = DeviceState::failed;
}

// Runs on a thread of its own after a failed open. SDL's ALSA driver stops its hot-plug thread
// only at its next 100 ms tick; the ring, or a link's error, need not wait for that.
void release_sdl() {
    StderrMuted muted;
    sdl.Quit();
}

// Where the ring goes, for /DEBUG: the default device's name, where SDL can tell it.
std::string default_device_name() {
    if (sdl.GetDefaultAudioInfo == nullptr) return "default device";
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (sdl.GetDefaultAudioInfo(&name, &spec, 0) != 0 || name == nullptr) return "default device";
    std::string named = std::string("device \"") + name + "\"";
    sdl.free(name);
    return named;
}

// The device /DEVICE: chose, by the name SDL lists; empty for the driver's default.
std::string chosen_device;
// Why the device did not open, for /DEVICE:.
std::string open_failure;
// The driver, device and format last opened.
std::string opened_identity;

// The output devices SDL lists for its driver; SDL's audio must be started.
std::vector<std::string> device_names() {
    std::vector<std::string> names;
    const int count = sdl.GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = sdl.GetAudioDeviceName(i, 0);
        if (name != nullptr) names.push_back(name);
    }
    return names;
}

// Takes the device `wanted` names from SDL's list as the one to open; false with the reason
// in open_failure.
bool choose_named(const char* wanted) {
    const std::vector<std::string> names = device_names();
    const int at = choose_device(names, wanted, &open_failure);
    if (at < 0) return false;
    chosen_device = names[static_cast<size_t>(at)];
    return true;
}

// Opens the device that `wanted` names, or without it the driver's default; one opened again
// after a rest starts on the rate `rested` learnt of it.
bool open_device(const char* wanted = nullptr, const DeviceClock* rested = nullptr) {
    sdl.LogSetOutputFunction(discard_log, nullptr);
    // SDL would otherwise catch SIGINT and SIGTERM for an event loop this program has not got.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    prepare_wav_decoding(decode_api());
    // How volume mixers name the program and its stream.
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "PEALWIRE");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Block bell");

    // Said once standard error is back.
    std::string report;
    bool opened = false;
    {
        StderrMuted muted;
        SDL_version version{};
        sdl.GetVersion(&version);
        char sdl_name[32];
        std::snprintf(sdl_name, sizeof sdl_name, "SDL %d.%d.%d", version.major, version.minor,
                      version.patch);
        if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
            open_failure = std::string(sdl_name) + " started no audio driver: " + sdl.GetError();
            report = std::string(sdl_name) +
                     " started no audio driver, the ring is silent: " + sdl.GetError();
        } else if (wanted != nullptr && !choose_named(wanted)) {
            report = open_failure + ", the ring is silent";
        } else {
            SDL_AudioSpec want{};
            want.freq = device_rate;
            want.format = AUDIO_F32SYS;
            want.channels = device_channels;
            // SDL's disk and dummy drivers follow no hardware clock.
            const char* driver = sdl.GetCurrentAudioDriver();
            const bool unclocked = driver != nullptr && (std::strcmp(driver, "disk") == 0 ||
                                                         std::strcmp(driver, "dummy") == 0);
            want.samples = unclocked ? test_buffer_frames : device_buffer_frames;
            want.callback = audio_callback;
            SDL_AudioSpec have{};
            const std::string where =
                std::string(sdl_name) + " audio driver " + (driver != nullptr ? driver : "(none)");
            // No changes allowed: SDL converts for the hardware, the callback's frames stay ours.
            device = sdl.OpenAudioDevice(chosen_device.empty() ? nullptr : chosen_device.c_str(), 0,
                                         &want, &have, 0);
            if (device == 0) {
                open_failure = where + " did not open " +
                               (chosen_device.empty() ? "the default device"
                                                      : "device \"" + chosen_device + "\"") +
                               ": " + sdl.GetError();
                report = where + " opened no device, the ring is silent: " + sdl.GetError();
            } else {
                const int frames = have.samples > 0 ? have.samples : want.samples;
                const double buffer_us = frames * 1e6 / device_rate;
                mixer_init(&mixer, device_rate, device_channels, frames,
                           buffer_us + latency_margin_us);
                char format[160];
                std::snprintf(format, sizeof format,
                              ", %d Hz, %d channels, 32-bit float, buffer %d frames (%.1f ms)",
                              have.freq, have.channels, frames, buffer_us / 1000);
                const std::string opened_name = chosen_device.empty()
                                                    ? default_device_name()
                                                    : "device \"" + chosen_device + "\"";
                report = where + " opened the " + opened_name + format;
                // Only the same device keeps its clock's rate: the default may have changed.
                const std::string identity = where + opened_name + format;
                if (rested != nullptr && identity == opened_identity) {
                    device_clock_keep_rate(&mixer.clock, rested);
                }
                opened_identity = identity;
                sdl.PauseAudioDevice(device, 0);
                opened = true;
            }
        }
    }
    debug_line("%s", report.c_str());
    return opened;
}

// Reads, decodes and converts the file to the device format. Empty on any failure, which
// /DEBUG reports.
std::vector<float> decode(const char* path) {
    std::vector<unsigned char> bytes;
    std::string why;
    std::vector<float> samples;
    if (read_sound_file(path, &bytes, &why)) {
        samples = decode_wav_sdl(decode_api(), bytes.data(), bytes.size(), device_rate,
                                 device_channels, path, &why);
    }
    if (samples.empty()) debug_line("%s", why.c_str());
    return samples;
}

const Recording& recording_for(const char* path) {
    for (const Recording& known : recordings) {
        if (known.path == path) return known;
    }
    recordings.push_back(Recording{path, MixerSound{decode(path)}});
    return recordings.back();
}

void finish_device() {
    std::lock_guard<std::mutex> lock(life);
    // A resting device has nothing left to sound.
    if (state == DeviceState::resting) state = DeviceState::failed;
    if (state != DeviceState::open) return;
    state = DeviceState::failed;
    try {
        finisher = std::thread(release_when_quiet);
    } catch (const std::system_error&) {
        state = DeviceState::open;  // closed at exit instead
    }
}

// Opens the device the first time it is needed, and again after a rest; false when there is
// none. The caller holds `life`.
bool device_ready() {
    if (state == DeviceState::failed) return false;
    if (state == DeviceState::resting) {
        const DeviceClock rested = mixer.clock;
        if (!open_device(nullptr, &rested)) {
            state = DeviceState::failed;
            release_sdl();
            return false;
        }
        state = DeviceState::open;
    }
    if (state == DeviceState::closed) {
        // Tried once: a ring without sound keeps its timing.
        if (!load_sdl()) {
            state = DeviceState::failed;
            return false;
        }
        state = open_device() ? DeviceState::open : DeviceState::failed;
        std::atexit(close_device);
        if (state == DeviceState::failed) {
            try {
                releaser = std::thread(release_sdl);
            } catch (const std::system_error&) {
                release_sdl();
            }
            return false;
        }
        start_rester();
    }
    busy_at_us = clock_now_us();
    rest_wake.notify_all();
    return true;
}

void prepare_recording(const char* path) {
    std::lock_guard<std::mutex> lock(life);
    if (path != nullptr && device_ready()) recording_for(path);
}

void set_rest(long long quiet_us) {
    {
        std::lock_guard<std::mutex> lock(life);
        rest_after_us = quiet_us;
    }
    rest_wake.notify_all();
}

bool16 play_wav(const StrikeRequest& strike) {
    const char* path = strike.path;
    std::lock_guard<std::mutex> lock(life);
    if (path == nullptr || !device_ready()) return 0;
    const Recording& recording = recording_for(path);
    if (recording.sound.samples.empty()) return 0;

    const long long now_us = clock_now_us();
    const MixerRequest request{strike_time_us(strike, now_us), &recording.sound,
                               strike_nominal_us(strike, now_us), strike.bell, strike.live};
    sdl.LockAudioDevice(device);
    mixer_request(&mixer, request);
    sdl.UnlockAudioDevice(device);
    return -1;
}

// The one device of the process, as the ringers take it.
class DeviceSink : public Sink {
  public:
    void prepare(const char* path) override { prepare_recording(path); }
    bool16 strike(const StrikeRequest& strike) override { return play_wav(strike); }
    void finish() override { finish_device(); }
    void rest_after(long long quiet_us) override { set_rest(quiet_us); }
    void set_debug(bool on) override { debug_on = on; }
};

}  // namespace

Sink& sound_device() {
    static DeviceSink device_sink;
    return device_sink;
}

bool sound_list_devices(std::vector<std::string>* names, std::string* error) {
    if (!load_sdl()) {
        *error = load_failure;
        return false;
    }
    sdl.LogSetOutputFunction(discard_log, nullptr);
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StderrMuted muted;
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("SDL started no audio driver: ") + sdl.GetError();
        return false;
    }
    *names = device_names();
    sdl.Quit();
    return true;
}

bool sound_open_device(const char* wanted, std::string* error) {
    if (state != DeviceState::closed) {
        *error = "The sound device is open already";
        return false;
    }
    state = DeviceState::failed;
    if (!load_sdl()) {
        *error = load_failure;
        return false;
    }
    if (!open_device(wanted)) {
        *error = open_failure;
        release_sdl();
        return false;
    }
    state = DeviceState::open;
    std::atexit(close_device);
    start_rester();
    return true;
}
