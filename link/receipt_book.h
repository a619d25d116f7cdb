// What the sender of a code makes of the receipts that come back: each box it sent to says the
// code heard at once, then rung or dropped. A box that says nothing within the code's length, the
// playout delay and a margin did not hear it (none of that name, or one cut off); one that
// heard it and says nothing by the time it said the code ends, and the margin, did not ring it.
// Plain data and functions on handed-in time, for `/TO:` and the box at a terminal alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/payload.h"

// Beyond when a box should have answered: a round trip on a loaded machine, with room to spare.
constexpr std::int64_t receipt_margin_us = 2000000;
// Codes waited for at once; past it the oldest is given up as not heard.
constexpr std::size_t receipt_book_limit = 64;

struct ReceiptWait {
    std::string box;
    std::uint32_t code_seq = 0;
    std::size_t strikes = 0;
    std::int64_t sent_us = 0;
    std::int64_t deadline_us = 0;
    bool heard = false;
};

// What became of one code at one box.
struct ReceiptOutcome {
    enum class Kind {
        rung,         // every strike rang
        partly_rung,  // some rang, the rest came too late
        dropped,      // the box took it and did not ring it: `why` says why
        not_heard,    // no word from the box in time
        not_rung,     // heard, and no word of it ringing in time
        gone,         // the box is known to have left
        not_sent,     // the link was down: it never left this box
    };
    Kind kind = Kind::rung;
    std::string box;
    std::uint32_t code_seq = 0;
    std::size_t rung = 0, strikes = 0;
    const char* why = "";
    std::int64_t waited_us = 0;  // from its sending to the outcome
};

struct ReceiptBook {
    std::uint32_t run = 0;  // the sender's run: receipts for another are not ours
    std::vector<ReceiptWait> waiting;
};

// Code `code_seq` of `strikes` strikes lasting `length_us` sent to `box` at `now_us`, rung there
// `playout_us` after it arrives. Past the bound, the oldest wait is given up into `given_up`.
void receipt_book_sent(ReceiptBook* book, const std::string& box, std::uint32_t code_seq,
                       std::size_t strikes, std::int64_t length_us, std::int64_t playout_us,
                       std::int64_t now_us, std::vector<ReceiptOutcome>* given_up = nullptr);

// A receipt from `box` for run `run`: true with the outcome when it settles a code waited for.
bool receipt_book_take(ReceiptBook* book, const std::string& box, std::uint32_t run,
                       const LinkReceipt& receipt, std::int64_t now_us, ReceiptOutcome* outcome);

// `box` said it is gone: every code it has not said it heard is settled as gone.
std::vector<ReceiptOutcome> receipt_book_gone(ReceiptBook* book, const std::string& box,
                                              std::int64_t now_us);

// The codes past their deadline by `now_us`, settled as not heard or not rung.
std::vector<ReceiptOutcome> receipt_book_lapsed(ReceiptBook* book, std::int64_t now_us);

// The next deadline, INT64_MAX when nothing is waited for.
std::int64_t receipt_book_wake_us(const ReceiptBook& book);

// Why a code was not rung, as a phrase: "it came too late to ring".
std::string receipt_reason_text(const char* why);

// An outcome as the Error: line of `/TO:` says it (without "Error: "); "" for a code rung.
std::string receipt_error_text(const ReceiptOutcome& outcome);

// An outcome as a box at a terminal marks a code it sent: "rung at Exeter".
std::string receipt_mark_text(const ReceiptOutcome& outcome);
