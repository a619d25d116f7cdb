// The send of one code: every payload through the one payload writer, the code's offsets from
// the one code model at the tempo handed in.
#include "link/link_send.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bells/code.h"
#include "link/payload.h"
#include "link/receipt_book.h"
#include "util/clock.h"
#include "util/print.h"

namespace {

// Used as the sender's name when /BOX: is not given. It then stands in the client id, the receipt
// topic and the payload, so the far boxes answer to the topic this run listens on.
const char* const default_sender = "pealwire";

// Waits for every box's receipt: 0 when each rang the whole code, else an Error: line for each
// that did not, and link_not_rung_status.
int wait_for_receipts(Broker* broker, const LinkSettings& link, const std::string& from,
                      std::uint32_t run, const LineCode& code) {
    // The book holds one entry per box still to answer, and the loop below runs until none waits.
    // An entry leaves by a receipt, by its box going away, or by lapsing, so a silent box cannot
    // hold the run for ever.
    ReceiptBook book;
    book.run = run;
    const std::int64_t sent_us = clock_now_us();
    for (const std::string& box : link.to) {
        // Taking back() relies on at least one strike, which link_code_to_send ensures by refusing
        // an empty code. The playout delay goes from milliseconds to microseconds: 150 becomes
        // 150000.
        receipt_book_sent(&book, box, code.code_seq, code.offsets_us.size(), code.offsets_us.back(),
                          static_cast<std::int64_t>(link.playout_ms) * 1000, sent_us);
    }
    const std::string receipt_topic = box_receipt_topic(link.layout, from);
    std::vector<ReceiptOutcome> outcomes;
    std::uint64_t unread = 0;
    while (!book.waiting.empty()) {
        broker_wait(broker, receipt_book_wake_us(book));
        const std::int64_t now_us = clock_now_us();
        for (const BrokerMessage& message : broker_take(broker, &unread)) {
            // The kind of the parsed payload decides what happens; a message that matches neither
            // branch below is passed over and the wait goes on.
            const Payload p = parse_payload(message.payload.data(), message.payload.size());
            ReceiptOutcome outcome;
            // The cheap tests come first, so the book is asked only about receipts on this
            // sender's own topic. An outcome is kept only when the book accepts the receipt.
            if (p.kind == Payload::Kind::receipt && message.topic == receipt_topic &&
                receipt_book_take(&book, p.from, p.run, p.receipt, now_us, &outcome)) {
                // Only collected here; errors are printed after the loop, so they come out in the
                // order of /TO: and not in the order the boxes answered.
                outcomes.push_back(outcome);
            } else if (p.kind == Payload::Kind::presence && p.presence == LinePresence::gone &&
                       box_of_status_topic(link.layout, message.topic) == p.from) {
                // The box named in the payload must also own the status topic it came on, so one
                // box's message cannot mark another as gone. What was still waiting on that box
                // ends now instead of running to its time limit.
                for (const ReceiptOutcome& gone : receipt_book_gone(&book, p.from, now_us))
                    outcomes.push_back(gone);
            }
        }
        // Lapses are judged after the waiting messages have been taken in, so a receipt that had
        // already arrived is counted before its box can be called silent. The clock is read afresh
        // because handling the batch took time.
        for (const ReceiptOutcome& lapsed : receipt_book_lapsed(&book, clock_now_us()))
            outcomes.push_back(lapsed);
    }
    int status = 0;
    for (const std::string& box : link.to) {
        for (const ReceiptOutcome& outcome : outcomes) {
            // A box that rang everything prints nothing. One failure is enough to set the status,
            // and later successes do not clear it.
            if (outcome.box != box || outcome.kind == ReceiptOutcome::Kind::rung) continue;
            link_fail(receipt_error_text(outcome));
            status = link_not_rung_status;
        }
    }
    return status;
}

}  // namespace

// Checks run from the cheapest up, and each refusal sets the error text. The code always gets
// sequence number 1, as a sending run sends just one.
bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error) {
    const std::vector<int> groups = code_groups(code);
    if (groups.empty()) {
        *error = "No code to send: /TO: sends a code, /BOX: alone is a box";
        return false;
    }
    // Group sizes are checked before any offsets are worked out, so an oversized group never
    // reaches the timing.
    for (int strikes : groups) {
        if (strikes > group_max_strikes) {
            *error = "A group of a code to send has 1 to 99 strikes";
            return false;
        }
    }
    *line_code = LineCode{1, groups, code_offsets_us(groups, tempo)};
    // The last offset is when the final strike falls, so it measures the whole code. A slow tempo
    // can fail here with groups that pass at a faster one. By now line_code is already filled, so
    // a caller must go by the return value.
    if (line_code->offsets_us.back() > code_max_offset_us) {
        *error = "A code to send lasts at most 60 s";
        return false;
    }
    return true;
}

