// The receive side of a box. What arrives is read through the one payload reader: only checked
// box names, our own digits and the names of our own code table reach an event.
#include "link/box_pipeline.h"

#include <algorithm>

#include "bells/code.h"
#include "bells/code_table.h"
#include "link/instrument_payload.h"
#include "link/payload.h"

namespace {

// Codes already heard, so a copy of one is not shown again.
const std::size_t reported_limit = 64;
// Reasons a message was bad: the payload reader has fewer.
const std::size_t reasons_limit = 32;
// Other boxes kept as present, so a flood of names stays bounded; the boxes of this one's own
// lines are kept past it.
const std::size_t present_limit = 256;
// Codes owed a receipt: more than the playout tracks at once.
const std::size_t owed_limit = 64;

// Gives the word a refused code's receipt carries. `none` shares "full" with `full`, so a code
// that is not tracked although the playout named no reason still gets a word.
const char* refusal_word(PlayoutRefusal refused) {
    switch (refused) {
        case PlayoutRefusal::old:
            return "old";
        case PlayoutRefusal::busy:
            return "busy";
        case PlayoutRefusal::full:
        case PlayoutRefusal::none:
            break;
    }
    return "full";
}

// Only queues the receipt: nothing leaves the box until the caller takes the outbox with
// box_pipeline_outbox.
void send_receipt(BoxPipeline* pipeline, const std::string& topic, std::uint32_t run,
                  const LinkReceipt& receipt) {
    pipeline->outbox.push_back(
        BoxPublish{topic, format_receipt_payload(pipeline->own_box, run, receipt)});
}

void send_dropped(BoxPipeline* pipeline, const std::string& topic, std::uint32_t run,
                  std::uint32_t seq, const char* why, std::size_t rung) {
    LinkReceipt receipt;
    receipt.state = LinkReceipt::State::dropped;
    receipt.code_seq = seq;
    receipt.why = why;
    receipt.strikes = static_cast<std::uint32_t>(rung);
    send_receipt(pipeline, topic, run, receipt);
}

// The codes owed a receipt whose last strike is due by `now_us` with none of them waiting.
void settle_owed(BoxPipeline* pipeline, std::int64_t now_us) {
    auto& owed = pipeline->owed;
    // The iterator moves on by hand: a code still pending is stepped over, while a settled one is
    // erased and erase gives the next. Stepping in the loop head as well would skip entries.
    for (auto it = owed.begin(); it != owed.end();) {
        PlayoutCodeState state;
        if (!playout_code_state(pipeline->playout, it->sender, it->code_seq, &state)) {
            // Forgotten with nothing of it heard since: none of it rang in time.
            send_dropped(pipeline, it->topic, it->run, it->code_seq, "late", 0);
        } else if (state.waiting || now_us < state.last_due_us) {
            // Due means reached, not passed: with the last strike due at 5,000,000 us, the code
            // stays owed at 4,999,999 and is settled at 5,000,000, the very time
            // box_pipeline_wake_us asks to be woken for.
            ++it;
            continue;
        } else if (state.rung == 0) {
            send_dropped(pipeline, it->topic, it->run, it->code_seq, "late", 0);
        } else {
            // One strike rung is enough for a rung receipt. Its strike count is what rang, so the
            // sender can tell a code that rang in part from a whole one.
            LinkReceipt receipt;
            receipt.state = LinkReceipt::State::rung;
            receipt.code_seq = it->code_seq;
            receipt.strikes = static_cast<std::uint32_t>(state.rung);
            send_receipt(pipeline, it->topic, it->run, receipt);
        }
        it = owed.erase(it);
    }
}
// Lines heard remembered with their bells; past it the longest known gives its place up, so a
// flood of names stays bounded.
const std::size_t heard_lines_limit = 64;

// How box_pipeline_take learns whether the playout accepted a code or tap: it adds it, then looks
// here for the sender and number.
bool code_tracked(const Playout& playout, const std::string& sender, std::uint32_t code_seq) {
    return std::any_of(playout.codes.begin(), playout.codes.end(), [&](const PlayoutCode& code) {
        return code.sender == sender && code.code_seq == code_seq;
    });
}

// Remembers the key and says whether it was new. A copy does not renew its key's place, so the
// 65th different key pushes out the one first heard longest ago, and a copy of that would count as
// new again.
bool first_time(BoxPipeline* pipeline, const std::string& key) {
    std::deque<std::string>& known = pipeline->reported;
    if (std::find(known.begin(), known.end(), key) != known.end()) return false;
    known.push_back(key);
    if (known.size() > reported_limit) known.pop_front();
    return true;
}

void count_bad(BoxPipeline* pipeline, const char* why) {
    // The total counts every bad message, while the reasons are listed only up to their limit:
    // past it a new reason adds to the total alone, and reasons already listed go on counting.
    ++pipeline->bad;
    auto& reasons = pipeline->bad_reasons;
    auto known = std::find_if(reasons.begin(), reasons.end(),
                              [&](const auto& entry) { return entry.first == why; });
    if (known != reasons.end()) {
        ++known->second;
    } else if (reasons.size() < reasons_limit) {
        reasons.emplace_back(why, 1);
    }
}

// A box speaks only for itself, on its own status topic; true when that changed what is shown.
// A box present that repeats it only keeps its time.
bool take_presence(BoxPipeline* pipeline, const std::string& status_of, const Payload& p,
                   std::int64_t now_us) {
    if (status_of.empty() || status_of != p.from || status_of == pipeline->own_box) return false;
    // A box is in `present`, in `unknown` (it lapsed without saying goodbye) or in neither, never
    // in both. `others_present` counts the boxes in either set that are on none of this box's
    // lines, so each change below must keep sets and count in step.
    const bool here = p.presence == LinePresence::present;
    const bool known = pipeline->present.count(status_of) != 0;
    const bool unheard = pipeline->unknown.count(status_of) != 0;
    const bool other = !box_pipeline_on_a_line(*pipeline, status_of);
    if (!here) {
        // A goodbye from a box in neither set changes nothing. Going on would take one from
        // `others_present` for a box that was never counted.
        if (!known && !unheard) return false;
        // A box that left gives its place up.
        pipeline->present.erase(status_of);
        pipeline->unknown.erase(status_of);
        presence_forget(&pipeline->presence_book, status_of);
        if (other) --pipeline->others_present;
        return true;
    }
    if (!known && !unheard) {
        // With 256 other boxes held, a 257th is ignored until one of them says it has left. A
        // lapsed box still holds its place, so its return passes this check without being counted
        // twice.
        if (other && pipeline->others_present >= present_limit) return false;
        if (other) ++pipeline->others_present;
    }
    // Comes before the return for a box already present, so that a repeated message still renews
    // its time although nothing shown changes. The interval is widened before it is multiplied:
    // 3600 s is 3,600,000,000 us, beyond 32 bits.
    presence_heard(&pipeline->presence_book, status_of, LinePresence::present,
                   std::int64_t{p.every_s} * 1000000, now_us);
    if (known) return false;
    pipeline->unknown.erase(status_of);
    pipeline->present.insert(status_of);
    return true;
}

// The block line to `far`, or null when this box has no line there, which callers must check. The
// pointer is into the `block` vector, so it holds only while no line is added or removed.
BlockLine* block_of(BoxPipeline* pipeline, const std::string& far) {
    for (BlockLine& line : pipeline->block) {
        if (line.instruments.far_box == far) return &line;
    }
    return nullptr;
}

void publish_commutator(BoxPipeline* pipeline, const BlockLine& line) {
    pipeline->outbox.push_back(BoxPublish{
        box_instrument_topic(pipeline->layout, pipeline->own_box, line.instruments.far_box),
        format_instrument_payload(pipeline->own_box, line.instruments.far_box,
                                  line.instruments.commutator),
        true});
}

// The far box's presence as its repeater takes it; true when the needle moved.
bool repeater_sees(BoxPipeline* pipeline, const std::string& box, FarPresence presence,
                   BoxEvent* event) {
    // Leaves the event's kind and box to the caller: the needle's move is added to the presence
    // event already being built, and a box on no line leaves that event as it was.
    BlockLine* line = block_of(pipeline, box);
    if (line == nullptr || !block_far_presence(line, presence)) return false;
    event->instrument = "repeater";
    event->needle = repeater_needle(line->instruments);
    event->shows = needle_text(event->needle);
    return true;
}

// An instrument's message: the far box's commutator for one of this box's lines, or a turn of
// this box's own asked for from outside.
bool take_instrument(BoxPipeline* pipeline, const BrokerMessage& message, BoxEvent* event) {
    const InstrumentMessage m = read_instrument_message(
        pipeline->layout, message.topic, message.payload.data(), message.payload.size());
    if (!m.ok) {
        count_bad(pipeline, m.error);
        event->kind = BoxEvent::Kind::dropped;
        event->bad = true;
        event->why = m.error;
        event->bad_so_far = pipeline->bad;
        return true;
    }
    // The pipeline keeps time in microseconds and the block instruments in milliseconds, so times
    // are divided by 1000 on the way in and multiplied back in box_pipeline_wake_us.
    const long long now_ms = message.arrived_us / 1000;
    if (m.set) {
        if (m.box != pipeline->own_box) return false;
        if (!box_pipeline_turn(pipeline, m.far, m.state, message.arrived_us, event)) return false;
        // Must follow the turn: box_pipeline_turn starts the event afresh when it succeeds and
        // would wipe a name set before it.
        event->turned_by = m.typed ? "outside" : m.from;
        return true;
    }
    // The message is from the far box's side, so the names are crossed: its `far` must be this
    // box, and its `box` is the far end of the line looked up here.
    BlockLine* line = m.far == pipeline->own_box ? block_of(pipeline, m.box) : nullptr;
    if (line == nullptr) return false;
    bool moved = false;
    event->notes = block_far_state(line, m.state, now_ms, &moved);
    // Notes are worth an event even when the needle stayed where it was; with neither a move nor a
    // note the message is taken in silence.
    if (!moved && event->notes.empty()) return false;
    event->kind = BoxEvent::Kind::instrument;
    event->box = m.box;
    event->instrument = "repeater";
    event->needle = repeater_needle(line->instruments);
    event->shows = needle_text(event->needle);
    return true;
}

// Said heard at once, with when it ends; rung or dropped once it has.
void owe_receipt(BoxPipeline* pipeline, const std::string& sender, const Payload& p,
                 const std::string& topic, std::int64_t now_us) {
    // Called only once the code is known to be tracked, so the state asked for here is filled in.
    PlayoutCodeState state;
    playout_code_state(pipeline->playout, sender, p.code.code_seq, &state);
    LinkReceipt receipt;
    receipt.code_seq = p.code.code_seq;
    // Rounded up to whole milliseconds, so that the sender is not told an end before the real one:
    // 1,234,001 us ahead gives 1235 ms. A last strike already past gives 0, and a far one is
    // capped at receipt_max_in_ms.
    receipt.in_ms = std::min(receipt_max_in_ms,
                             std::max<std::int64_t>(0, (state.last_due_us - now_us + 999) / 1000));
    send_receipt(pipeline, topic, p.run, receipt);
    // When the list is full the code owed longest gives up its place, and no closing receipt
    // follows for it.
    if (pipeline->owed.size() >= owed_limit) pipeline->owed.erase(pipeline->owed.begin());
    pipeline->owed.push_back(BoxOwedReceipt{sender, p.run, p.code.code_seq, topic});
}

}  // namespace

