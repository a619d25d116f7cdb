// The sound service on SDL2: one voice mixed in the audio callback, each strike placed at the
// output frame that matches the time it was requested, not at the next buffer boundary.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bells/sound.h"
#include "util/clock.h"

namespace {

// Stereo float is what PulseAudio and PipeWire mix in, so SDL passes it through unconverted.
const int device_rate = 48000;
const int device_channels = 2;
// A real device's stream gets 40 ms: with SDL's PulseAudio driver the server's buffer is about
// one callback long, and 5, 10 and 20 ms all underran there on an idle machine, cutting gaps
// into strikes. The unclocked test drivers keep 5 ms, a whole number of milliseconds, so SDL's
// disk driver can run in real time.
const Uint16 device_buffer_frames = 1920;
const Uint16 test_buffer_frames = 240;
// From request to sound, beyond one buffer: room for a late or bursty audio thread; a strike
// whose frame has already been rendered starts at once.
const double latency_margin_us = 40000;
// How far a strike may sit from the device's time line and still keep the exact spacing from
// the strike before it.
const double band_us = 5000;
// At most this many callbacks (1 s of them) over which the time line takes the earliest.
const int phase_window = 200;
const int max_pending = 8;

struct Recording {
    std::string path;
    std::vector<float> samples;  // device format, interleaved; empty when the file cannot play
};

struct Request {
    long long time_us;
    const Recording* recording;
};

enum class DeviceState { closed, open, failed };

// Everything the audio callback touches; guarded by the device lock.
struct Mixer {
    Request pending[max_pending];
    int pending_count;
    const Recording* voice;
    size_t voice_pos;
    long long frames_rendered;
    // The time line maps steady time onto output frames: lead + (time - origin) x rate.
    // `phases` holds, for each recent callback, how many frames the device had rendered beyond
    // (time - origin) x rate; `lead` is the largest of them.
    bool line_set;
    long long origin_us;
    double phases[phase_window];
    int phase_count;
    int phase_next;
    double lead;
    // The strike placed last: the frame it was meant for and the time it was requested.
    bool placed_any;
    double placed_frame;
    long long placed_time_us;
};

// SDL is loaded on the first strike, not at start-up: with the libraries beneath it, it costs
// every run some 12 ms, and a run that rings nothing (the help page, an error) needs none of
// it. A machine without SDL rings silently.
struct SdlApi {
    decltype(&SDL_BuildAudioCVT) BuildAudioCVT;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_ConvertAudio) ConvertAudio;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_GetVersion) GetVersion;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_RWFromFile) RWFromFile;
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
    std::fputs("DEBUG: ", stderr);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
}

const char* missing_symbol = nullptr;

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
        debug_line("SDL not found, the ring is silent: %s", why != nullptr ? why : sdl_library);
        return false;
    }
    bool ok = resolve(library, "SDL_BuildAudioCVT", &sdl.BuildAudioCVT) &&
              resolve(library, "SDL_CloseAudioDevice", &sdl.CloseAudioDevice) &&
              resolve(library, "SDL_ConvertAudio", &sdl.ConvertAudio) &&
              resolve(library, "SDL_GetCurrentAudioDriver", &sdl.GetCurrentAudioDriver) &&
              resolve(library, "SDL_FreeWAV", &sdl.FreeWAV) &&
              resolve(library, "SDL_InitSubSystem", &sdl.InitSubSystem) &&
              resolve(library, "SDL_LoadWAV_RW", &sdl.LoadWAV_RW) &&
              resolve(library, "SDL_RWFromFile", &sdl.RWFromFile) &&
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
        debug_line("%s lacks %s, the ring is silent", sdl_library, missing_symbol);
        return false;
    }
    resolve(library, "SDL_GetDefaultAudioInfo", &sdl.GetDefaultAudioInfo);
    // Kept loaded to the end of the process: the audio thread and atexit still need it.
    return true;
}

DeviceState state = DeviceState::closed;
// Set when the device opens.
double latency_us = latency_margin_us;
int phase_span = phase_window;
SDL_AudioDeviceID device = 0;
Mixer mixer{};
// A list keeps each recording at one address while the callback may be playing it.
std::list<Recording> recordings;
std::thread releaser;

void discard_log(void*, int, SDL_LogPriority, const char*) {}

// Libraries below SDL (ALSA, JACK, PulseAudio) write to fd 2 directly; while SDL opens and
// closes the device, their complaints go to /dev/null.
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

double frames_per_us() {
    return device_rate / 1e6;
}