// Everything that can be checked locally is checked before the broker is opened, so a bad switch
// or code costs no connection. From broker_open on, each way out closes the broker first.
int run_link_send(const LinkSettings& link, const char* code, Tempo tempo, bool debug) {
    if (!link.error.empty()) return link_fail(link.error);
    // Here without a box to send to, a code was given to /BOX: alone.
    if (link.to.empty()) return link_fail("A code to send needs /TO: and a box name");
    LineCode line_code;
    std::string error;
    if (!link_code_to_send(code, tempo, &line_code, &error)) return link_fail(error);
    BrokerSettings settings;
    if (!link_broker_settings(link, &settings, &error)) return link_fail(error);
    const std::string from = link.box.empty() ? default_sender : link.box;
    const std::uint32_t run = link_new_run();
    // The run number keeps two runs under one name apart: an MQTT broker drops the older
    // connection when a second client arrives with the same id.
    settings.client_id = "pealwire-" + from + "-" + std::to_string(run);
    settings.debug = debug;
    // Subscribed before the code goes, so no receipt comes before there is a way to hear it;
    // the boxes' statuses say which of them has left.
    settings.live_subscriptions.push_back(box_receipt_topic(link.layout, from));
    for (const std::string& box : link.to)
        settings.subscriptions.push_back(box_status_topic(link.layout, box));
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    // One deadline covers both connecting and the acknowledgements below, so a slow connection
    // leaves less time for the second part.
    const std::int64_t until = clock_now_us() + link_connect_limit_us;
    if (!link_wait_connected(broker, until)) {
        const std::string reason = broker_reason(broker);
        // A refusal has its own text from the broker. Otherwise the message names host and port,
        // with the reason in brackets when there is one.
        const std::string why = broker_state(broker) == BrokerState::refused
                                    ? broker_refusal(broker)
                                    : "The broker " + settings.host + ":" +
                                          std::to_string(settings.port) + " did not answer" +
                                          (reason.empty() ? "" : " (" + reason + ")");
        broker_close(broker);
        return link_fail(why);
    }
    // The payload is the same for every box; only the topic differs.
    const std::string payload = format_code_payload(from, run, line_code, from);
    std::vector<int> ids;
    for (const std::string& box : link.to) {
        const int id =
            broker_publish(broker, box_bell_topic(link.layout, box), payload, false, code_expiry_s);
        // An id of 0 means the message was not taken. The run ends at once, though boxes earlier
        // in the list may already have been sent the code.
        if (id == 0) {
            broker_close(broker);
            return link_fail("The code could not be sent to " + box);
        }
        // Kept in step with link.to: ids[i] belongs to link.to[i], which the refusal text below
        // depends on.
        ids.push_back(id);
    }
    auto all_acknowledged = [&]() {
        for (int id : ids) {
            if (!broker_acknowledged(broker, id)) return false;
        }
        return true;
    };
    // Gives the first refusal in /TO: order, or an empty string when there is none.
    auto refusal = [&]() {
        std::string why;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (broker_refused(broker, ids[i], &why)) {
                return "The broker refused the code to " + link.to[i] + ": " + why;
            }
        }
        return std::string();
    };
    std::string refused = refusal();
    // Ends on a refusal, on the last acknowledgement, at the deadline or when the connection is
    // lost; a lost link is not waited for.
    while (refused.empty() && !all_acknowledged() && clock_now_us() < until &&
           broker_state(broker) == BrokerState::connected) {
        broker_wait(broker, until);
        refused = refusal();
    }
    // Looked at before the acknowledgements so that the error names the box and the broker's
    // reason, not just a missing answer.
    if (!refused.empty()) {
        broker_close(broker);
        return link_fail(refused);
    }
    // Asked again because the loop can end for several reasons; acknowledgements that came just
    // before the link dropped still count.
    if (!all_acknowledged()) {
        broker_close(broker);
        return link_fail("The broker did not acknowledge the code");
    }
    const int status = wait_for_receipts(broker, link, from, run, line_code);
    broker_close(broker);
    return status;
}
