// The sender's side of receipts: a handful of codes waited for at once, searched end to end.
#include "link/receipt_book.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the codes a sender has out, in sending order, and settles each one into a ReceiptOutcome.
// receipt_book_sent adds a wait at the back with a deadline; a wait leaves by a final receipt, by
// its box going, by its deadline passing, or by being pushed out when the list is full. The caller
// hands in the time, which must come from one clock throughout, and can sleep until
// receipt_book_wake_us before asking receipt_book_lapsed. The two text functions at the end put an
// outcome into words.
ReceiptOutcome outcome_of(const ReceiptWait& wait, ReceiptOutcome::Kind kind, std::int64_t now_us) {
    ReceiptOutcome outcome;
    outcome.kind = kind;
    outcome.box = wait.box;
    outcome.code_seq = wait.code_seq;
    outcome.strikes = wait.strikes;
    outcome.waited_us = now_us - wait.sent_us;
    return outcome;
}

// One decimal is kept: 5500000 becomes "5.5 s". Even the largest 64-bit count has 13 digits before
// the point, so it fits the buffer.
std::string seconds_text(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / 1e6);
    return text;
}

}  // namespace

void receipt_book_sent(ReceiptBook* book, const std::string& box, std::uint32_t code_seq,
                       std::size_t strikes, std::int64_t length_us, std::int64_t playout_us,
                       std::int64_t now_us, std::vector<ReceiptOutcome>* given_up) {
    // With 64 waits in the list, the 65th code pushes out the front one, which is the oldest
    // because waits are added at the back and erasing keeps their order.
    if (book->waiting.size() >= receipt_book_limit) {
        // Without a given_up list the oldest wait goes with no outcome told.
        if (given_up != nullptr)
            given_up->push_back(
                outcome_of(book->waiting.front(), ReceiptOutcome::Kind::not_heard, now_us));
        book->waiting.erase(book->waiting.begin());
    }
    ReceiptWait wait;
    wait.box = box;
    wait.code_seq = code_seq;
    wait.strikes = strikes;
    wait.sent_us = now_us;
    // A code of 3 s with a playout of 0.5 s gets 5.5 s from its sending, the margin of 2 s
    // included.
    wait.deadline_us = now_us + playout_us + length_us + receipt_margin_us;
    book->waiting.push_back(wait);
}

// A false answer leaves the outcome untouched. It covers a receipt for another run, one that
// matches no wait, and a first word of hearing, which changes the wait but does not settle it.
bool receipt_book_take(ReceiptBook* book, const std::string& box, std::uint32_t run,
                       const LinkReceipt& receipt, std::int64_t now_us, ReceiptOutcome* outcome) {
    if (run != book->run) return false;
    auto it = std::find_if(book->waiting.begin(), book->waiting.end(), [&](const ReceiptWait& w) {
        return w.box == box && w.code_seq == receipt.code_seq;
    });
    if (it == book->waiting.end()) return false;
    if (receipt.state == LinkReceipt::State::heard) {
        // The box says when the code ends there: a line busy with others' codes puts it off.
        it->heard = true;
        // The deadline only ever moves later. With a deadline at 10 s, a receipt at 1 s naming
        // 4000 ms gives 7 s and changes nothing; one naming 12000 ms moves it to 15 s.
        it->deadline_us =
            std::max(it->deadline_us, now_us + receipt.in_ms * 1000 + receipt_margin_us);
        return false;
    }
    using Kind = ReceiptOutcome::Kind;
    // A state that is neither heard nor rung counts as dropped. For a rung one the strikes decide:
    // 5 of 7 is partly rung, 7 of 7 is rung.
    Kind kind = Kind::dropped;
    if (receipt.state == LinkReceipt::State::rung)
        kind = receipt.strikes >= it->strikes ? Kind::rung : Kind::partly_rung;
    *outcome = outcome_of(*it, kind, now_us);
    outcome->rung = receipt.strikes;
    // Only the pointer is kept, so the words it points at must outlive the outcome.
    outcome->why = receipt.why;
    book->waiting.erase(it);
    return true;
}

