// The user's own folder for the program's files on POSIX, after the XDG base directory rules:
// $XDG_DATA_HOME/pealwire, or ~/.local/share/pealwire when that is unset, empty or relative.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util/platform_files.h"

namespace {

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    // A session without HOME (a service, `env -i`) still has an account.
    const passwd* account = getpwuid(getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

}  // namespace

int user_data_folder(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    std::string folder;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        folder = data_home;
    } else {
        const std::string home = home_folder();
        if (home.empty() || home[0] != '/') return 0;
        folder = home + "/.local/share";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += '/';
    folder += "pealwire";
    const int length = static_cast<int>(folder.size());
    if (length > size) return length;
    std::memcpy(buf, folder.c_str(), folder.size() + 1);
    return length;
}