// Moves the time line with the device. Callbacks come late (scheduling delays) or in bursts
// (buffering ahead), but never before the device has room, so the earliest callback of the
// last second shows where the device is. A late one leaves the line alone; a device clock that
// runs fast moves it at once, one that runs slow within the window.
void follow_device(long long now_us) {
    if (!mixer.line_set) {
        mixer.line_set = true;
        mixer.origin_us = now_us;
    }
    double phase = static_cast<double>(mixer.frames_rendered) -
                   static_cast<double>(now_us - mixer.origin_us) * frames_per_us();
    mixer.phases[mixer.phase_next] = phase;
    mixer.phase_next = (mixer.phase_next + 1) % phase_span;
    if (mixer.phase_count < phase_span) ++mixer.phase_count;
    mixer.lead = *std::max_element(mixer.phases, mixer.phases + mixer.phase_count);
}

// The frame a request is meant for. From the strike placed before it, the spacing of the
// requests is kept exactly, so the noise of the time line never reaches the rhythm; only when
// that would stray from the line by more than the band (a drifting device clock) does the
// strike move, to the edge of the band.
double target_frame(const Request& request) {
    double on_line =
        mixer.lead +
        (static_cast<double>(request.time_us - mixer.origin_us) + latency_us) * frames_per_us();
    if (!mixer.placed_any) return on_line;
    double spaced = mixer.placed_frame +
                    static_cast<double>(request.time_us - mixer.placed_time_us) * frames_per_us();
    double band = band_us * frames_per_us();
    return std::clamp(spaced, on_line - band, on_line + band);
}

// Renders the voice into frames [from, to) of `out`.
void render_voice(float* out, long long from, long long to) {
    size_t at = static_cast<size_t>(from) * device_channels;
    size_t end = static_cast<size_t>(to) * device_channels;
    if (mixer.voice != nullptr) {
        size_t n = std::min(end - at, mixer.voice->samples.size() - mixer.voice_pos);
        std::memcpy(out + at, mixer.voice->samples.data() + mixer.voice_pos, n * sizeof(float));
        at += n;
        mixer.voice_pos += n;
        if (mixer.voice_pos == mixer.voice->samples.size()) mixer.voice = nullptr;
    }
    std::fill(out + at, out + end, 0.0f);
}

void audio_callback(void*, Uint8* stream, int len) {
    follow_device(clock_now_us());
    float* out = reinterpret_cast<float*>(stream);
    long long frames = len / static_cast<long long>(sizeof(float) * device_channels);
    long long rendered = 0;
    int started = 0;
    while (started < mixer.pending_count) {
        const Request& request = mixer.pending[started];
        double target = target_frame(request);
        long long offset = std::llround(target) - mixer.frames_rendered;
        if (offset >= frames) break;
        offset = std::max(offset, rendered);
        render_voice(out, rendered, offset);
        rendered = offset;
        // A new strike cuts off the one sounding and starts from its first sample.
        mixer.voice = request.recording;
        mixer.voice_pos = 0;
        // The next strike is spaced from where this one was meant to be, so one late start
        // does not delay the rest.
        mixer.placed_any = true;
        mixer.placed_frame = target;
        mixer.placed_time_us = request.time_us;
        ++started;
    }
    render_voice(out, rendered, frames);
    mixer.pending_count -= started;
    std::memmove(mixer.pending, mixer.pending + started,
                 static_cast<size_t>(mixer.pending_count) * sizeof(Request));
    mixer.frames_rendered += frames;
}

void release_device() {
    StderrMuted muted;
    sdl.CloseAudioDevice(device);
    sdl.Quit();
}

// Closing waits out two buffers in SDL's audio thread: after the last strike that wait runs
// on a thread of its own, while the program's final sleep goes on.
std::thread finisher;
std::atomic<bool> finish_now{false};