// Starts the pipeline from nothing, dropping whatever an earlier use left in it. The order of
// `line_boxes` matters: it fixes which bell each line gets in box_pipeline_bell.
void box_pipeline_init(BoxPipeline* pipeline, const std::string& own_box, const std::string& layout,
                       const std::vector<std::string>& line_boxes, std::int64_t playout_us) {
    *pipeline = BoxPipeline();
    pipeline->own_box = own_box;
    pipeline->layout = layout;
    pipeline->bell_topic = box_bell_topic(layout, own_box);
    pipeline->receipt_topic = box_receipt_topic(layout, own_box);
    pipeline->line_boxes = line_boxes;
    for (const std::string& far : line_boxes) pipeline->block.push_back(block_line(far, false));
    PlayoutLimits limits;
    limits.delay_us = playout_us;
    playout_init(&pipeline->playout, limits);
}

// Takes one message into the pipeline. True means `event` holds something to show; false means
// there is nothing to show, though the state may have moved on all the same, as when a live tap is
// scheduled or a presence renewed. Replies wait in the outbox.
bool box_pipeline_take(BoxPipeline* pipeline, const BrokerMessage& message, BoxEvent* event) {
    *event = BoxEvent();
    event->topic = message.topic;
    const Payload p = parse_payload(message.payload.data(), message.payload.size());
    // Instrument topics go to their own reader before the general payload's kind is looked at, so
    // an instrument message is judged bad by that reader's rules alone.
    if (message.topic.find("/instrument/") != std::string::npos)
        return take_instrument(pipeline, message, event);
    if (p.kind == Payload::Kind::bad) {
        count_bad(pipeline, p.error);
        event->kind = BoxEvent::Kind::dropped;
        event->bad = true;
        event->why = p.error;
        event->bad_so_far = pipeline->bad;
        return true;
    }
    if (p.kind == Payload::Kind::presence) {
        const std::string status_of = box_of_status_topic(pipeline->layout, message.topic);
        if (!take_presence(pipeline, status_of, p, message.arrived_us)) return false;
        event->kind = BoxEvent::Kind::presence;
        event->box = status_of;
        event->present = p.presence == LinePresence::present;
        // The result is not needed, since the change of presence is shown whether or not a needle
        // moved. If one did, the same event carries it.
        repeater_sees(pipeline, status_of,
                      event->present ? FarPresence::present : FarPresence::gone, event);
        return true;
    }
    if (p.kind == Payload::Kind::receipt) {
        if (message.topic != pipeline->receipt_topic) return false;
        event->kind = BoxEvent::Kind::receipt;
        event->box = p.from;
        event->run = p.run;
        event->receipt = p.receipt;
        return true;
    }
    // What is left is something to ring, and it counts only on this box's own bell topic.
    if (message.topic != pipeline->bell_topic) return false;
    // The sender's own name is checked; where its receipt goes is a box name too.
    const std::string receipt_topic =
        p.receipt_to.empty() ? "" : box_receipt_topic(pipeline->layout, p.receipt_to);
    // Checked before anything reaches the playout, so a message that waited too long unread rings
    // nothing and its sender is told "held".
    if (playout_held_too_long(&pipeline->playout, message.held_us)) {
        if (!receipt_topic.empty())
            send_dropped(pipeline, receipt_topic, p.run, p.code.code_seq, "held", 0);
        event->kind = BoxEvent::Kind::dropped;
        event->why = "held unread too long";
        return true;
    }
    // Each run of a sender numbers its codes afresh: its codes are kept apart by run.
    const std::string sender = p.typed ? "" : p.from + "#" + std::to_string(p.run);
    // A live tap is one strike: it is scheduled and shows no event of its own. The bell number is
    // asked for only so that the line is given its place now, and only if the tap was accepted, so
    // a refused sender takes no place.
    if (p.kind == Payload::Kind::tap) {
        playout_add_strike(&pipeline->playout, sender, p.tap.code_seq, p.tap.index, p.tap.offset_us,
                           message.arrived_us);
        if (code_tracked(pipeline->playout, sender, p.tap.code_seq)) {
            box_pipeline_bell(pipeline, playout_line(sender));
        }
        return false;
    }
    // A typed message has no sender name here, so the box numbers it itself. Two typed messages
    // alike in content thus get the keys "/1" and "/2" and are both new to first_time.
    const std::uint32_t seq = p.typed ? ++pipeline->typed_seq : p.code.code_seq;
    // Cleared first so that a reason found afterwards belongs to this code and is not left over
    // from an earlier refusal.
    pipeline->playout.refused = PlayoutRefusal::none;
    playout_add_code(&pipeline->playout, sender, seq, p.code.offsets_us, message.arrived_us);
    const bool tracked = code_tracked(pipeline->playout, sender, seq);
    if (tracked) box_pipeline_bell(pipeline, playout_line(sender));
    if (!tracked) {
        if (!receipt_topic.empty())
            send_dropped(pipeline, receipt_topic, p.run, seq,
                         refusal_word(pipeline->playout.refused), 0);
        return false;
    }
    // A copy of a code stops here, after the playout has seen it: it brings no second event, no
    // second receipt and no second note to the block.
    if (!first_time(pipeline, sender + "/" + std::to_string(seq))) return false;
    if (!receipt_topic.empty()) owe_receipt(pipeline, sender, p, receipt_topic, message.arrived_us);
    event->kind = BoxEvent::Kind::code;
    event->from = p.typed ? "(a message)" : p.from;
    event->groups = p.code.groups;
    event->strikes = p.code.offsets_us.size();
    event->name = code_switch_text(code_text(p.code.groups));
    // A code tapped live that its sender could not read has no groups.
    event->heard = p.code.groups.empty() ? std::to_string(event->strikes) + " strikes, unread"
                                         : code_text(p.code.groups);
    if (!event->name.empty()) event->heard += " " + event->name;
    // Only a code from a named box on one of this box's lines reaches the block instruments; a
    // typed one has no name to match to a line.
    if (BlockLine* line = p.typed ? nullptr : block_of(pipeline, p.from))
        event->notes =
            block_code_received(line, code_text(p.code.groups), message.arrived_us / 1000);
    return true;
}

