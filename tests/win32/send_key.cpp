// Presses a key on the console of a running program, as its user would:
//   send_key.exe PROGRAM_NAME   (pealwire.exe, say; the newest such process)
// Wine's terminal console takes no keys from the terminal while a program reads it raw, so the
// tests press keys through the console's input queue instead. Status 0 when the key was sent.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <cstdio>

#include "tests/win32/key_press.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: send_key PROGRAM_NAME\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD target = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, argv[1]) == 0) target = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    FreeConsole();
    if (target == 0 || !AttachConsole(target)) {
        std::fprintf(stderr, "send_key: no console of %s to attach to\n", argv[1]);
        return 1;
    }
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return write_key_press(input, 45, L'x', 0) ? 0 : 1;  // X
}