void release_when_quiet() {
    while (!finish_now) {
        sdl.LockAudioDevice(device);
        const bool quiet = mixer.voice == nullptr && mixer.pending_count == 0;
        sdl.UnlockAudioDevice(device);
        if (quiet) {
            // What was rendered last still has the latency to go before it is heard.
            const auto heard = std::chrono::steady_clock::now() +
                               std::chrono::microseconds(static_cast<long long>(latency_us));
            while (!finish_now && std::chrono::steady_clock::now() < heard) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    release_device();
}

void close_device() {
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
// only at its next 100 ms tick; the ring need not wait for that. Standard error stays muted
// meanwhile: the program writes nothing there while it rings.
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

bool open_device() {
    sdl.LogSetOutputFunction(discard_log, nullptr);
    // SDL would otherwise catch SIGINT and SIGTERM for an event loop this program has not got.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A truncated file is an unplayable file, not a shorter strike.
    sdl.SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "verystrict", SDL_HINT_OVERRIDE);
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
            report = std::string(sdl_name) +
                     " started no audio driver, the ring is silent: " + sdl.GetError();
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
            device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0) {
                report = where + " opened no device, the ring is silent: " + sdl.GetError();
            } else {
                const int frames = have.samples > 0 ? have.samples : want.samples;
                const double buffer_us = frames * 1e6 / device_rate;
                latency_us = buffer_us + latency_margin_us;
                phase_span = std::clamp(static_cast<int>(1e6 / buffer_us), 1, phase_window);
                char format[160];
                std::snprintf(format, sizeof format,
                              ", %d Hz, %d channels, 32-bit float, buffer %d frames (%.1f ms)",
                              have.freq, have.channels, frames, buffer_us / 1000);
                report = where + " opened the " + default_device_name() + format;
                sdl.PauseAudioDevice(device, 0);
                opened = true;
            }
        }
    }
    debug_line("%s", report.c_str());
    return opened;
}

// Decodes and converts the file to the device format. Empty on any failure, which /DEBUG
// reports.
std::vector<float> decode(const char* path) {
    std::vector<float> samples;
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    SDL_RWops* file = sdl.RWFromFile(path, "rb");
    if (file == nullptr) {
        debug_line("Can't open sound file %s: %s", path, sdl.GetError());
        return samples;
    }
    if (sdl.LoadWAV_RW(file, 1, &spec, &data, &length) == nullptr) {
        debug_line("Can't decode sound file %s: %s", path, sdl.GetError());
        return samples;
    }
    SDL_AudioCVT cvt{};
    if (sdl.BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS,
                          device_channels, device_rate) < 0) {
        debug_line("Can't convert sound file %s from %d Hz, %d channels: %s", path, spec.freq,
                   spec.channels, sdl.GetError());
    } else if (length == 0 || length > static_cast<Uint32>(SDL_MAX_SINT32 / cvt.len_mult)) {
        debug_line("Sound file %s holds %s", path, length == 0 ? "no sound" : "too much sound");
    } else {
        std::vector<Uint8> work(static_cast<size_t>(length) * static_cast<size_t>(cvt.len_mult));
        std::memcpy(work.data(), data, length);
        cvt.buf = work.data();
        cvt.len = static_cast<int>(length);
        const size_t frame_bytes = sizeof(float) * device_channels;
        if (sdl.ConvertAudio(&cvt) != 0) {
            debug_line("Can't convert sound file %s: %s", path, sdl.GetError());
        } else if (cvt.len_cvt < static_cast<int>(frame_bytes)) {
            debug_line("Sound file %s holds no whole frame of sound", path);
        } else {
            size_t frames = static_cast<size_t>(cvt.len_cvt) / frame_bytes;
            samples.resize(frames * device_channels);
            std::memcpy(samples.data(), work.data(), frames * frame_bytes);
        }
    }
    sdl.FreeWAV(data);
    return samples;
}

const Recording& recording_for(const char* path) {
    for (const Recording& known : recordings) {
        if (known.path == path) return known;
    }
    recordings.push_back(Recording{path, decode(path)});
    return recordings.back();
}

}  // namespace

void sound_set_debug(bool on) {
    debug_on = on;
}

void sound_finish() {
    if (state != DeviceState::open) return;
    state = DeviceState::failed;
    try {
        finisher = std::thread(release_when_quiet);
    } catch (const std::system_error&) {
        state = DeviceState::open;  // closed at exit instead
    }
}

bool16 play_wav(const char* path) {
    if (path == nullptr || state == DeviceState::failed) return 0;
    if (state == DeviceState::closed) {
        // Tried once: a ring without sound keeps its timing.
        if (!load_sdl()) {
            state = DeviceState::failed;
            return 0;
        }
        state = open_device() ? DeviceState::open : DeviceState::failed;
        std::atexit(close_device);
        if (state == DeviceState::failed) {
            try {
                releaser = std::thread(release_sdl);
            } catch (const std::system_error&) {
                release_sdl();
            }
            return 0;
        }
    }
    const Recording& recording = recording_for(path);
    if (recording.samples.empty()) return 0;

    Request request{clock_now_us(), &recording};
    sdl.LockAudioDevice(device);
    if (mixer.pending_count == max_pending) {
        // Only requests faster than the latency get here; the newer ones cut the oldest off.
        std::memmove(mixer.pending, mixer.pending + 1, (max_pending - 1) * sizeof(Request));
        --mixer.pending_count;
    }
    mixer.pending[mixer.pending_count++] = request;
    sdl.UnlockAudioDevice(device);
    return -1;
}