std::vector<BoxStrike> box_pipeline_strikes(BoxPipeline* pipeline, std::int64_t now_us) {
    std::vector<BoxStrike> strikes;
    // One wake of the box: the strikes due are taken out first, and only then are receipts
    // settled, so that these are judged on the playout as it stands after this wake.
    for (const PlayoutStrike& strike : playout_take_to_ring(&pipeline->playout, now_us)) {
        std::string line = playout_line(strike.sender);
        // Asked for before the line's name is moved into the strike on the next line, which leaves
        // the string without a dependable value.
        const int bell = box_pipeline_bell(pipeline, line);
        strikes.push_back(BoxStrike{strike, std::move(line), bell});
    }
    settle_owed(pipeline, now_us);
    // Notes fallen due are kept for the caller, so that every wake moves the pipeline on.
    for (BoxEvent& event : box_pipeline_block_due(pipeline, now_us))
        pipeline->block_due.push_back(std::move(event));
    return strikes;
}

// The bell a line rings, from 1 to box_line_bells. This box's own lines come first, in their
// order, then other lines as they are first heard. Places beyond the bells go round again: place 0
// rings bell 1, and so does place box_line_bells.
int box_pipeline_bell(BoxPipeline* pipeline, const std::string& line) {
    const auto bell_of = [](std::size_t place) {
        return 1 + static_cast<int>(place % static_cast<std::size_t>(box_line_bells));
    };
    const std::vector<std::string>& own = pipeline->line_boxes;
    const auto at = std::find(own.begin(), own.end(), line);
    if (at != own.end()) return bell_of(static_cast<std::size_t>(at - own.begin()));
    auto& heard = pipeline->heard_lines;
    const auto known = std::find_if(heard.begin(), heard.end(),
                                    [&](const auto& entry) { return entry.first == line; });
    if (known != heard.end()) return bell_of(known->second);
    // With two own lines, the first other line heard takes place 2 and the next place 3. The
    // counter does not go back when a line is forgotten, so a forgotten line heard again takes a
    // new place and may ring another bell.
    const std::size_t place = own.size() + pipeline->lines_placed++;
    heard.emplace_back(line, place);
    if (heard.size() > heard_lines_limit) heard.pop_front();
    return bell_of(place);
}

