// The block instruments on any bytes: the instruments' messages read, and what they take read
// back the same once written out; and a line's regulations driven by any sequence of codes,
// turns, far states and presence, every note on time and every register line whole. Steps are
// separated by a zero byte: the first byte of a step says what it is, the second how long after
// the last it comes (in tenths of a second), the rest is its payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block/regulations.h"
#include "block/train_register.h"
#include "link/instrument_payload.h"
#include "link/payload.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const std::string state_topic = "pealwire/default/box/Exeter/instrument/Crediton";
const std::string set_topic = "pealwire/default/box/Exeter/instrument/Crediton/set";

void check_message(const InstrumentMessage& m, bool set) {
    if (!m.ok) {
        check(m.error != nullptr && m.error[0] != '\0');
        return;
    }
    check(m.set == set && m.box == "Exeter" && m.far == "Crediton");
    if (m.typed) return;
    check(link_name_ok(m.from));
    const std::string again = format_instrument_payload(m.from, m.far, m.state);
    const InstrumentMessage back = read_instrument_message("default", set ? set_topic : state_topic,
                                                           again.data(), again.size());
    check(back.ok && !back.typed && back.from == m.from && back.state == m.state);
}

// A code of the step's payload, "" when it holds none.
std::string code_of(const char* data, std::size_t size) {
    const Payload p = parse_payload(data, size);
    std::string code;
    if (p.kind != Payload::Kind::code) return code;
    for (int g : p.code.groups) code += (code.empty() ? "" : " ") + std::to_string(g);
    return code;
}

void check_notes(const std::vector<BlockNote>& notes, long long now_ms, long long* last_ms) {
    for (const BlockNote& note : notes) {
        check(note.at_ms <= now_ms && note.at_ms >= *last_ms && !note.text.empty());
        *last_ms = note.at_ms;
    }
    const std::string line =
        register_line(register_notes("2026-12-17 08:56:24", "Crediton", notes));
    std::size_t tabs = 0;
    for (char ch : line) tabs += ch == '\t';
    check(tabs == 5 && line.back() == '\n' && line.find('\n') == line.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BlockLine line = block_line("Crediton", size > 0 && data[0] % 2 == 1);
    long long now_ms = 0;
    long long last_ms = 0;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    while (start + 2 <= size) {
        const void* zero = std::memchr(text + start, '\0', size - start);
        const std::size_t end =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                            : size;
        if (end < start + 2) {
            start = end + 1;
            continue;
        }
        const unsigned char op = static_cast<unsigned char>(text[start]);
        now_ms += static_cast<unsigned char>(text[start + 1]) * 100;
        const char* body = text + start + 2;
        const std::size_t length = end - start - 2;
        start = end + 1;
        const BlockState state = static_cast<BlockState>(op / 8 % 3);
        std::vector<BlockNote> notes;
        switch (op % 8) {
            case 0:
                check_message(read_instrument_message("default", state_topic, body, length), false);
                break;
            case 1:
                check_message(read_instrument_message("default", set_topic, body, length), true);
                break;
            case 2:
                notes = block_code_sent(&line, code_of(body, length), now_ms);
                break;
            case 3:
                notes = block_code_received(&line, code_of(body, length), now_ms);
                break;
            case 4:
                notes = block_turn(&line, state, now_ms, nullptr);
                break;
            case 5:
                notes = block_far_state(&line, state, now_ms, nullptr);
                break;
            case 6:
                notes = block_run(&line, now_ms);
                block_far_presence(&line, static_cast<FarPresence>(op / 8 % 3));
                break;
            default:
                notes = block_run(&line, now_ms);
                block_train_passed(&line, op / 8 % 2 == 1);
                break;
        }
        // What fell due meanwhile, for the steps that only read a message.
        if (op % 8 < 2) notes = block_run(&line, now_ms);
        check_notes(notes, now_ms, &last_ms);
        const long long due = block_next_due(line);
        check(due < 0 || due > now_ms);
    }
    return 0;
}
