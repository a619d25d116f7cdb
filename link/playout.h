// The playout rule of a linked box: when each strike that arrived from another box rings, on the
// receiver's steady clock. A code is anchored when the first of its strikes to arrive does: its
// anchor is that arrival less that strike's offset. Each strike is due at anchor + playout delay
// + its offset, so network jitter up to the delay moves no strike. A strike that comes after its
// due time rings at once (counted late), unless a later strike of its code has already rung (it
// would ring out of order) or it is more than the stale limit past due: then it never rings.
// A code whose strikes are taken late (the box was stopped, or starved) is put off: the rest of
// it keeps its spacing from the first one overdue rather than all of it ringing at once.
// Each (sender, code, strike) rings once however often it arrives, also after its code is
// forgotten (a sender's codes are numbered upwards). Each sending box is a line with a bell of
// its own, and codes on one line never overlap: a code that would start while the line's last
// code still rings, or within a pause after its last strike, is put off to the end of that pause
// and keeps its own rhythm from there; one that would wait longer than a few codes' time for its
// line never rings (counted stale). Plain
// data and functions, no I/O; time is handed in, so tests run on virtual time. Everything here is
// bounded: codes tracked, strikes waiting, senders remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct PlayoutLimits {
    std::int64_t delay_us = 150000;   // playout delay
    std::int64_t stale_us = 3000000;  // a strike this far past due never rings
    std::size_t max_codes = 16;       // codes tracked at once
    std::size_t max_waiting = 512;    // strikes waiting to ring, over all codes
    std::size_t max_senders = 64;     // senders whose last code number is remembered
    // From a line's last strike to the first of its next code, at the least: well over the
    // pause between groups, so two codes are never heard as one.
    std::int64_t line_pause_us = 1500000;
    // The longest a code waits for its line: two or three codes ahead of it, not a flood's worth.
    std::int64_t line_wait_us = 10000000;
};

// What happened to the strikes handed in, for /DEBUG and the tests.
struct PlayoutCounts {
    // Counted as each strike is handed out to ring: what was heard.
    std::uint64_t on_time = 0;       // at their due time
    std::uint64_t late = 0;          // past due: arrived late, or taken late with their code
    std::uint64_t duplicate = 0;     // already rung, waiting or dropped
    std::uint64_t out_of_order = 0;  // a later strike of the code had rung
    std::uint64_t stale = 0;         // too far past due, or of a code already forgotten
    std::uint64_t overflow = 0;      // no room for its code or for it
};

// One strike to ring: at `due_us`, of code `code_seq` from `sender`, its place `index`.
struct PlayoutStrike {
    std::int64_t due_us;
    std::string sender;
    std::uint32_t code_seq;
    std::uint32_t index;
    // Where it fell in its code's rhythm before the code was put off: the sound output spaces
    // strikes by it after a stop of its own.
    std::int64_t nominal_us;
    bool late;  // past due when it rings
};

// A code being played out. Strike states by index: unknown, waiting, rung, dropped.
struct PlayoutCode {
    std::string sender;
    std::uint32_t code_seq = 0;
    std::int64_t anchor_us = 0;
    std::int64_t last_due_us = 0;  // the latest due time handed out for it
    std::int64_t put_off_us = 0;   // how much later than its anchor says its strikes now ring
    std::vector<unsigned char> state;
    int highest_rung = -1;
};

struct PlayoutSender {
    std::string sender;
    std::uint32_t last_seq = 0;  // the highest code number anchored
    std::int64_t seen_us = 0;
};

// Why the last code that could not start did not: an older number than its sender's last, no
// room for one more code, or its line taken for longer than a code may wait.
enum class PlayoutRefusal { none, old, full, busy };

struct Playout {
    PlayoutLimits limits;
    PlayoutRefusal refused = PlayoutRefusal::none;
    std::deque<PlayoutCode> codes;  // oldest anchor first
    std::vector<PlayoutStrike> waiting;
    std::vector<PlayoutSender> senders;
    PlayoutCounts counts;
};

// A fresh scheduler under `limits`.
void playout_init(Playout* playout, const PlayoutLimits& limits);

// The line a sender's codes ring on: its box, of whichever run ("Exeter" of "Exeter#3").
std::string playout_line(const std::string& sender);

// Strike `index` at `offset_us` of code `code_seq` from `sender` (one run of one sender: the
// box's name, then '#' and anything that tells its runs apart), arrived at `arrived_us`. Offsets
// must be non-negative and a code's strikes fewer than its state can hold (the payload reader sees
// to both).
void playout_add_strike(Playout* playout, const std::string& sender, std::uint32_t code_seq,
                        std::uint32_t index, std::int64_t offset_us, std::int64_t arrived_us);

// A whole code: every strike of it not yet seen, as if it had arrived at `arrived_us`.
void playout_add_code(Playout* playout, const std::string& sender, std::uint32_t code_seq,
                      const std::vector<std::int64_t>& offsets_us, std::int64_t arrived_us);

// True, counted stale, for a message that may have waited unread for `held_us` (the box was
// stopped, or its machine stalled) longer than the stale limit: of unknown age, it never rings.
bool playout_held_too_long(Playout* playout, std::int64_t held_us);

// The strikes due at or before `now_us`, earliest first, each handed out once, except those
// more than the stale limit past due (counted stale); forgets codes that can get nothing more.
// A code whose first strike waiting is pacer_rebase_us or more past due is put off by that much
// first, so that strike is due now and the rest keep their spacing from it.
std::vector<PlayoutStrike> playout_take_due(Playout* playout, std::int64_t now_us);

// Code `code_seq` from `sender` as it stands: false when it is not tracked; else true, with
// whether a strike of it still waits to ring, how many rang, and when its last strike is due.
struct PlayoutCodeState {
    bool waiting = false;
    std::size_t rung = 0;
    std::int64_t last_due_us = 0;
};
bool playout_code_state(const Playout& playout, const std::string& sender, std::uint32_t code_seq,
                        PlayoutCodeState* state);

// The earliest due time of a waiting strike, or INT64_MAX when none waits.
std::int64_t playout_next_due_us(const Playout& playout);

// A box hands its strikes to the sound output this long before they are due, which places them
// at their time: a wake-up later than the output's own allowance (a loaded machine) does not
// reach the rhythm until it is later than this too.
constexpr std::int64_t playout_lead_us = 100000;

// When a box wakes to hand out strikes (INT64_MAX: none waits), and the strikes it hands out
// at `now_us`: those due within the lead, the stale limit counted from `now_us` itself.
std::int64_t playout_wake_us(const Playout& playout);
std::vector<PlayoutStrike> playout_take_to_ring(Playout* playout, std::int64_t now_us);
