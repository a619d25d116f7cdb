// The sender's side of receipts on virtual time: what each run of receipts, silences and
// leavings comes to, and when; and how /TO: and the box screen say each outcome.
#include "link/receipt_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The book counts in microseconds while the tables below give milliseconds, so times are
// multiplied by this on the way in and divided by it in text(): 2410 * ms is 2410000.
constexpr long long ms = 1000;

// Builds a receipt with only the fields its state needs: in the tables in_ms goes with heard,
// strikes with rung and why with dropped, the rest staying at zero or empty.
LinkReceipt receipt(LinkReceipt::State state, std::uint32_t seq, std::int64_t in_ms = 0,
                    std::uint32_t strikes = 0, const char* why = "") {
    LinkReceipt r;
    r.state = state;
    r.code_seq = seq;
    r.in_ms = in_ms;
    r.strikes = strikes;
    r.why = why;
    return r;
}

// Puts an outcome on one line so that a whole run compares as a list of strings. The division
// drops any part of a millisecond: 430000 us waited for code 1 gives "430 Exeter/1 rung at
// Exeter".
std::string text(const ReceiptOutcome& o) {
    return std::to_string(o.waited_us / ms) + " " + o.box + "/" + std::to_string(o.code_seq) + " " +
           receipt_mark_text(o);
}

// Something that happens at `at_ms`: a receipt from `box` (of run `run`), or its leaving.
struct Step {
    long long at_ms;
    std::string box;
    // When true, the step is a leaving, and its run and receipt are not looked at.
    bool gone = false;
    // The default matches book.run in the test, so a step counts as an answer to this sender
    // unless it names another run, as the one with 8 does.
    std::uint32_t run = 7;
    LinkReceipt receipt = {};
};

using S = LinkReceipt::State;

