// The two instruments of a line: the commutator moved by this box, the repeater by what the far
// box says and whether it is there to say it.
#include "block/instrument.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bells/switches.h"

// A needle is not stored but worked out from far, far_heard and far_state whenever it is asked
// for. The functions that change those fields take the needle before and after, and report a move
// only when the two differ. The commutator is simpler: its state is stored, and turning it to
// where it stands leaves even its time alone.
Needle repeater_needle(const LineInstruments& line) {
    Needle needle;
    needle.known = line.far_heard && line.far == FarPresence::present;
    // An unknown needle keeps the default state, so two unknown ones compare equal and a change of
    // the hidden far_state is not taken for a move.
    if (needle.known) needle.state = line.far_state;
    return needle;
}

bool commutator_turn(LineInstruments* line, BlockState to, long long now_ms) {
    if (line->commutator == to) return false;
    line->commutator = to;
    line->turned_ms = now_ms;
    return true;
}

bool repeater_heard(LineInstruments* line, BlockState state, long long now_ms) {
    if (line->far == FarPresence::gone) return false;
    const Needle before = repeater_needle(*line);
    line->far_heard = true;
    line->far_state = state;
    line->far_heard_ms = now_ms;
    const Needle after = repeater_needle(*line);
    return before.known != after.known || before.state != after.state;
}

bool repeater_presence(LineInstruments* line, FarPresence presence) {
    const Needle before = repeater_needle(*line);
    // Unknown following unknown matches neither case, so a state heard early survives until the
    // box is present.
    if (presence == FarPresence::gone ||
        (presence == FarPresence::unknown && line->far == FarPresence::present))
        line->far_heard = false;
    line->far = presence;
    const Needle after = repeater_needle(*line);
    return before.known != after.known || before.state != after.state;
}

const char* block_text(BlockState state) {
    switch (state) {
        case BlockState::blocked:
            return "Line blocked";
        case BlockState::clear:
            return "Line clear";
        case BlockState::on_line:
            return "Train on line";
    }
    return "";
}

const char* needle_text(const Needle& needle) {
    return needle.known ? block_text(needle.state) : "unknown";
}

bool is_class_code(const std::string& code) {
    // Built on the first call and kept, so later checks only search the list.
    static const std::vector<std::string> codes = block_class_codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The train class codes of the table, in its order, each once.
std::vector<std::string> block_class_codes() {
    std::vector<std::string> codes;
    for (int i = 0; i < code_switch_count; ++i) {
        const SwitchInfo& row = code_switches[i];
        if (std::strncmp(row.description, "Class ", 6) != 0) continue;
        // Rows may share a code; the first one sets its place in the list.
        if (std::find(codes.begin(), codes.end(), row.code) == codes.end()) {
            codes.push_back(row.code);
        }
    }
    return codes;
}