// The earliest time at which anything here needs attention: a strike, a presence running out, a
// block note or a receipt to settle. A caller that sleeps past it is late for that one.
std::int64_t box_pipeline_wake_us(const BoxPipeline& pipeline) {
    std::int64_t wake =
        std::min(playout_wake_us(pipeline.playout), presence_wake_us(pipeline.presence_book));
    for (const BlockLine& line : pipeline.block) {
        const long long due_ms = block_next_due(line);
        // A negative time means the line has nothing due; taken as a time it would always be the
        // earliest.
        if (due_ms >= 0) wake = std::min<std::int64_t>(wake, due_ms * 1000);
    }
    for (const BoxOwedReceipt& owed : pipeline.owed) {
        PlayoutCodeState state;
        // Waiting strikes wake the box already; a code forgotten is settled at the next wake.
        if (playout_code_state(pipeline.playout, owed.sender, owed.code_seq, &state) &&
            !state.waiting)
            wake = std::min(wake, state.last_due_us);
    }
    return wake;
}

// The "+" is MQTT's wildcard for one topic level: one subscription covers each far box's
// commutator towards this box.
std::string box_pipeline_repeater_topics(const BoxPipeline& pipeline) {
    return box_instrument_topic(pipeline.layout, "+", pipeline.own_box);
}

