// Child processes, temporary folders and environment for the Windows tests.
#include "tests/win32/child_process.h"

#include <windows.h>

#include <cstdio>

namespace {

// Multiplies before dividing, so the part of a second survives the integer division: 25,000,000
// ticks at 10,000,000 a second give 2500 ms, not 2000.
long long now_ms() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart * 1000 / frequency.QuadPart;
}

// Quotes an argument so the child's runtime splits it back into exactly this text.
std::string quoted(const std::string& arg) {
    // Backslashes are plain text unless a quote follows, so an argument without blanks or quotes
    // can go as it is. An empty one needs the quotes, or it would vanish from the child's list.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char ch : arg) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known. Before a quote, n of them
        // become 2n + 1: one becomes three, which the child reads as one backslash and a literal
        // quote.
        if (ch == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out += ch;
    }
    // Doubled, so that the last one does not escape the closing quote: `a b\` goes out as `"a
    // b\\"`.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Wide, so that names outside the code page go too.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two would lead back into this folder and up into its parent, and
            // delete what lies there.
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Comes last, as RemoveDirectoryW takes only an empty folder, and after FindClose, as an open
    // search keeps the folder in use.
    RemoveDirectoryW(folder.c_str());
}

std::wstring convert(UINT code_page, const std::string& text) {
    // MultiByteToWideChar treats a size of 0 as an error. Otherwise the first call measures and
    // the second fills; with the size given, no terminator is counted.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, &out[0], length);
    return out;
}

}  // namespace

std::wstring wide(const std::string& text) {
    return convert(CP_ACP, text);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &out[0], length, nullptr, nullptr);
    return out;
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args) {
    return run_child(wide(program), args);
}

ChildRun run_child(const std::wstring& program, const std::vector<std::string>& args) {
    ChildRun run;
    // A program's path holds no quotes and does not end in a backslash.
    std::wstring command = L"\"" + program + L"\"";
    for (const std::string& arg : args) command += L" " + wide(quoted(arg));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE no_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = no_input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};

    long long start = 0;
    run.started = create_child_process(program, command, true, startup, process, &start);
    // Must come before the reading: the pipe ends when its last write handle is closed, and with
    // this one open the loop below would wait for ever.
    CloseHandle(write_end);
    if (no_input != INVALID_HANDLE_VALUE) CloseHandle(no_input);
    if (run.started) {
        char buffer[4096];
        DWORD got = 0;
        // Read to the end before waiting for the exit; a child that had filled the pipe would
        // block in its write and not exit.
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            run.output.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        // `start` is from the try that succeeded, so failed tries and the pauses between them are
        // left out.
        run.wall_ms = now_ms() - start;
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        run.status = status;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return run;
}

bool create_child_process(const std::wstring& program, const std::wstring& command,
                          bool inherit_handles, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                          long long* started_ms) {
    const int tries = 3;
    for (int attempt = 1;; ++attempt) {
        // The command line is writable and may be changed by the call.
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        if (started_ms != nullptr) *started_ms = now_ms();
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit_handles, 0,
                           nullptr, nullptr, &startup, &process)) {
            return true;
        }
        // Taken at once, before the printing can change it.
        const DWORD error = GetLastError();
        std::fprintf(stderr, "starting %s failed (error %lu), try %d of %d\n",
                     utf8(program).c_str(), error, attempt, tries);
        if (attempt == tries) return false;
        Sleep(500);
    }
}

std::string own_folder() {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

TempFolder::TempFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    // Shared by all objects in the process, so their names differ; the process ID keeps apart test
    // programs running side by side.
    static int serial = 0;
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%spealwire_%lu_%d", base, GetCurrentProcessId(),
                      serial++);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
        // A name that is already taken moves on to the next number. Another error ends the search
        // with `path_` empty.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

TempFolder::~TempFolder() {
    // With an empty `path_` remove_tree would search "\*", the root of the current drive.
    if (!path_.empty()) remove_tree(wide(path_));
}

void TempFolder::write(const std::string& name, const std::string& content) const {
    FILE* out = std::fopen((path_ + "\\" + name).c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

std::wstring TempFolder::make_folder(const std::wstring& name) const {
    const std::wstring folder = wide(path_) + L"\\" + name;
    return CreateDirectoryW(folder.c_str(), nullptr) ? folder : std::wstring();
}

bool TempFolder::copy_in(const std::string& source, const std::string& name) const {
    return CopyFileA(source.c_str(), (path_ + "\\" + name).c_str(), FALSE) != 0;
}

// The members are set in the order they are declared, before the body changes the variable. The
// size behind `had_old_` counts the terminator, so a variable set to empty text gives 1 and is
// told from an unset one.
ScopedEnv::ScopedEnv(const std::string& name, const std::string& value)
    : name_(name),
      old_(get(name)),
      had_old_(GetEnvironmentVariableA(name.c_str(), nullptr, 0) > 0) {
    SetEnvironmentVariableA(name_.c_str(), value.c_str());
}

ScopedEnv::~ScopedEnv() {
    // A null value removes the variable.
    SetEnvironmentVariableA(name_.c_str(), had_old_ ? old_.c_str() : nullptr);
}

std::string ScopedEnv::get(const std::string& name) {
    DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) return "";
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(name.c_str(), &value[0], size);
    // The first call's size counts the terminator and the second's length does not: "abc" gives 4,
    // then 3.
    value.resize(length);
    return value;
}
