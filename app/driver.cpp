// The command-line driver: the arguments read through the switch table, the sound found and
// the code rung.
#include "app/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/sound_lookup.h"
#include "bells/player.h"
#include "bells/render.h"
#include "bells/sound.h"
#include "bells/switches.h"
#include "bells/tempo.h"
#include "console/key_times.h"
#include "learn/quiz_screen.h"
#include "learn/shift_screen.h"
#include "learn/tapin_screen.h"
#include "util/clock.h"
#include "util/platform_files.h"
#include "util/print.h"
#include "util/text.h"

namespace {

enum class Mode { ring, quiz, tapin, shift };

struct Settings {
    Mode mode = Mode::ring;
    const char* code = "";
    const char* wav_name = "ding.wav";
    bool16 debug = 0;
    bool16 wait = 0;
    bool16 pause = 0;
    bool16 echo = 0;
    const char* wav_out = nullptr;  // render into this file instead of playing; "-" is stdout
};

const int max_positional = 5;

// Every listed code switch as "switch<TAB>code<TAB>description"; false when standard output
// could not take them.
bool print_code_list() {
    for (int i = 0; i < code_switch_count; ++i) {
        const SwitchInfo& row = code_switches[i];
        std::printf("%s\t%s\t%s\n", row.name, row.code, row.description);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

[[noreturn]] void list_codes() {
    if (print_code_list()) exit_with_message(nullptr, 0);
    print_err("Error: Can't write the list of codes\n");
    // Reported already: not again on the way out.
    std::clearerr(stdout);
    exit_with_message(nullptr, 2);
}

// What a switch of the table does to the run; `arg` is the argument it was matched in.
void apply_switch(const SwitchInfo& row, const char* arg, Settings* settings) {
    switch (row.action) {
        case SwitchAction::help:
            show_help();
        case SwitchAction::list:
            list_codes();
        case SwitchAction::quiz:
            settings->mode = Mode::quiz;
            break;
        case SwitchAction::tapin:
            settings->mode = Mode::tapin;
            break;
        case SwitchAction::shift:
            settings->mode = Mode::shift;
            break;
        case SwitchAction::wav_out: {
            // The path as given after the colon: spaces, colons and case kept.
            const char* out = arg + std::strlen(row.name);
            if (out[0] == '\0') exit_with_message("Error: No WAV file given\n", 2);
            settings->wav_out = out;
            break;
        }
        case SwitchAction::ring:
            settings->code = row.code;
            break;
        case SwitchAction::debug:
            settings->debug = 1;
            break;
        case SwitchAction::ding:
            settings->wav_name = "Ding.WAV";
            break;
        case SwitchAction::tap:
            settings->wav_name = "Tap.WAV";
            break;
        case SwitchAction::clack:
            settings->wav_name = "Clack.WAV";
            break;
        case SwitchAction::wait:
            settings->wait = 1;
            break;
        case SwitchAction::pause:
            settings->pause = 1;
            break;
        case SwitchAction::echo:
            settings->echo = 1;
            break;
        case SwitchAction::tempo:
            strike_interval_ms = sarcastic_tempo.strike_interval_ms;
            group_gap_unit_ms = sarcastic_tempo.group_gap_unit_ms;
            break;
    }
}

// The shift: the box in rear on the sound chosen, the box in advance on the other bell (on the
// same sound when that cannot be found).
int run_shift_mode(const Settings& settings, const char* wav_path) {
    const char* other = std::strcmp(settings.wav_name, "Ding.WAV") == 0 ? "ding.wav" : "Ding.WAV";
    std::vector<char> other_path;
    if (wav_path[0] != '\0') {
        build_wav_path(other, &other_path);
        find_sound(other, &other_path, settings.debug);
    }
    const char* advance_wav =
        !other_path.empty() && file_exists(other_path.data()) ? other_path.data() : wav_path;
    return run_shift(wav_path, advance_wav, settings.debug,
                     static_cast<std::uint64_t>(clock_now_us()));
}

int run_mode(const Settings& settings, const char* wav_path) {
    if (settings.mode == Mode::quiz) {
        // A different choice of codes every run.
        return run_quiz(wav_path, settings.debug, static_cast<std::uint64_t>(clock_now_us()));
    }
    if (settings.mode == Mode::shift) return run_shift_mode(settings, wav_path);
    return run_tapin(wav_path, settings.debug);
}

}  // namespace

int pealwire_main(int argc, char** argv) {
    if (argc < 2) show_help();
    Settings settings;
    char* positional[max_positional] = {};
    std::int16_t count = 0;

    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] == '-') arg[0] = '/';
        if (arg[0] != '/') {
            if (count == max_positional) {
                print_out("Too many parameters: ");
                print_out("%s", ": use PEALWIRE /? for help\n");
                return 1;
            }
            positional[count++] = arg;
            continue;
        }
        const SwitchInfo* row = match_switch(arg);
        if (row == nullptr) continue;  // an unknown switch is ignored
        apply_switch(*row, arg, &settings);
    }
    // Without a keyboard the trainer's modes end before anything else happens.
    if (settings.mode != Mode::ring && !keyboard_interactive()) {
        return run_mode(settings, "");
    }
    // The trainer's modes ring live.
    if (settings.mode != Mode::ring) settings.wav_out = nullptr;
    std::FILE* wav_stream = nullptr;
    if (settings.wav_out != nullptr) {
        render_begin();
        if (std::strcmp(settings.wav_out, "-") == 0) {
            wav_stream = take_stdout_binary();
            if (wav_stream == nullptr) {
                // Standard output is what failed: the message cannot go there.
                print_err("Error: Can't write WAV file -\n");
                exit_with_message(nullptr, 2);
            }
        }
    }

    std::vector<char> wav_path;
    build_wav_path(settings.wav_name, &wav_path);
    const std::vector<char> first_place = wav_path;
    find_sound(settings.wav_name, &wav_path, 0);
    if (settings.debug) print_out("DEBUG: Bell WAV file is [%s]\n", wav_path.data());

    char joined[256 + 1] = {};
    if (settings.code[0] == '\0' && count > 0) {
        // Five are joined too; the player rings the first four groups.
        const char* p[max_positional] = {"", "", "", "", ""};
        for (int i = 0; i < count; ++i) p[i] = positional[i];
        static const char* const formats[max_positional] = {"%s", "%s %s", "%s %s %s",
                                                            "%s %s %s %s", "%s %s %s %s %s"};
        std::snprintf(joined, sizeof joined, formats[count - 1], p[0], p[1], p[2], p[3], p[4]);
        settings.code = joined;
    }

    Pacer pacer;
    pacer_start(&pacer);
    if (settings.wait) {
        for (int i = 0; i < 60; ++i) pacer_sleep_ms(&pacer, 1000);
    }
    if (settings.pause) {
        for (int i = 0; i < 5; ++i) pacer_sleep_ms(&pacer, 1000);
    }

    // The files may have changed during the waits.
    if (!file_exists(wav_path.data())) {
        wav_path = first_place;
        find_sound(settings.wav_name, &wav_path, settings.debug);
    }
    if (!file_exists(wav_path.data())) {
        print_out("Error: Can't find audio file %s\n", first_place.data());
        exit_with_message(nullptr, 2);
    }
    if (settings.mode != Mode::ring) return run_mode(settings, wav_path.data());
    if (settings.code[0] == '\0') return 0;
    if (settings.echo) print_out("%s\n", settings.code);
    std::fflush(stdout);
    if (settings.wav_out != nullptr) {
        return render_ring(wav_path.data(), settings.code, settings.debug, settings.wav_out,
                           wav_stream);
    }
    sound_set_debug(settings.debug != 0);
    play_signal(wav_path.data(), settings.code, settings.debug);
    sound_finish();
    sleep_ms(500);
    return 0;
}