// Here the wildcard stands for the far end: requests to turn any of this box's own commutators.
std::string box_pipeline_set_topics(const BoxPipeline& pipeline) {
    return box_instrument_set_topic(pipeline.layout, pipeline.own_box, "+");
}

bool box_pipeline_turn(BoxPipeline* pipeline, const std::string& far, BlockState to,
                       std::int64_t now_us, BoxEvent* event) {
    BlockLine* line = block_of(pipeline, far);
    if (line == nullptr) return false;
    bool moved = false;
    std::vector<BlockNote> notes = block_turn(line, to, now_us / 1000, &moved);
    // Without a move the caller's event is left untouched and nothing is published.
    if (!moved) return false;
    *event = BoxEvent();
    event->kind = BoxEvent::Kind::instrument;
    event->box = far;
    event->instrument = "commutator";
    event->needle = Needle{true, line->instruments.commutator};
    event->shows = block_text(line->instruments.commutator);
    event->notes = notes;
    // Comes after the turn, since it publishes the commutator as the line now holds it, for the
    // far box to follow.
    publish_commutator(pipeline, *line);
    return true;
}

std::vector<BlockNote> box_pipeline_code_sent(BoxPipeline* pipeline, const std::string& far,
                                              const std::string& code, std::int64_t now_us) {
    BlockLine* line = block_of(pipeline, far);
    if (line == nullptr) return {};
    return block_code_sent(line, code, now_us / 1000);
}

