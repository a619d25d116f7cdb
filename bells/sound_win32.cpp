// The sound service on Windows: PlaySoundA from winmm.dll, looked up for every strike so that a
// system without the multimedia library rings silently with its timing intact. PlaySoundA has one
// voice for the whole process: a strike of any bell plays its own file and cuts off whatever
// sounds, so bells of different lines are not mixed here.
#include <windows.h>
// windows.h first: mmsystem.h needs its types.
#include <mmsystem.h>

#include <cstdio>

#include "bells/sound.h"
#include "util/print.h"

namespace {

using PlaySoundFn = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);

// Return at once while the strike sounds; silence, not the system's default sound, when the
// file cannot be played.
const DWORD strike_flags = SND_ASYNC | SND_NODEFAULT;

// An asynchronous sound plays on inside winmm after PlaySoundA returns. Were our FreeLibrary the
// last reference, the library would be unloaded under the sound and the strike cut short, so
// the first successful load pins it for the rest of the process.
void keep_loaded() {
    static bool pinned = false;
    if (pinned) return;
    HMODULE module = nullptr;
    pinned = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "winmm.dll", &module) != 0;
}

bool debug_on = false;
// Each kind of failure is said once, not at every strike.
bool load_reported = false;
bool play_reported = false;

// A diagnostic line of /DEBUG on standard error, after what standard output holds.
void debug_once(bool* reported, const char* what, const char* subject, unsigned long error) {
    if (!debug_on || *reported) return;
    *reported = true;
    std::fflush(stdout);
    print_err("DEBUG: %s %s (error %lu), the ring is silent\n", what, subject, error);
}

bool16 play_wav(const StrikeRequest& strike) {
    const char* path = strike.path;
    HMODULE winmm = LoadLibraryA("winmm.dll");
    if (winmm == nullptr) {
        debug_once(&load_reported, "Can't load", "winmm.dll", GetLastError());
        return 0;
    }
    FARPROC proc = GetProcAddress(winmm, "PlaySoundA");
    if (proc == nullptr) {
        debug_once(&load_reported, "winmm.dll lacks", "PlaySoundA", GetLastError());
        FreeLibrary(winmm);
        return 0;
    }
    keep_loaded();
    // Through the generic function pointer type, which the compiler accepts for any cast.
    auto play_sound = reinterpret_cast<PlaySoundFn>(reinterpret_cast<void (*)()>(proc));
    BOOL accepted = play_sound(path, nullptr, strike_flags);
    if (!accepted) debug_once(&play_reported, "PlaySoundA did not take", path, GetLastError());
    FreeLibrary(winmm);
    return accepted ? -1 : 0;
}

// The one device of the process, as the ringers take it.
class DeviceSink : public Sink {
  public:
    // PlaySoundA opens nothing ahead.
    void prepare(const char*) override {}
    bool16 strike(const StrikeRequest& strike) override { return play_wav(strike); }
    // PlaySoundA holds nothing between strikes.
    void finish() override {}
    void set_debug(bool on) override { debug_on = on; }
};

}  // namespace

Sink& sound_device() {
    static DeviceSink device_sink;
    return device_sink;
}

// PlaySoundA plays on the system's default output device and has no way to name another.
namespace {
const char* const no_device_choice =
    "Choosing a sound device is not supported on Windows: the strikes play through PlaySound, "
    "on the default output device (choose it in the system's sound settings)";
}  // namespace

bool sound_list_devices(std::vector<std::string>*, std::string* error) {
    *error = no_device_choice;
    return false;
}

bool sound_open_device(const char*, std::string* error) {
    *error = no_device_choice;
    return false;
}