// Codes already heard stay in the book, to be settled by a later receipt or by their deadline.
std::vector<ReceiptOutcome> receipt_book_gone(ReceiptBook* book, const std::string& box,
                                              std::int64_t now_us) {
    std::vector<ReceiptOutcome> outcomes;
    auto& waiting = book->waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->box != box || it->heard) {
            ++it;
            continue;
        }
        outcomes.push_back(outcome_of(*it, ReceiptOutcome::Kind::gone, now_us));
        // Erasing makes the old iterator invalid, so the walk goes on from the one erase returns.
        it = waiting.erase(it);
    }
    return outcomes;
}

std::vector<ReceiptOutcome> receipt_book_lapsed(ReceiptBook* book, std::int64_t now_us) {
    std::vector<ReceiptOutcome> outcomes;
    auto& waiting = book->waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
        // A wait lapses at its deadline exactly, so a caller that wakes at the time
        // receipt_book_wake_us gave finds it settled and does not spin.
        if (now_us < it->deadline_us) {
            ++it;
            continue;
        }
        outcomes.push_back(outcome_of(
            *it, it->heard ? ReceiptOutcome::Kind::not_rung : ReceiptOutcome::Kind::not_heard,
            now_us));
        it = waiting.erase(it);
    }
    return outcomes;
}

// Looks through the whole list because sending order is not deadline order: lengths differ, and a
// heard receipt can put one off.
std::int64_t receipt_book_wake_us(const ReceiptBook& book) {
    std::int64_t wake = INT64_MAX;
    for (const ReceiptWait& wait : book.waiting) wake = std::min(wake, wait.deadline_us);
    return wake;
}

// Needs a real string, since strcmp cannot take null. An empty reason, the default of an outcome,
// gets the last phrase.
std::string receipt_reason_text(const char* why) {
    if (std::strcmp(why, "late") == 0) return "it came too late to ring";
    if (std::strcmp(why, "busy") == 0) return "its line was taken by other codes for too long";
    if (std::strcmp(why, "full") == 0) return "the box had no room for it";
    if (std::strcmp(why, "held") == 0) return "the box held it unread too long";
    if (std::strcmp(why, "old") == 0) return "the box had rung a later code of this sender";
    return "for a reason this end does not know";
}

std::string receipt_error_text(const ReceiptOutcome& outcome) {
    using Kind = ReceiptOutcome::Kind;
    const std::string& box = outcome.box;
    switch (outcome.kind) {
        case Kind::rung:
            return "";
        case Kind::partly_rung:
            return box + " rang " + std::to_string(outcome.rung) + " of the " +
                   std::to_string(outcome.strikes) + " strikes of the code; the rest came too late";
        case Kind::dropped:
            return box + " did not ring the code: " + receipt_reason_text(outcome.why);
        case Kind::not_heard:
            return "No box " + box + " heard the code within " + seconds_text(outcome.waited_us) +
                   " (no box of that name is on the line, or the broker cannot reach it)";
        case Kind::not_rung:
            return box + " heard the code but did not say it rang it within " +
                   seconds_text(outcome.waited_us);
        case Kind::gone:
            return box + " has left the line: the code was not rung";
        case Kind::not_sent:
            return "The code to " + box + " was not sent: the link is down";
    }
    // Reached only by a value outside the enum, as each named kind returns above.
    return "";
}

std::string receipt_mark_text(const ReceiptOutcome& outcome) {
    using Kind = ReceiptOutcome::Kind;
    const std::string& box = outcome.box;
    switch (outcome.kind) {
        case Kind::rung:
            return "rung at " + box;
        case Kind::partly_rung:
            return "rung in part at " + box + " (" + std::to_string(outcome.rung) + " of " +
                   std::to_string(outcome.strikes) + " strikes)";
        case Kind::dropped:
            return "not rung at " + box + " (" + receipt_reason_text(outcome.why) + ")";
        case Kind::not_heard:
            return "not heard at " + box;
        case Kind::not_rung:
            return "heard at " + box + ", not said to have rung";
        case Kind::gone:
            return "not heard: " + box + " has left";
        case Kind::not_sent:
            return "not sent to " + box + " (the link is down)";
    }
    return "";
}
