// The command-line driver: the arguments read through the switch table, the sound found and
// the code rung.
#include "app/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/ignored.h"
#include "app/sound_lookup.h"
#include "app/usage.h"
#include "app/user_codes.h"
#include "bells/code_table.h"
#include "bells/player.h"
#include "bells/render.h"
#include "bells/sound.h"
#include "bells/switches.h"
#include "bells/tempo.h"
#include "block/line_register.h"
#include "block/train_register.h"
#include "box/box_screen.h"
#include "console/console.h"
#include "console/key_times.h"
#include "learn/quiz_screen.h"
#include "learn/shift_screen.h"
#include "learn/tapin_screen.h"
#include "link/headless_box.h"
#include "link/link_send.h"
#include "link/link_settings.h"
#include "link/worked_box.h"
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
    const char* device = nullptr;   // the sound device named, or null for the default
    Tempo tempo = normal_tempo;     // /SARC's or the normal one, for every ring and code sent
    LinkSettings link;
    std::vector<std::string> codes_named;  // every code switch given, for the quiz's subset
    bool by_ear = false;                   // the shift hides the codes rung until answered
    bool line_register = false;  // /REGISTER: the line's trains, once the switches are read
    int trains = shift_train_count;
};

const int max_positional = 5;

// The file /CODES: names, or null for codes.tsv in the user's folder; read when a code or an
// unknown switch is first met, so the help page never depends on it.
const char* codes_file = nullptr;
bool codes_loaded = false;

void need_user_codes() {
    if (codes_loaded) return;
    codes_loaded = true;
    load_user_codes(codes_file);
}

// The file the last /CODES: names, or null; `argv` is left as it is.
const char* codes_file_named(int argc, char** argv) {
    const char* named = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) continue;
        const bool dashed = arg[0] == '-';
        arg[0] = '/';
        const SwitchInfo* row = match_switch(arg.c_str(), dashed);
        if (row != nullptr && row->action == SwitchAction::codes) {
            named = argv[i] + std::strlen(row->name);
        }
    }
    return named;
}

