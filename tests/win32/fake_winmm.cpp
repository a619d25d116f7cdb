// A stand-in for winmm.dll that records each PlaySoundA request as a line "time_us flags
// module path" in the file named by PEALWIRE_FAKE_WINMM_LOG, and plays nothing. It also
// answers the timer calls the program's clock looks up in winmm.
// Only the base API: the real timer and sound declarations would clash with these definitions.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {
long long now_us() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart / frequency.QuadPart * 1000000 +
           count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
    long long when = now_us();
    const char* log = std::getenv("PEALWIRE_FAKE_WINMM_LOG");
    if (log == nullptr) return FALSE;
    FILE* out = std::fopen(log, "a");
    if (out == nullptr) return FALSE;
    std::fprintf(out, "%lld %lu %p %s\n", when, static_cast<unsigned long>(flags),
                 static_cast<void*>(module), sound != nullptr ? sound : "(null)");
    std::fclose(out);
    return TRUE;
}

__declspec(dllexport) UINT WINAPI timeBeginPeriod(UINT) {
    return 0;
}

__declspec(dllexport) UINT WINAPI timeEndPeriod(UINT) {
    return 0;
}
}
