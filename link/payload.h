// The text that crosses the broker: the topics a box listens on, and the payloads a box sends
// and reads. A payload is one short line: a code as people type it ("3 1 1", "3-1-1"), or the
// program's own form, "pealwire 1 <kind> key=value ...", for a code with its offsets, a live
// tap and a box's presence. Everything read here came from the network: every field is bounded
// and checked, and a payload that breaks a rule is refused whole, with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/tempo.h"
#include "link/line.h"

// A payload longer than this is refused unread.
constexpr std::size_t payload_max_bytes = 8192;
// A box or layout name: 1 to 32 letters, digits, '-' and '_'.
constexpr std::size_t link_name_max = 32;
// A code has at most code_max_groups groups of at most group_max_strikes strikes each
// (bells/code.h).
constexpr int code_max_strikes = code_max_groups * group_max_strikes;
// No strike of a code is further than this from its first.
constexpr std::int64_t code_max_offset_us = 60 * 1000 * 1000;
// Codes and taps live this long at the broker (MQTT 5 message expiry): one it could not deliver
// by then is better not rung.
constexpr int code_expiry_s = 5;

// True when `name` is a name a box or a layout may have (so it is safe in a topic and on screen).
bool link_name_ok(const std::string& name);

// The topic box `box` of layout `layout` takes codes and taps on, and its retained presence.
std::string box_bell_topic(const std::string& layout, const std::string& box);
std::string box_status_topic(const std::string& layout, const std::string& box);
// The box a status topic of `layout` is for, or "" when the topic is not one of them or its name
// is not a box name.
std::string box_of_status_topic(const std::string& layout, const std::string& topic);
// Where box `box` of `layout` hears what became of the codes it sent: the receipts of the boxes
// that took them.
std::string box_receipt_topic(const std::string& layout, const std::string& box);

// What a box that took a code says of it to its sender: heard (with when its last strike is
// due), rung (with how many of its strikes rang), or dropped, and why.
struct LinkReceipt {
    enum class State { heard, rung, dropped };
    State state = State::heard;
    std::uint32_t code_seq = 0;
    std::int64_t in_ms = 0;     // heard: from now until its last strike is due
    std::uint32_t strikes = 0;  // rung: how many rang; dropped: how many rang before it was
    // Dropped: one of receipt_reasons, a fixed word of ours.
    const char* why = "";
};

// Why a box did not ring a code, as a receipt names it: too late to ring, its line taken by
// other codes for too long, no room for it, held unread too long, or an older number than one
// already rung.
extern const char* const receipt_reasons[5];
// The longest a heard code may say it waits to ring: a code's length and its line's wait.
constexpr std::int64_t receipt_max_in_ms = 120000;

// What a payload said. A code typed as text has no sender, no run and no sequence number, and
// rings at the normal tempo (its offsets filled in).
struct Payload {
    enum class Kind { bad, code, tap, presence, receipt };
    Kind kind = Kind::bad;
    bool typed = false;     // the code came as plain text
    std::string from;       // the sending box ("" for a typed code)
    std::uint32_t run = 0;  // the sender's run: sequence numbers start again in a new run
    LineCode code;
    LineTap tap;
    LinePresence presence = LinePresence::unknown;
    std::uint32_t every_s = 0;  // how often a box present says so again; 0 when it names none
    // A code: the box whose receipt topic hears what became of it ("" for none).
    std::string receipt_to;
    LinkReceipt receipt;
    const char* error = "";  // for a bad one, why (a fixed text of ours, never the payload's)
};

// A payload's words, split at spaces, tabs and line ends; none empty.
std::vector<std::string> payload_words(const std::string& text);

// Reads `size` bytes at `data` (not zero-terminated, may hold anything).
Payload parse_payload(const char* data, std::size_t size);

// The payloads this program sends; `from` must be a box name.
// A code asks for its receipts at box `receipt_to`'s receipt topic ("": none).
std::string format_code_payload(const std::string& from, std::uint32_t run, const LineCode& code,
                                const std::string& receipt_to = "");
std::string format_tap_payload(const std::string& from, std::uint32_t run, const LineTap& tap);
// A box present names how often it says so again (`every_s`, 0 for none).
std::string format_presence_payload(const std::string& from, LinePresence presence,
                                    int every_s = 0);
// A receipt of box `from` for code `receipt.code_seq` of run `run` of its sender.
std::string format_receipt_payload(const std::string& from, std::uint32_t run,
                                   const LinkReceipt& receipt);