// Every listed code switch as "switch<TAB>code<TAB>description", the user's after a comment
// that says whose they are; false when standard output could not take them.
bool print_code_list() {
    need_user_codes();
    bool users = false;
    for (const SwitchInfo* row : listed_codes()) {
        if (!users && is_user_code(row)) {
            users = true;
            std::printf("# Your own codes, from %s\n", shown_argument(user_codes_source()).c_str());
        }
        std::printf("%s\t%s\t%s\n", row->name, row->code, row->description);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The usage with the user's own codes in force after the table's. The usage shows whatever the
// file holds: a bad one is said on standard error, and its codes are left out.
std::string usage_with_own_codes() {
    if (!codes_loaded) {
        codes_loaded = true;
        std::string error;
        if (!read_user_codes(codes_file, &error)) {
            print_err("pealwire: %s; your own codes are left out\n", error.c_str());
        }
    }
    std::vector<const SwitchInfo*> own;
    for (const SwitchInfo* row : listed_codes()) {
        if (is_user_code(row)) own.push_back(row);
    }
    return usage_text(own, shown_argument(user_codes_source()));
}

// Ends the run after text written whole to standard output, or with the error `what` names.
[[noreturn]] void end_after_output(bool written, const char* what) {
    if (written) exit_with_message(nullptr, 0);
    print_err("Error: Can't write %s\n", what);
    // Reported already: not again on the way out.
    std::clearerr(stdout);
    exit_with_message(nullptr, 2);
}

[[noreturn]] void list_codes() {
    end_after_output(print_code_list(), "the list of codes");
}

[[noreturn]] void list_devices() {
    std::vector<std::string> names;
    std::string error;
    if (!sound_list_devices(&names, &error)) {
        print_err("Error: %s\n", error.c_str());
        exit_with_message(nullptr, 2);
    }
    bool written = true;
    for (const std::string& name : names) {
        written = std::printf("%s\n", name.c_str()) >= 0 && written;
    }
    written = std::fflush(stdout) == 0 && !std::ferror(stdout) && written;
    end_after_output(written, "the list of devices");
}

[[noreturn]] void print_and_end(const std::string& text, const char* what) {
    const bool written =
        std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
    end_after_output(written, what);
}

// What a switch of the table does to the run; `arg` is the argument it was matched in.
void apply_switch(const SwitchInfo& row, const char* arg, Settings* settings) {
    switch (row.action) {
        case SwitchAction::help:
            show_help();
        case SwitchAction::list:
            list_codes();
        case SwitchAction::usage:
            print_and_end(usage_with_own_codes(), "the usage");
        case SwitchAction::devices:
            list_devices();
        case SwitchAction::device:
            // The name as given after the colon: spaces and case kept.
            settings->device = arg + std::strlen(row.name);
            break;
        case SwitchAction::codes:
            // Read before the arguments are: only its file is checked here.
            if (arg[std::strlen(row.name)] == '\0') {
                print_err("Error: No codes file given\n");
                exit_with_message(nullptr, 2);
            }
            break;
        case SwitchAction::version:
            print_and_end(std::string("pealwire ") + program_version + "\n", "the version");
        case SwitchAction::quiz:
            settings->mode = Mode::quiz;
            break;
        case SwitchAction::tapin:
            settings->mode = Mode::tapin;
            break;
        case SwitchAction::shift:
            settings->mode = Mode::shift;
            break;
        case SwitchAction::by_ear:
            settings->by_ear = true;
            break;
        case SwitchAction::trains: {
            const std::string value = arg + std::strlen(row.name);
            int n = 0;
            bool good = !value.empty() && value.size() <= 2;
            for (char c : value) {
                good = good && c >= '0' && c <= '9';
                if (good) n = n * 10 + (c - '0');
            }
            if (!good || n < 1 || n > shift_train_limit) {
                print_err("Error: /TRAINS: needs a number of trains from 1 to %d\n",
                          shift_train_limit);
                exit_with_message(nullptr, 2);
            }
            settings->trains = n;
            break;
        }
        case SwitchAction::wav_out: {
            // The path as given after the colon: spaces, colons and case kept.
            const char* out = arg + std::strlen(row.name);
            if (out[0] == '\0') exit_with_message("Error: No WAV file given\n", 2);
            settings->wav_out = out;
            break;
        }
        case SwitchAction::ring:
            settings->code = row.code;
            settings->codes_named.push_back(row.code);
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
            settings->tempo = sarcastic_tempo;
            break;
        case SwitchAction::link_to:
        case SwitchAction::link_box:
        case SwitchAction::link_broker:
        case SwitchAction::link_layout:
        case SwitchAction::link_playout:
        case SwitchAction::link_bell:
        case SwitchAction::link_line:
        case SwitchAction::link_signalman:
            link_apply_switch(row.action, arg + std::strlen(row.name), &settings->link);
            break;
        case SwitchAction::line_register:
            settings->line_register = true;
            break;
    }
}

// The line's register of the layout, from the registers in the state folder, and the end; a
// register that cannot be read is said and left out.
[[noreturn]] void print_line_register(const LinkSettings& link) {
    if (!link.error.empty()) exit_with_message(nullptr, link_fail(link.error));
    const std::string folder = register_state_folder();
    if (folder.empty()) {
        print_err("Error: No state folder to read the train registers from\n");
        exit_with_message(nullptr, 2);
    }
    std::vector<std::string> unread;
    const std::vector<BoxRegisterText> registers =
        line_registers_read(folder, link.layout, &unread);
    for (const std::string& why : unread) print_err("pealwire: %s, left out\n", why.c_str());
    if (registers.empty() && unread.empty()) {
        print_err("pealwire: no train register of layout %s in %s\n", link.layout.c_str(),
                  shown_argument(folder).c_str());
    }
    bool written = true;
    for (const std::string& row : line_register_rows(line_events(registers)))
        written = std::fputs(row.c_str(), stdout) >= 0 && written;
    written = std::fflush(stdout) == 0 && !std::ferror(stdout) && written;
    end_after_output(written, "the line's register");
}

// Every switch name, for the nearest to one mistyped.
std::vector<std::string> known_switch_names() {
    std::vector<std::string> names;
    for (int i = 0; i < switch_count; ++i) names.push_back(switch_table[i].name);
    for (const SwitchInfo* row : listed_codes()) {
        if (is_user_code(row)) names.push_back(row->name);
    }
    return names;
}

std::string unknown_switch_warning(const std::string& written) {
    std::string warning = shown_argument(written) + " is not a switch, ignored";
    const std::string nearest = nearest_switch(written, known_switch_names());
    if (!nearest.empty()) warning += " (did you mean " + nearest + "?)";
    return warning;
}

void say_ignored(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    std::fflush(stdout);
    for (const std::string& warning : warnings) print_err("pealwire: %s\n", warning.c_str());
}

// A run with no code to ring makes no file, and says so when one was asked for.
int nothing_to_render(const Settings& settings) {
    if (settings.wav_out != nullptr) {
        std::fflush(stdout);
        print_err("pealwire: nothing to ring, no WAV file written\n");
    }
    return 0;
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
    return run_shift(sound_device(), settings.tempo, wav_path, advance_wav, settings.debug,
                     static_cast<std::uint64_t>(clock_now_us()), settings.trains, settings.by_ear);
}

// The sounds of a box's lines: each recording /BELL: names, found, or an Error: line and false;
// and, unless a sound switch chose the one sound for the box, the line bells that are found.
bool find_line_sounds(const Settings& settings, LineSounds* sounds) {
    for (auto& own : sounds->own) {
        std::string path;
        if (!find_named_sound(own.second, &path, settings.debug)) {
            std::fflush(stdout);
            print_err("Error: Can't find audio file %s, which /BELL: names for the line from %s\n",
                      path.c_str(), own.first.c_str());
            return false;
        }
        own.second = path;
    }
    if (std::strcmp(settings.wav_name, Settings().wav_name) != 0) return true;
    for (int bell = 1; bell <= box_line_bells; ++bell) {
        const std::string name = "line" + std::to_string(bell) + ".wav";
        std::string path;
        sounds->bells.push_back(find_named_sound(name, &path, 0) ? path : "");
    }
    return true;
}

int run_mode(const Settings& settings, const char* wav_path) {
    if (settings.mode == Mode::quiz) {
        // A different choice of codes every run.
        return run_quiz(sound_device(), settings.tempo, wav_path, settings.debug,
                        static_cast<std::uint64_t>(clock_now_us()), settings.codes_named);
    }
    if (settings.mode == Mode::shift) return run_shift_mode(settings, wav_path);
    return run_tapin(sound_device(), settings.tempo, wav_path, settings.debug);
}

}  // namespace

int pealwire_main(int argc, char** argv) {
    if (argc < 2) show_help();
    Settings settings;
    char* positional[max_positional] = {};
    std::int16_t count = 0;
    std::vector<std::string> ignored;
    // A code given, by a switch or a number; what is ignored is none.
    bool numbers_given = false;
    codes_file = codes_file_named(argc, argv);
    codes_loaded = false;

    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        const bool dashed = arg[0] == '-';
        if (dashed) arg[0] = '/';
        if (arg[0] != '/') {
            if (count == max_positional) {
                print_out("Too many parameters: ");
                print_out("%s", ": use PEALWIRE /? for help\n");
                return 1;
            }
            if (!reads_as_number(arg)) {
                ignored.push_back(shown_argument(arg) + " is not a number, ignored");
            } else if (arg[0] != '\0') {
                numbers_given = true;
            }
            positional[count++] = arg;
            continue;
        }
        const SwitchInfo* row = match_switch(arg, dashed);
        if (row == nullptr || row->action == SwitchAction::ring) {
            // The user's codes may know it, or replace it.
            need_user_codes();
            row = match_code_switch(arg, dashed);
        }
        if (row == nullptr) {
            // An unknown switch is ignored, and said so.
            ignored.push_back(unknown_switch_warning((dashed ? "-" : "/") + std::string(arg + 1)));
            continue;
        }
        apply_switch(*row, arg, &settings);
        if (row->action == SwitchAction::ring) numbers_given = true;
    }
    char joined[256 + 1] = {};
    if (settings.code[0] == '\0' && count > 0) {
        // Five are joined too; the player rings the first four groups.
        const char* p[max_positional] = {"", "", "", "", ""};
        for (int i = 0; i < count; ++i) p[i] = positional[i];
        static const char* const formats[max_positional] = {"%s", "%s %s", "%s %s %s",
                                                            "%s %s %s %s", "%s %s %s %s %s"};
        std::snprintf(joined, sizeof joined, formats[count - 1], p[0], p[1], p[2], p[3], p[4]);
        settings.code = joined;
        for (const std::string& group : groups_past_fourth(joined)) {
            ignored.push_back(shown_argument(group) + " is past the fourth group, not rung");
        }
    }

    need_user_codes();
    say_ignored(ignored);
    if (settings.line_register) print_line_register(settings.link);
    const bool linked = settings.mode == Mode::ring && link_wanted(settings.link);
    // A box the program works rings nothing: it needs no sound.
    if (linked && settings.link.signalman && settings.code[0] == '\0') {
        return run_worked_box(settings.link, settings.debug != 0);
    }
    // A code sent to other boxes needs no sound here.
    if (linked && !settings.link.to.empty() && settings.code[0] != '\0') {
        return run_link_send(settings.link, settings.code, settings.tempo, settings.debug != 0);
    }
    if (linked && (settings.link.box.empty() || settings.code[0] != '\0')) {
        return run_link_send(settings.link, "", settings.tempo, settings.debug != 0);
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
            // Binary on a screen is noise, and may set the terminal's modes.
            if (stdout_is_console()) {
                print_err("Error: Won't write a WAV file to a terminal: name a file, or pipe it\n");
                exit_with_message(nullptr, 2);
            }
            wav_stream = take_stdout_binary();
            if (wav_stream == nullptr) {
                // Standard output is what failed: the message cannot go there.
                print_err("Error: Can't write WAV file -\n");
                exit_with_message(nullptr, 2);
            }
        }
    }

    // The speaker asked for by name is there, or the run ends before anything rings; a run
    // that rings nothing or renders opens none.
    const bool rings = settings.mode != Mode::ring || code_strikes(settings.code);
    if (settings.device != nullptr && settings.wav_out == nullptr && rings) {
        sound_device().set_debug(settings.debug != 0);
        std::string error;
        if (!sound_open_device(settings.device, &error)) {
            std::fflush(stdout);
            print_err("Error: %s\n", error.c_str());
            exit_with_message(nullptr, 2);
        }
    }

    std::vector<char> wav_path;
    build_wav_path(settings.wav_name, &wav_path);
    const std::vector<char> first_place = wav_path;
    find_sound(settings.wav_name, &wav_path, 0);
    const bool waits = settings.wait || settings.pause;
    if (settings.debug) {
        print_out("DEBUG: Bell WAV file is [%s]\n", wav_path.data());
        // That line names the first place whether or not the sound is there: where it is
        // not, every place looked in is told at once, not only after the waits.
        if (waits && !file_exists(wav_path.data())) {
            std::vector<char> looked = first_place;
            find_sound(settings.wav_name, &looked, 1);
        }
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
    if (linked) {
        if (!find_line_sounds(settings, &settings.link.sounds)) exit_with_message(nullptr, 2);
        // A box on a line takes its lines from the line file.
        if (!settings.link.line_file.empty()) {
            LineFile line;
            std::string error;
            if (!link_read_line(&settings.link, &line, &error)) return link_fail(error);
        }
        // At a keyboard the box has its screen and tapper keys; otherwise it runs headless.
        return keyboard_interactive() ? run_box_screen(settings.link, sound_device(),
                                                       wav_path.data(), settings.debug != 0)
                                      : run_link_box(settings.link, sound_device(), wav_path.data(),
                                                     settings.debug != 0);
    }
    if (settings.code[0] == '\0') return nothing_to_render(settings);
    if (settings.echo) print_out("%s\n", settings.code);
    std::fflush(stdout);
    if (settings.wav_out != nullptr) {
        if (!numbers_given) return nothing_to_render(settings);
        return render_ring(settings.tempo, wav_path.data(), settings.code, settings.debug,
                           settings.wav_out, wav_stream);
    }
    Sink& sink = sound_device();
    sink.set_debug(settings.debug != 0);
    play_signal(sink, settings.tempo, wav_path.data(), settings.code, settings.debug);
    sink.finish();
    sleep_ms(500);
    return 0;
}
