/*
 * Keeps what each box last said of itself and works out from the clock what to show for it, so an
 * entry can read as unknown while it still says present. Reading never changes the book;
 * presence_lapsed writes the lapse in, at the time presence_wake_us gives.
 */
#include "link/presence.h"

#include <cstdint>

namespace {

// The end of a present box's time: its interval and the margin after it was last heard.
std::int64_t lapse_us(const PresenceEntry& entry) {
    return entry.heard_us + entry.every_us + presence_margin_us;
}

bool can_lapse(const PresenceEntry& entry) {
    return entry.said == LinePresence::present && entry.every_us > 0;
}

LinePresence shown(const PresenceEntry& entry, std::int64_t now_us) {
    // Heard at 0 with a 10 s interval, a box turns unknown at exactly 10900000 us, the same
    // instant presence_lapsed takes it.
    if (can_lapse(entry) && now_us >= lapse_us(entry)) return LinePresence::unknown;
    return entry.said;
}

}  // namespace

LinePresence presence_of(const PresenceBook& book, const std::string& box, std::int64_t now_us) {
    const auto found = book.boxes.find(box);
    return found == book.boxes.end() ? LinePresence::unknown : shown(found->second, now_us);
}

bool presence_heard(PresenceBook* book, const std::string& box, LinePresence said,
                    std::int64_t every_us, std::int64_t now_us) {
    // Taken before the entry is overwritten: a box overdue but not yet collected counts as unknown
    // here, so hearing it present again returns true.
    const LinePresence before = presence_of(*book, box, now_us);
    PresenceEntry& entry = book->boxes[box];
    entry.said = said;
    entry.heard_us = now_us;
    entry.every_us = said == LinePresence::present ? every_us : 0;
    return shown(entry, now_us) != before;
}

void presence_forget(PresenceBook* book, const std::string& box) {
    // A forgotten box is not reported by presence_lapsed either.
    book->boxes.erase(box);
}

std::vector<std::string> presence_lapsed(PresenceBook* book, std::int64_t now_us) {
    std::vector<std::string> lapsed;
    for (auto& [box, entry] : book->boxes) {
        if (!can_lapse(entry) || now_us < lapse_us(entry)) continue;
        lapsed.push_back(box);
        // Said once: it stays unknown until the box is heard again.
        entry.said = LinePresence::unknown;
    }
    return lapsed;
}

std::int64_t presence_wake_us(const PresenceBook& book) {
    std::int64_t next = INT64_MAX;
    for (const auto& [box, entry] : book.boxes) {
        // An overdue entry gives a time already past until presence_lapsed marks it unknown.
        if (can_lapse(entry) && lapse_us(entry) < next) next = lapse_us(entry);
    }
    return next;
}
