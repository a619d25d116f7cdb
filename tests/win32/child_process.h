// Runs a program as a child process and collects what it wrote, its status and its run time;
// plus the temporary folders and paths the Windows tests work with.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ChildRun {
    bool started = false;
    unsigned long status = 0;
    std::string output;  // standard output and standard error together, as written
    long long wall_ms = 0;
};

// Runs `program` with `args` (each quoted as needed), standard input closed.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args);
// The same for a program whose path the code page may not hold.
ChildRun run_child(const std::wstring& program, const std::vector<std::string>& args);

// CreateProcessW, tried again a few times when it fails: Wine on a loaded machine now and then
// loses a program before its start-up is done, and a real failure fails every try. Reports
// each failed try on standard error. `started_ms`, when given, takes the clock just before the
// try that succeeded.
bool create_child_process(const std::wstring& program, const std::wstring& command,
                          bool inherit_handles, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                          long long* started_ms = nullptr);

// Text between the system code page, UTF-16 and UTF-8.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// The folder of the running test executable, without a trailing backslash.
std::string own_folder();

// A new, empty folder under the system's temporary folder; removed with everything in it by
// the destructor.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // Creates a file `name` in the folder holding `content`.
    void write(const std::string& name, const std::string& content) const;
    // Copies `source` into the folder under `name`.
    bool copy_in(const std::string& source, const std::string& name) const;
    // Creates a folder `name` in the folder; returns its full path, empty on failure.
    std::wstring make_folder(const std::wstring& name) const;

  private:
    std::string path_;
};

// Folder names outside any Western code page, as users' folders are named all over the world.
inline const wchar_t* const foreign_folder_names[] = {
    L"\u0414\u043C\u0438\u0442\u0440\u0438\u0439",  // Cyrillic
    L"\u65E5\u672C",                                // Japanese
};

// Sets an environment variable for the lifetime of the object (inherited by child processes),
// then restores the previous value.
class ScopedEnv {
  public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // The current value, empty when unset.
    static std::string get(const std::string& name);

  private:
    std::string name_;
    std::string old_;
    bool had_old_;
};
