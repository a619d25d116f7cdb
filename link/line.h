// A bell line between this box and one other: what crosses it (codes, live taps, presence) and
// the interface every kind of line has (a broker line to another program, the computer's own box
// in the trainer). Plain data and an abstract class; no broker, SDL or console types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One strike of a tapper as it crosses a line. `code_seq` is the sender's count of codes on this
// line (it never repeats within a run), `index` the strike's place in its code (0 for the first),
// and `offset_us` its time from the code's first strike on the sender's steady clock (0 for the
// first). The receiver rings each (code_seq, index) once, however often it arrives.
struct LineTap {
    std::uint32_t code_seq = 0;
    std::uint32_t index = 0;
    std::int64_t offset_us = 0;
};

// A whole code: what was tapped live once the sender has seen it end, or a code rung from the
// command line. `offsets_us` holds every strike's offset (the first 0, never decreasing);
// `groups` the code as the sender reads it (empty when the sender could not read it). A code
// whose strikes already arrived as taps fills in only those that did not.
struct LineCode {
    std::uint32_t code_seq = 0;
    std::vector<int> groups;
    std::vector<std::int64_t> offsets_us;
};

// Whether the box at the far end is there, as the line last heard it.
enum class LinePresence { unknown, present, gone };

// One thing that arrived on a line, with the receiver's steady time of its arrival (the time a
// code is anchored at when this is its first strike to arrive).
struct LineMessage {
    enum class Kind { tap, code, presence };
    Kind kind = Kind::tap;
    std::int64_t arrived_us = 0;
    LineTap tap;
    LineCode code;
    LinePresence presence = LinePresence::unknown;
};

// The near end of a line to one far box.
class Line {
  public:
    virtual ~Line() = default;
    // The far box's name, as shown on screen.
    virtual const std::string& far_box() const = 0;
    // Sends one live strike of this box's tapper for the far box.
    virtual void send_tap(const LineTap& tap) = 0;
    // Sends a whole code (after its live taps, or alone).
    virtual void send_code(const LineCode& code) = 0;
    // What has arrived from the far box up to steady time `now_us`, oldest first; each message is
    // handed out once.
    virtual std::vector<LineMessage> receive(std::int64_t now_us) = 0;
    // The far box's presence as last heard.
    virtual LinePresence far_presence() const = 0;
};
