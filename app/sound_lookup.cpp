// Where the sound file is found: beside the program, in the user's own folder, in the shared
// folder of an installed tree; the exact name before one that differs only in letter case.
#include "app/sound_lookup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "util/platform_files.h"
#include "util/print.h"
#include "util/text.h"

namespace {

// Every place a sound is looked for, in order: beside the program (`first`), the user's own
// recordings, then the shared folder of an installed or unpacked tree, ../share/pealwire from
// the program. A place whose path would not fit the platform's limit is left out.
std::vector<std::string> sound_places(const std::string& first, const char* wav_name) {
    const size_t limit = static_cast<size_t>(path_limit());
    const std::string sep(1, path_separator());
    std::vector<std::string> places{first};
    std::vector<char> user(limit + 1, '\0');
    const int user_length = user_data_folder(user.data(), static_cast<int>(limit));
    if (user_length > 0 && static_cast<size_t>(user_length) <= limit) {
        places.push_back(std::string(user.data()) + sep + wav_name);
    }
    // The program's own folder without its trailing separator, unless it is a root.
    std::string own_dir = first.substr(0, first.size() - std::strlen(wav_name));
    if (own_dir.size() > 1) own_dir.pop_back();
    std::vector<char> parent(limit + 2, '\0');
    path_directory(own_dir.c_str(), parent.data(), static_cast<int>(limit) + 1);
    std::string shared = parent.data();
    if (!shared.empty()) {
        if (shared.back() != '/' && shared.back() != '\\') shared += sep;
        places.push_back(shared + "share" + sep + "pealwire" + sep + wav_name);
    }
    std::vector<std::string> fitting;
    for (const std::string& place : places) {
        if (place.size() <= limit) fitting.push_back(place);
    }
    return fitting;
}

}  // namespace

void build_wav_path(const char* wav_name, std::vector<char>* wav_path) {
    const int limit = path_limit();
    std::vector<char> module(static_cast<size_t>(limit) + 1, '\0');
    // One more than the limit, so that a module path of exactly the limit still has a folder.
    std::vector<char> directory(static_cast<size_t>(limit) + 2, '\0');
    wav_path->assign(static_cast<size_t>(limit) + 1, '\0');
    const int length = module_file_name(module.data(), limit);
    if (length > limit) {
        exit_with_message("Error: The program's own path is too long\n", 2);
    }
    // The bare name would be looked for in the current folder, where anyone may have put a
    // file of that name: a program that cannot tell where it is rings nothing.
    if (length <= 0) {
        print_err("Error: The program's own path is unknown\n");
        exit_with_message(nullptr, 2);
    }
    path_directory(module.data(), directory.data(), limit + 1);
    copy_bounded(wav_path->data(), directory.data(), limit);
    if (std::strlen(wav_path->data()) + 1 > static_cast<size_t>(limit)) {
        exit_with_message("Error: The program's own path is too long\n", 2);
    }
    ensure_trailing_sep(wav_path->data(), path_separator());
    if (std::strlen(wav_path->data()) + std::strlen(wav_name) > static_cast<size_t>(limit)) {
        print_out("Error: Audio file path too long: %s%s\n", wav_path->data(), wav_name);
        exit_with_message(nullptr, 2);
    }
    append_bounded(wav_path->data(), wav_name, limit);
}

void find_sound(const char* wav_name, std::vector<char>* wav_path, bool16 debug) {
    if (file_exists(wav_path->data())) return;
    const std::vector<std::string> places = sound_places(wav_path->data(), wav_name);
    for (const std::string& place : places) {
        std::vector<char> candidate(place.begin(), place.end());
        candidate.resize(wav_path->size(), '\0');
        if (file_exists(candidate.data()) || find_ignoring_case(candidate.data())) {
            *wav_path = candidate;
            return;
        }
    }
    if (debug) {
        std::fflush(stdout);
        for (const std::string& place : places) {
            // A folder that cannot be searched, or a loop of links, is no missing file.
            std::error_code why;
            static_cast<void>(std::filesystem::status(place, why));
            if (why && why != std::errc::no_such_file_or_directory) {
                print_err("DEBUG: Can't look for a sound file at %s (%s)\n", place.c_str(),
                          why.message().c_str());
            } else {
                print_err("DEBUG: No sound file at %s\n", place.c_str());
            }
        }
    }
}

bool find_named_sound(const std::string& name, std::string* path, bool16 debug) {
    std::vector<char> directory(name.size() + 2, '\0');
    path_directory(name.c_str(), directory.data(), static_cast<int>(name.size()) + 1);
    if (directory[0] != '\0') {
        *path = name;
        return file_exists(name.c_str()) != 0;
    }
    std::vector<char> found;
    build_wav_path(name.c_str(), &found);
    const std::string first = found.data();
    find_sound(name.c_str(), &found, debug);
    const bool there = file_exists(found.data()) != 0;
    *path = there ? std::string(found.data()) : first;
    return there;
}
