// The user's own folder for the program's files on Windows: %APPDATA%\pealwire, where a
// user's programs keep their files (the program's own folder may be read-only for them); the
// state (the trainer's progress) in %LOCALAPPDATA%\pealwire, which does not roam.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/platform_files.h"

namespace {

int own_folder(const char* variable, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    std::vector<char> app_data(MAX_PATH + 1, '\0');
    const DWORD length = GetEnvironmentVariableA(variable, app_data.data(), MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return 0;
    std::string folder = app_data.data();
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty()) return 0;
    folder += "\\pealwire";
    const int folder_length = static_cast<int>(folder.size());
    if (folder_length > size) return folder_length;
    std::memcpy(buf, folder.c_str(), folder.size() + 1);
    return folder_length;
}

}  // namespace

int user_data_folder(char* buf, int size) {
    return own_folder("APPDATA", buf, size);
}

int user_state_folder(char* buf, int size) {
    return own_folder("LOCALAPPDATA", buf, size);
}
