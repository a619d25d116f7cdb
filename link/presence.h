// Who of a layout is there, as last heard. A box says it is present when it connects and again
// at an interval it names; one not heard from within that interval and a margin is shown as
// unknown, never as its last state: across a cut bridge between brokers, or behind a broker that
// lost it without its will, nothing else would say so. A box that names no interval (other
// software, a retained status left by hand) stays as it was last heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/line.h"

// How often a box says again that it is present, and the most another may ask to be waited for.
constexpr int presence_every_s = 10;
constexpr int presence_every_max_s = 3600;
// Late by no more than this, a repeated presence still counts as on time. Under a second, so
// that a box shows a far box cut off as unknown within its interval and a second, its own wake
// included.
constexpr std::int64_t presence_margin_us = 900000;

struct PresenceEntry {
    LinePresence said = LinePresence::unknown;  // what the box last said of itself
    std::int64_t heard_us = 0;                  // when
    std::int64_t every_us = 0;                  // its interval; 0 when it names none
};

struct PresenceBook {
    std::map<std::string, PresenceEntry> boxes;
};

// A box's presence as it stands at `now_us`: unknown for a box never heard, or one present that
// has not said so within its interval and the margin.
LinePresence presence_of(const PresenceBook& book, const std::string& box, std::int64_t now_us);

// Notes what `box` said of itself at `now_us`, with its interval (0: none). True when that
// changes what presence_of shows for it.
bool presence_heard(PresenceBook* book, const std::string& box, LinePresence said,
                    std::int64_t every_us, std::int64_t now_us);

// Forgets `box` (a box that gave its place up): presence_of shows it unknown from now on.
void presence_forget(PresenceBook* book, const std::string& box);

// The boxes shown present until now that turn unknown by `now_us`, each once; in name order.
std::vector<std::string> presence_lapsed(PresenceBook* book, std::int64_t now_us);

// When presence_lapsed next has a box to give: INT64_MAX when none can lapse.
std::int64_t presence_wake_us(const PresenceBook& book);