// Plays each case through a fresh book, mixing the steps with the lapses that fall between them,
// and compares the outcomes in order. The expected bounds add up as 150 ms playout + 260 ms code +
// 2000 ms = 2410, and, once the box has said 9000 ms at 20, as 20 + 9000 + 2000 = 11020.
TEST(LinkReceipts, WhatEachCodeComesTo) {
    // Code 1 to Exeter, a code of 2 strikes lasting 260 ms, sent at 0 with a playout of 150 ms:
    // not heard of by 2410 ms, it was not heard.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> outcomes;  // "waited box/seq mark"
    } cases[] = {
        {"heard, then rung",
         {{20, "Exeter", false, 7, receipt(S::heard, 1, 410)},
          {430, "Exeter", false, 7, receipt(S::rung, 1, 0, 2)}},
         {"430 Exeter/1 rung at Exeter"}},
        {"no word at all: not heard, at the bound", {}, {"2410 Exeter/1 not heard at Exeter"}},
        {"heard, put off by a busy line: waited for as long as the box says",
         {{20, "Exeter", false, 7, receipt(S::heard, 1, 9000)}},
         {"11020 Exeter/1 heard at Exeter, not said to have rung"}},
        {"dropped, with why",
         {{20, "Exeter", false, 7, receipt(S::dropped, 1, 0, 0, "busy")}},
         {"20 Exeter/1 not rung at Exeter (its line was taken by other codes for too long)"}},
        {"some strikes rung",
         {{500, "Exeter", false, 7, receipt(S::rung, 1, 0, 1)}},
         {"500 Exeter/1 rung in part at Exeter (1 of 2 strikes)"}},
        {"gone before a word of it",
         {{5, "Exeter", true}},
         {"5 Exeter/1 not heard: Exeter has left"}},
        {"gone after it was heard: it may still ring",
         {{20, "Exeter", false, 7, receipt(S::heard, 1, 410)},
          {30, "Exeter", true},
          {430, "Exeter", false, 7, receipt(S::rung, 1, 0, 2)}},
         {"430 Exeter/1 rung at Exeter"}},
        {"another run's receipt, another box's, another code's: not ours",
         {{20, "Exeter", false, 8, receipt(S::rung, 1, 0, 2)},
          {20, "Cowley", false, 7, receipt(S::rung, 1, 0, 2)},
          {20, "Exeter", false, 7, receipt(S::rung, 2, 0, 2)}},
         {"2410 Exeter/1 not heard at Exeter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiptBook book;
        book.run = 7;
        receipt_book_sent(&book, "Exeter", 1, 2, 260 * ms, 150 * ms, 0);
        std::vector<std::string> outcomes;
        // Moves time forward one wake at a time, handing the book its own wake time and not
        // now_us, so each outcome shows the moment it fell due. Jumping straight to the end would
        // give a far larger wait than 2410. The loop relies on every lapse moving the wake time
        // on.
        auto lapse_to = [&](std::int64_t now_us) {
            while (receipt_book_wake_us(book) <= now_us) {
                for (const ReceiptOutcome& o :
                     receipt_book_lapsed(&book, receipt_book_wake_us(book)))
                    outcomes.push_back(text(o));
            }
        };
        for (const Step& step : c.steps) {
            // Whatever falls due at or before this step is settled first, since a receipt arriving
            // after the bound must find the code already given up.
            lapse_to(step.at_ms * ms);
            if (step.gone) {
                // A leaving can settle several codes or none: a code already heard gives no
                // outcome here and stays waiting for its rung receipt.
                for (const ReceiptOutcome& o : receipt_book_gone(&book, step.box, step.at_ms * ms))
                    outcomes.push_back(text(o));
                continue;
            }
            ReceiptOutcome o;
            // True only when the receipt settles a code. In the cases above a heard receipt just
            // changes how long to wait, and one from another run, box or code adds no line.
            if (receipt_book_take(&book, step.box, step.run, step.receipt, step.at_ms * ms, &o))
                outcomes.push_back(text(o));
        }
        // The loop in lapse_to ends only when the wake time is above its argument, so stopping one
        // short of INT64_MAX lets a book with nothing left to wait for, waking at INT64_MAX, end
        // it.
        lapse_to(INT64_MAX - 1);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_TRUE(book.waiting.empty());
    }
}

// Past the bound the oldest code is given up as not heard, never kept without end.
TEST(LinkReceipts, CodesWaitedForAreBounded) {
    ReceiptBook book;
    std::vector<ReceiptOutcome> given_up;
    // One code more than the book holds, each sent 1 ms after the last, so that the first is
    // plainly the oldest and no bound has run out when the last is sent.
    for (std::uint32_t seq = 1; seq <= receipt_book_limit + 1; ++seq)
        receipt_book_sent(&book, "Exeter", seq, 1, 0, 150 * ms, seq * ms, &given_up);
    // Stops the test here if nothing was given up, as the lines below read element 0.
    ASSERT_EQ(given_up.size(), 1u);
    EXPECT_EQ(given_up[0].code_seq, 1u);
    EXPECT_EQ(given_up[0].kind, ReceiptOutcome::Kind::not_heard);
    EXPECT_EQ(book.waiting.size(), receipt_book_limit);
}

// Checks the wording of the error line for each kind of outcome. A code that rang in full gives an
// empty line, and a dropped one turns its short why into a phrase.
TEST(LinkReceipts, ErrorLinesNameTheBox) {
    using K = ReceiptOutcome::Kind;
    const struct {
        K kind;
        const char* why;
        const char* line;
    } cases[] = {
        {K::rung, "", ""},
        {K::partly_rung, "", "Exeter rang 1 of the 2 strikes of the code; the rest came too late"},
        {K::dropped, "late", "Exeter did not ring the code: it came too late to ring"},
        {K::dropped, "full", "Exeter did not ring the code: the box had no room for it"},
        {K::dropped, "held", "Exeter did not ring the code: the box held it unread too long"},
        {K::dropped, "old",
         "Exeter did not ring the code: the box had rung a later code of this sender"},
        {K::not_heard, "",
         "No box Exeter heard the code within 2.4 s (no box of that name is on the line, or the "
         "broker cannot reach it)"},
        {K::not_rung, "", "Exeter heard the code but did not say it rang it within 2.4 s"},
        {K::gone, "", "Exeter has left the line: the code was not rung"},
    };
    // Every row gets the same counts and wait, though only some lines show them: 1 of 2 strikes in
    // the partly rung one, and 2410 ms cut to "2.4 s" in the two that ran out of time.
    for (const auto& c : cases) {
        ReceiptOutcome o;
        o.kind = c.kind;
        o.box = "Exeter";
        o.why = c.why;
        o.rung = 1;
        o.strikes = 2;
        o.waited_us = 2410 * ms;
        EXPECT_EQ(receipt_error_text(o), c.line);
    }
}

}  // namespace
