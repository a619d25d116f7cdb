// The payload reader of a linked box on any bytes, each payload it takes held to the bounds it
// promises and read back the same once written out; what it takes is played out, within the
// scheduler's bounds. Payloads are separated by a zero byte, each arriving 100 ms after the last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/payload.h"
#include "link/playout.h"

namespace {

// Aborts rather than asserts, so a broken rule ends the run as a crash even in a build with
// NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// The strike times must start at 0 and never run backwards, though two strikes may share a time.
// Because they are in order, checking the last one against the limit bounds them all.
void check_code(const Payload& p) {
    const auto& offsets = p.code.offsets_us;
    check(!offsets.empty() && offsets.size() <= static_cast<std::size_t>(code_max_strikes));
    check(offsets[0] == 0);
    for (std::size_t i = 1; i < offsets.size(); ++i) check(offsets[i] >= offsets[i - 1]);
    check(offsets.back() <= code_max_offset_us);
    check(p.code.groups.size() <= static_cast<std::size_t>(code_max_groups));
    std::size_t strikes = 0;
    for (int g : p.code.groups) {
        check(g >= 1 && g <= group_max_strikes);
        strikes += static_cast<std::size_t>(g);
    }
    // A code may come without groups. When it has them they must account for every strike: groups
    // 3, 1 and 1 need exactly five offsets.
    check(p.code.groups.empty() || strikes == offsets.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One playout serves the whole input, so codes and taps from earlier payloads can still be
    // held when later ones arrive.
    Playout playout;
    playout_init(&playout, PlayoutLimits{});
    std::int64_t now_us = 0;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    // With `<=` an empty input still gives one empty payload, and so does a zero byte at the end:
    // for "a" and a zero, start goes 0, 2, 3, and the pass at 2 reads no bytes.
    while (start <= size) {
        const void* zero = std::memchr(text + start, '\0', size - start);
        const std::size_t end =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                            : size;
        const Payload p = parse_payload(text + start, end - start);
        start = end + 1;
        now_us += 100000;
        if (p.kind == Payload::Kind::bad) {
            check(p.error != nullptr && p.error[0] != '\0');
            continue;
        }
        check(p.typed || link_name_ok(p.from));
        std::string again;
        if (p.kind == Payload::Kind::code) {
            check_code(p);
            // A typed code leaves `again` empty, which skips the round trip below; it is still
            // played out.
            if (!p.typed) again = format_code_payload(p.from, p.run, p.code);
            playout_add_code(&playout, p.from, p.code.code_seq, p.code.offsets_us, now_us);
        } else if (p.kind == Payload::Kind::tap) {
            check(p.tap.index < static_cast<std::uint32_t>(code_max_strikes));
            check(p.tap.offset_us >= 0 && p.tap.offset_us <= code_max_offset_us);
            again = format_tap_payload(p.from, p.run, p.tap);
            playout_add_strike(&playout, p.from, p.tap.code_seq, p.tap.index, p.tap.offset_us,
                               now_us);
        } else {
            check(p.presence != LinePresence::unknown);
            again = format_presence_payload(p.from, p.presence);
        }
        if (!again.empty()) {
            const Payload q = parse_payload(again.data(), again.size());
            // Fields of the other kinds are compared too, so both readings must leave them alike.
            check(q.kind == p.kind && q.from == p.from && q.run == p.run);
            check(q.code.offsets_us == p.code.offsets_us && q.code.groups == p.code.groups);
            check(q.tap.index == p.tap.index && q.tap.offset_us == p.tap.offset_us);
            check(q.presence == p.presence);
        }
        // A refused payload moves the clock but never gets here, so strikes may be taken well
        // after they fell due, but none early.
        for (const PlayoutStrike& s : playout_take_due(&playout, now_us)) check(s.due_us <= now_us);
        check(playout.codes.size() <= playout.limits.max_codes);
        check(playout.waiting.size() <= playout.limits.max_waiting);
    }
    return 0;
}
