// The user's own folder for the program's files on POSIX, after the XDG base directory rules:
// $XDG_DATA_HOME/pealwire, or ~/.local/share/pealwire when that is unset, empty or relative; the
// state (the trainer's progress) likewise in $XDG_STATE_HOME/pealwire or ~/.local/state/pealwire.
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

// The program's folder inside `folder`, into `buf`, as user_data_folder returns it.
int own_folder(std::string folder, char* buf, int size) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += '/';
    folder += "pealwire";
    const int length = static_cast<int>(folder.size());
    if (length > size) return length;
    std::memcpy(buf, folder.c_str(), folder.size() + 1);
    return length;
}

}  // namespace

int user_data_folder(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') return own_folder(data_home, buf, size);
    const std::string home = home_folder();
    if (home.empty() || home[0] != '/') return 0;
    return own_folder(home + "/.local/share", buf, size);
}

int user_state_folder(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home != nullptr && state_home[0] == '/') return own_folder(state_home, buf, size);
    // Only HOME itself: progress written into an account's folder that the session did not
    // name would surprise a service or an `env -i` run.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return 0;
    return own_folder(std::string(home) + "/.local/state", buf, size);
}
