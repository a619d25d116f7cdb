// The driver over the fakes on any command line: one argument a line, up to eight. The
// program lives in a scratch folder that holds its four sounds; strikes and sleeps are
// virtual, the help page draws on the fake console and ends when its keys run out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

std::filesystem::path folder;

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "/WAV:path" renders into a file of the input's naming, anywhere: not here.
bool renders_to_a_file(const std::string& arg) {
    if (arg.size() <= 5 || (arg[0] != '/' && arg[0] != '-')) return false;
    return upper(arg[1]) == 'W' && upper(arg[2]) == 'A' && upper(arg[3]) == 'V' && arg[4] == ':';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pealwire-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit(remove_folder);
    for (const char* name : {"ding.wav", "Ding.WAV", "Tap.WAV", "Clack.WAV"}) {
        std::ofstream(folder / name).put('x');
    }
    fake::set_module_path((folder / "pealwire").string());
    // What the driver prints is of no interest, and would flood the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::vector<std::string> args{"pealwire"};
    std::string arg;
    for (std::size_t i = 0; i <= size && args.size() < 9; ++i) {
        if (i == size || data[i] == '\n') {
            if (!renders_to_a_file(arg)) args.push_back(arg.c_str());
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    fake::reset();
    fake_console::reset(80, 25);
    fake_keyboard::reset();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    try {
        status = pealwire_main(static_cast<int>(args.size()), argv.data());
    } catch (const fake::Exit& exit) {
        status = exit.status;
    }
    if (status < 0 || status > 2) std::abort();
    if (fake_keyboard::raw()) std::abort();  // the keyboard is given back on every way out
    return 0;
}
