// The receive side of a box. What arrives is read through the one payload reader: only checked
// box names, our own digits and the names of our own code table reach an event.
#include "link/box_pipeline.h"

#include <algorithm>

#include "bells/code.h"
#include "bells/code_table.h"
#include "link/payload.h"

namespace {

// Codes already heard, so a copy of one is not shown again.
const std::size_t reported_limit = 64;
// Reasons a message was bad: the payload reader has fewer.
const std::size_t reasons_limit = 32;
// Other boxes kept as present, so a flood of names stays bounded; the boxes of this one's own
// lines are kept past it.
const std::size_t present_limit = 256;
// Lines heard remembered with their bells; past it the longest known gives its place up, so a
// flood of names stays bounded.
const std::size_t heard_lines_limit = 64;

bool code_tracked(const Playout& playout, const std::string& sender, std::uint32_t code_seq) {
    return std::any_of(playout.codes.begin(), playout.codes.end(), [&](const PlayoutCode& code) {
        return code.sender == sender && code.code_seq == code_seq;
    });
}

bool first_time(BoxPipeline* pipeline, const std::string& key) {
    std::deque<std::string>& known = pipeline->reported;
    if (std::find(known.begin(), known.end(), key) != known.end()) return false;
    known.push_back(key);
    if (known.size() > reported_limit) known.pop_front();
    return true;
}

void count_bad(BoxPipeline* pipeline, const char* why) {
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
    const bool here = p.presence == LinePresence::present;
    const bool known = pipeline->present.count(status_of) != 0;
    const bool unheard = pipeline->unknown.count(status_of) != 0;
    const bool other = !box_pipeline_on_a_line(*pipeline, status_of);
    if (!here) {
        if (!known && !unheard) return false;
        // A box that left gives its place up.
        pipeline->present.erase(status_of);
        pipeline->unknown.erase(status_of);
        presence_forget(&pipeline->presence_book, status_of);
        if (other) --pipeline->others_present;
        return true;
    }
    if (!known && !unheard) {
        if (other && pipeline->others_present >= present_limit) return false;
        if (other) ++pipeline->others_present;
    }
    presence_heard(&pipeline->presence_book, status_of, LinePresence::present,
                   std::int64_t{p.every_s} * 1000000, now_us);
    if (known) return false;
    pipeline->unknown.erase(status_of);
    pipeline->present.insert(status_of);
    return true;
}

}  // namespace

void box_pipeline_init(BoxPipeline* pipeline, const std::string& own_box, const std::string& layout,
                       const std::vector<std::string>& line_boxes, std::int64_t playout_us) {
    *pipeline = BoxPipeline();
    pipeline->own_box = own_box;
    pipeline->layout = layout;
    pipeline->bell_topic = box_bell_topic(layout, own_box);
    pipeline->line_boxes = line_boxes;
    PlayoutLimits limits;
    limits.delay_us = playout_us;
    playout_init(&pipeline->playout, limits);
}

bool box_pipeline_take(BoxPipeline* pipeline, const BrokerMessage& message, BoxEvent* event) {
    *event = BoxEvent();
    event->topic = message.topic;
    const Payload p = parse_payload(message.payload.data(), message.payload.size());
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
        return true;
    }
    if (message.topic != pipeline->bell_topic) return false;
    if (playout_held_too_long(&pipeline->playout, message.held_us)) {
        event->kind = BoxEvent::Kind::dropped;
        event->why = "held unread too long";
        return true;
    }
    // Each run of a sender numbers its codes afresh: its codes are kept apart by run.
    const std::string sender = p.typed ? "" : p.from + "#" + std::to_string(p.run);
    if (p.kind == Payload::Kind::tap) {
        playout_add_strike(&pipeline->playout, sender, p.tap.code_seq, p.tap.index, p.tap.offset_us,
                           message.arrived_us);
        if (code_tracked(pipeline->playout, sender, p.tap.code_seq)) {
            box_pipeline_bell(pipeline, playout_line(sender));
        }
        return false;
    }
    const std::uint32_t seq = p.typed ? ++pipeline->typed_seq : p.code.code_seq;
    playout_add_code(&pipeline->playout, sender, seq, p.code.offsets_us, message.arrived_us);
    const bool tracked = code_tracked(pipeline->playout, sender, seq);
    if (tracked) box_pipeline_bell(pipeline, playout_line(sender));
    if (!tracked || !first_time(pipeline, sender + "/" + std::to_string(seq))) {
        return false;
    }
    event->kind = BoxEvent::Kind::code;
    event->from = p.typed ? "(a message)" : p.from;
    event->groups = p.code.groups;
    event->strikes = p.code.offsets_us.size();
    event->name = code_switch_text(code_text(p.code.groups));
    // A code tapped live that its sender could not read has no groups.
    event->heard = p.code.groups.empty() ? std::to_string(event->strikes) + " strikes, unread"
                                         : code_text(p.code.groups);
    if (!event->name.empty()) event->heard += " " + event->name;
    return true;
}

std::vector<BoxStrike> box_pipeline_strikes(BoxPipeline* pipeline, std::int64_t now_us) {
    std::vector<BoxStrike> strikes;
    for (const PlayoutStrike& strike : playout_take_to_ring(&pipeline->playout, now_us)) {
        std::string line = playout_line(strike.sender);
        const int bell = box_pipeline_bell(pipeline, line);
        strikes.push_back(BoxStrike{strike, std::move(line), bell});
    }
    return strikes;
}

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
    const std::size_t place = own.size() + pipeline->lines_placed++;
    heard.emplace_back(line, place);
    if (heard.size() > heard_lines_limit) heard.pop_front();
    return bell_of(place);
}

std::int64_t box_pipeline_wake_us(const BoxPipeline& pipeline) {
    return std::min(playout_wake_us(pipeline.playout), presence_wake_us(pipeline.presence_book));
}

std::vector<BoxEvent> box_pipeline_lapsed(BoxPipeline* pipeline, std::int64_t now_us) {
    std::vector<BoxEvent> events;
    for (const std::string& box : presence_lapsed(&pipeline->presence_book, now_us)) {
        if (pipeline->present.erase(box) == 0) continue;
        pipeline->unknown.insert(box);
        BoxEvent event;
        event.kind = BoxEvent::Kind::presence;
        event.box = box;
        event.unknown = true;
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
    if (lost) {
        events.push_back(LinkEvent{LinkEvent::Kind::lost, "link lost, reconnecting", false});
        watch->down = true;
    }
    if (watch->down && state == BrokerState::connected) {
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