// Queues the present state of each line's commutator, whether or not it has changed, unlike
// box_pipeline_turn.
void box_pipeline_publish_instruments(BoxPipeline* pipeline) {
    for (const BlockLine& line : pipeline->block) publish_commutator(pipeline, line);
}

std::vector<BoxEvent> box_pipeline_block_due(BoxPipeline* pipeline, std::int64_t now_us) {
    std::vector<BoxEvent> events;
    // Takes the notes that earlier wakes put by and leaves that list empty, then adds what is due
    // now. box_pipeline_strikes relies on this: it calls here and stores the whole result back, so
    // waiting notes are neither doubled nor lost.
    events.swap(pipeline->block_due);
    for (BlockLine& line : pipeline->block) {
        std::vector<BlockNote> notes = block_run(&line, now_us / 1000);
        if (notes.empty()) continue;
        BoxEvent event;
        event.kind = BoxEvent::Kind::instrument;
        event.box = line.instruments.far_box;
        event.notes = notes;
        events.push_back(event);
    }
    return events;
}

std::vector<BoxPublish> box_pipeline_outbox(BoxPipeline* pipeline) {
    std::vector<BoxPublish> out;
    // The swap empties the outbox as it is read, so each message is handed out once; the caller
    // must publish what it gets.
    out.swap(pipeline->outbox);
    return out;
}

std::vector<BoxEvent> box_pipeline_lapsed(BoxPipeline* pipeline, std::int64_t now_us) {
    std::vector<BoxEvent> events;
    for (const std::string& box : presence_lapsed(&pipeline->presence_book, now_us)) {
        // A box no longer counted as present has nothing to lapse. The others move to `unknown`
        // and keep their place in `others_present`, because they have not said that they left.
        if (pipeline->present.erase(box) == 0) continue;
        pipeline->unknown.insert(box);
        BoxEvent event;
        event.kind = BoxEvent::Kind::presence;
        event.box = box;
        event.unknown = true;
        repeater_sees(pipeline, box, FarPresence::unknown, &event);
        events.push_back(event);
    }
    return events;
}

bool box_pipeline_on_a_line(const BoxPipeline& pipeline, const std::string& box) {
    return std::find(pipeline.line_boxes.begin(), pipeline.line_boxes.end(), box) !=
           pipeline.line_boxes.end();
}

bool link_watch_waiting(LinkWatch* watch, BrokerState state, const std::string& reason,
                        LinkEvent* event) {
    // Says so once per wait: `waiting` stays set until link_watch_step sees the connection, so
    // repeated failures to connect add no more lines. Setting `down` too is what makes that step
    // report the connection.
    if (watch->waiting || state != BrokerState::connecting) return false;
    watch->waiting = watch->down = true;
    event->kind = LinkEvent::Kind::waiting;
    event->text = "waiting for the broker at " + watch->where + " (" +
                  (reason.empty() ? "no answer from the broker" : reason) + ")";
    event->up = false;
    return true;
}

std::vector<LinkEvent> link_watch_step(LinkWatch* watch, BrokerState state, bool lost) {
    std::vector<LinkEvent> events;
    // A loss is handled before the state is looked at, so a link lost and already back by this
    // step gives both events, lost and then restored.
    if (lost) {
        events.push_back(LinkEvent{LinkEvent::Kind::lost, "link lost, reconnecting", false});
        watch->down = true;
    }
    if (watch->down && state == BrokerState::connected) {
        // A wait that was announced is answered with "connected", even if it began with a lost
        // link; a break too short for that is answered with "restored".
        if (watch->waiting) {
            events.push_back(LinkEvent{LinkEvent::Kind::connected,
                                       "connected to the broker at " + watch->where, true});
        } else {
            events.push_back(LinkEvent{LinkEvent::Kind::restored, "link restored", true});
        }
        watch->waiting = watch->down = false;
    }
    return events;
}
