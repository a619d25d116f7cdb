// The worked box: the headless box's loop, with the signalman woken by what the pipeline hears
// and at the times it asks for, and its codes and turns sent as a box's own.
#include "link/worked_box.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>

#include "bells/code.h"
#include "bells/code_table.h"
#include "bells/tempo.h"
#include "block/signalman.h"
#include "block/train_register.h"
#include "link/box_pipeline.h"
#include "link/handover.h"
#include "link/headless_box.h"
#include "link/instrument_payload.h"
#include "link/payload.h"
#include "link/presence.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/stop_signals.h"

// Works one box of a line with no person at it. Broker messages go through the pipeline, which
// makes events of them; the events inform the signalman, and his actions go out again as codes and
// commutator turns. One loop in run_worked_box does it all, its lambdas sharing the broker,
// pipeline, signalman and register. The signalman's stepped_back flag says whether the program or
// a person has the box. link_read_line comes first, because it fills link.to, from which the
// subscriptions and the pipeline's lines are made.
bool link_read_line(LinkSettings* link, LineFile* line, std::string* error) {
    if (!read_line_file(link->line_file, line, error)) return false;
    const int at = line_box_index(*line, link->box);
    if (at < 0) {
        *error = "The box " + (link->box.empty() ? std::string("pealwire") : link->box) +
                 " is not on the line of " + link->line_file;
        return false;
    }
    // A list already given is left as it is; only an empty one is filled from the line.
    if (link->to.empty()) {
        const size_t i = static_cast<size_t>(at);
        // On a line of A, B and C, box B gets A and C, while A gets only B. The test for zero also
        // keeps the unsigned index from wrapping.
        if (i > 0) link->to.push_back(line->boxes[i - 1]);
        if (i + 1 < line->boxes.size()) link->to.push_back(line->boxes[i + 1]);
    }
    return true;
}

namespace {

// A code's words in the log: "3 1 1 /4 Class 4 - Block train".
std::string code_words(const std::string& code) {
    // A code with no name in the table is logged as its bare strokes.
    const std::string name = code_switch_text(code);
    return name.empty() ? code : code + " " + name;
}

// Present is tested first, so the unknown mark counts only for a box that is not present.
FarPresence presence_of(const BoxEvent& event) {
    if (event.present) return FarPresence::present;
    return event.unknown ? FarPresence::unknown : FarPresence::gone;
}

}  // namespace

// Each setup step can end the run through link_fail. After that the loop runs until a stop signal,
// which returns 0, or until the broker refuses the box, which is a failure. The link is taken by
// value because its list of boxes is filled in here.
int run_worked_box(LinkSettings link, bool debug) {
    if (!link.error.empty()) return link_fail(link.error);
    if (link.box.empty() || link.line_file.empty()) {
        return link_fail("/SIGNALMAN needs the box to work (/BOX:) and its line (/LINE:)");
    }
    // A given list would stop link_read_line from putting the neighbours in, so it is turned away
    // first.
    if (!link.to.empty()) {
        return link_fail("/SIGNALMAN takes the box's lines from /LINE:, not from /TO:");
    }
    LineFile line;
    std::string error;
    if (!link_read_line(&link, &line, &error)) return link_fail(error);
    Signalman signalman;
    signalman_start(line, link.box, SignalmanTiming(), &signalman);
    BrokerSettings settings;
    std::uint32_t run = 0;
    // This fills the settings, so it comes before the topics appended below, and they all have to
    // be in place before link_box_connect is given them.
    if (!link_box_settings(link, debug, &settings, &run, &error)) return link_fail(error);
    for (const std::string& far : link.to)
        settings.subscriptions.push_back(box_status_topic(link.layout, far));
    // A person who takes the box over: asked for on its worker topic, its codes sent as this box
    // heard on the far boxes' bells, its commutators on this box's instrument topics; its box
    // gone (its last will) gives the box back.
    const std::string worker_topic = box_worker_topic(link.layout, link.box);
    settings.live_subscriptions.push_back(worker_topic);
    for (const std::string& far : link.to)
        settings.live_subscriptions.push_back(box_bell_topic(link.layout, far));
    // The plus sign is MQTT's wildcard for one topic level, so this one filter matches whatever
    // name stands there.
    settings.live_subscriptions.push_back(box_instrument_topic(link.layout, link.box, "+"));
    // The box listens to its own status as well, to learn when something has declared it gone.
    settings.subscriptions.push_back(settings.status_topic);
    LinkWatch watch;
    Broker* broker = link_box_connect(settings, &watch, &error);
    if (broker == nullptr) return link_fail(error);
    BoxPipeline pipeline;
    // The cast widens the number before it is multiplied, so the microseconds cannot overflow an
    // int.
    box_pipeline_init(&pipeline, link.box, link.layout, link.to,
                      static_cast<std::int64_t>(link.playout_ms) * 1000);
    TrainRegister book =
        register_open(register_state_folder(), register_file_name(link.layout, link.box));
    // The signalman's time 0: the box's start, from which the timetable counts.
    const std::int64_t start_us = clock_now_us();
    // The signalman counts milliseconds from the start, the pipeline microseconds on the raw
    // clock, and the two must not be mixed. A moment 2500999 us after the start is 2500 to the
    // signalman.
    const auto now_ms = [&] { return (clock_now_us() - start_us) / 1000; };
    // The lowest value means due at once. It is set again when the link comes up and when the box
    // is given back.
    std::int64_t instruments_due_us = INT64_MIN;
    const auto log_event = [&](const BoxEvent& event, const std::string& code) {
        link_log_event(event, code, debug, &book);
    };
    // Presence of a box that is not at the far end of one of this box's lines is not passed on to
    // the signalman.
    const auto hear_presence = [&](const BoxEvent& event) {
        if (box_pipeline_on_a_line(pipeline, event.box))
            signalman_presence(&signalman, event.box, presence_of(event), now_ms());
    };
    std::uint32_t code_seq = 0;
    // Carries out one thing the signalman decided. A turn is given to the pipeline and logged only
    // if the pipeline accepts it; a code is published, told to the pipeline, printed and entered
    // in the register with the pipeline's notes.
    const auto act = [&](const SignalmanAction& action) {
        const std::int64_t now_us = clock_now_us();
        if (action.kind == SignalmanAction::Kind::turn) {
            BoxEvent event;
            if (box_pipeline_turn(&pipeline, action.line, action.to, now_us, &event))
                log_event(event, "");
            return;
        }
        LineCode code;
        // Raised before use, so the first code of a run is number 1 and no two codes of the run
        // share a number until 32 bits are used up.
        code.code_seq = ++code_seq;
        code.groups = code_groups(action.code.c_str());
        code.offsets_us = code_offsets_us(code.groups, normal_tempo);
        broker_publish(broker, box_bell_topic(link.layout, action.line),
                       format_code_payload(link.box, run, code), false, code_expiry_s);
        const std::vector<BlockNote> notes =
            box_pipeline_code_sent(&pipeline, action.line, action.code, now_us);
        const std::string time = link_local_time();
        print_out("%s to %s: %s\n", time.c_str(), action.line.c_str(),
                  code_words(action.code).c_str());
        for (const BlockNote& note : notes)
            print_out("%s note: %s\n", time.c_str(), note.text.c_str());
        std::fflush(stdout);
        const bool written =
            register_add(&book, register_code(register_time_text(std::time(nullptr)), action.line,
                                              RegisterWay::sent, action.code, notes));
        // The message is given only while the count of failures stands at one, so a register that
        // keeps failing does not fill the log.
        if (!written && book.failures == 1) {
            print_err("The train register %s cannot be written (%s); the box goes on without it\n",
                      book.file.c_str(), book.trouble.c_str());
        }
    };
    // The person's codes, each once however often it arrives.
    std::deque<std::string> person_codes;
    // Safe to ask for twice: the signalman steps back once, but each request is answered with what
    // he owes and how each commutator stands, so a repeated request still gets its answer.
    const auto step_back = [&] {
        if (!signalman.stepped_back) {
            signalman_step_back(&signalman, now_ms());
            // Standard output is flushed before the error stream is written, which keeps the two
            // in order when both go to the same place.
            std::fflush(stdout);
            print_err("%s is taken over by a person: the signalman steps back\n", link.box.c_str());
        }
        std::vector<WorkerStands> stands;
        for (const BlockLine& block : pipeline.block)
            stands.push_back(WorkerStands{block.instruments.far_box, block.instruments.commutator});
        broker_publish(broker, worker_topic,
                       format_worker_payload(link.box, WorkerState::stepped_back,
                                             signalman_owed(signalman), stands),
                       false, 0);
    };
    // Does nothing unless the box was taken over, so a box given back and then also reported gone
    // is taken up once.
    const auto take_up = [&] {
        if (!signalman.stepped_back) return;
        signalman_resume(&signalman, now_ms());
        std::fflush(stdout);
        print_err("%s is given back: the signalman works it again\n", link.box.c_str());
        // The person's box said it was gone as it left: the box is here still.
        broker_publish(broker, settings.status_topic, settings.present_payload, true, 0);
        // The loop's next pass then publishes the instruments without waiting out the usual
        // interval.
        instruments_due_us = INT64_MIN;
    };
    // What only a person who took the box over sends: true when `message` was one of them.
    const auto handover_message = [&](const BrokerMessage& message) {
        if (message.topic == worker_topic) {
            const WorkerMessage m =
                read_worker_payload(message.payload.data(), message.payload.size());
            if (!m.ok || m.from != link.box) return true;
            // The box's own stepped_back answers go to this same topic; they match neither state
            // here and are passed over.
            if (m.state == WorkerState::take) step_back();
            if (m.state == WorkerState::given_back) take_up();
            return true;
        }
        if (message.topic == settings.status_topic) {
            const Payload p = parse_payload(message.payload.data(), message.payload.size());
            // Only word that the box is gone matters. The present payload published below can come
            // back here and stops at this line, so the reply does not set off another.
            if (p.kind != Payload::Kind::presence || p.presence != LinePresence::gone) return true;
            if (signalman.stepped_back) {
                take_up();
            } else {
                broker_publish(broker, settings.status_topic, settings.present_payload, true, 0);
            }
            return true;
        }
        if (message.topic.find("/instrument/") != std::string::npos) {
            const InstrumentMessage m = read_instrument_message(
                link.layout, message.topic, message.payload.data(), message.payload.size());
            // Setting messages and other boxes' instruments are left to the pipeline.
            if (!m.ok || m.set || m.box != link.box) return false;
            // Its own turns come back too; a person's are followed while the box is theirs.
            if (signalman.stepped_back) {
                BoxEvent event;
                if (box_pipeline_turn(&pipeline, m.far, m.state, message.arrived_us, &event))
                    log_event(event, "");
                // The signalman is told of the turn even when the pipeline reports no event for
                // it.
                signalman_turned(&signalman, m.far, m.state, now_ms());
            }
            return true;
        }
        // A code on a far box's bell: the person's, sent as this box.
        std::string far;
        for (const std::string& line_box : link.to) {
            if (message.topic == box_bell_topic(link.layout, line_box)) far = line_box;
        }
        if (far.empty()) return false;
        const Payload p = parse_payload(message.payload.data(), message.payload.size());
        // The person's codes bear this box's name, just as the program's own do, and both arrive
        // on these bells. The run number tells them apart: a code with our run is our own coming
        // back.
        if (p.kind != Payload::Kind::code || p.typed || p.from != link.box || p.run == run)
            return true;
        // Run 7, code 3 to Exeter gives "7/3/Exeter". The strokes keep 1 and 23 apart from 12 and
        // 3, and the far box is included so that one number used to two boxes counts as two codes.
        const std::string key =
            std::to_string(p.run) + "/" + std::to_string(p.code.code_seq) + "/" + far;
        if (std::find(person_codes.begin(), person_codes.end(), key) != person_codes.end())
            return true;
        // Remembered before the test of who has the box, so a code that came too early is not
        // acted on when it is repeated after the takeover. Only the latest 64 are remembered.
        person_codes.push_back(key);
        if (person_codes.size() > 64) person_codes.pop_front();
        if (!signalman.stepped_back) return true;
        const std::string code = code_text(p.code.groups);
        std::fflush(stdout);
        print_err("%s to %s, by the person: %s\n", link.box.c_str(), far.c_str(),
                  code_words(code).c_str());
        box_pipeline_code_sent(&pipeline, far, code, message.arrived_us);
        signalman_sent(&signalman, far, code, now_ms());
        return true;
    };
    std::uint64_t unread = 0;
    while (!stop_signals_box_stopped() && broker_state(broker) != BrokerState::refused) {
        // The sleep ends at the earliest of three times: the pipeline's next need, the signalman's
        // next action, and the next publishing of the instruments.
        std::int64_t wake = box_pipeline_wake_us(pipeline);
        const long long due = signalman_next_due(signalman);
        // A negative due time means nothing is planned. With a start at 1000000 us, an action due
        // at 2500 ms wakes the loop at 3500000 us.
        if (due >= 0 && start_us + due * 1000 < wake) wake = start_us + due * 1000;
        // Nothing due, the box sleeps until the broker's link needs it or a message comes.
        if (broker_state(broker) == BrokerState::connected && !signalman.stepped_back)
            wake = std::min(wake, std::max<std::int64_t>(instruments_due_us, clock_now_us()));
        // The instruments' time was counted only while connected and not stepped back, the same
        // conditions under which they are published below. Otherwise an overdue time that nothing
        // moves on would keep this wait from sleeping.
        broker_wait(broker, wake);
        for (const LinkEvent& event : link_watch_poll(&watch, broker)) {
            std::fflush(stdout);
            print_err("%s\n", event.text.c_str());
            if (event.up) instruments_due_us = INT64_MIN;
        }
        if (broker_state(broker) == BrokerState::connected && !signalman.stepped_back &&
            clock_now_us() >= instruments_due_us) {
            box_pipeline_publish_instruments(&pipeline);
            // Counted from now and not from the missed time, so a late pass is not followed by a
            // burst of publishing.
            instruments_due_us = clock_now_us() + std::int64_t{presence_every_s} * 1000000;
        }
        for (const SignalmanAction& action : signalman_run(&signalman, now_ms())) act(action);
        for (const BrokerMessage& message : broker_take(broker, &unread)) {
            // Handover messages are taken out first, so the pipeline does not see them.
            if (handover_message(message)) continue;
            BoxEvent event;
            if (!box_pipeline_take(&pipeline, message, &event)) continue;
            if (event.kind == BoxEvent::Kind::code) {
                print_out("%s from %s: %s\n", link_local_time().c_str(), event.from.c_str(),
                          event.heard.c_str());
                std::fflush(stdout);
                log_event(event, code_text(event.groups));
                // Whatever fell due while earlier messages were handled is sent before the
                // signalman is told of this code, so his actions keep the order of time.
                for (const SignalmanAction& action : signalman_run(&signalman, now_ms()))
                    act(action);
                signalman_heard(&signalman, event.from, code_text(event.groups), now_ms());
            } else if (event.kind == BoxEvent::Kind::presence) {
                if (!event.instrument.empty()) log_event(event, "");
                hear_presence(event);
            } else if (event.kind == BoxEvent::Kind::instrument) {
                log_event(event, "");
                // Of the instruments only the repeater concerns the signalman, and only when its
                // needle's position is known.
                if (event.instrument == "repeater" && event.needle.known)
                    signalman_repeater(&signalman, event.box, event.needle.state, now_ms());
            } else if (event.kind == BoxEvent::Kind::dropped && event.bad && debug) {
                std::fflush(stdout);
                print_err("DEBUG: link: a bad message dropped (%s), %llu so far\n", event.why,
                          static_cast<unsigned long long>(event.bad_so_far));
            }
        }
        // Nothing rings here: the strikes are taken so the pipeline's playout moves on.
        box_pipeline_strikes(&pipeline, clock_now_us());
        // Boxes whose presence ran out without a message are reported to the signalman in the same
        // way as those that sent one.
        for (const BoxEvent& event : box_pipeline_lapsed(&pipeline, clock_now_us())) {
            if (!event.instrument.empty()) log_event(event, "");
            hear_presence(event);
        }
        for (const BoxEvent& event : box_pipeline_block_due(&pipeline, clock_now_us()))
            log_event(event, "");
        // Run once more so that whatever this pass made due goes out before the loop sleeps.
        for (const SignalmanAction& action : signalman_run(&signalman, now_ms())) act(action);
        // The box's receipts and commutators are the person's while it is theirs.
        const std::vector<BoxPublish> outbox = box_pipeline_outbox(&pipeline);
        if (!signalman.stepped_back) link_publish(broker, outbox);
    }
    if (debug) {
        link_print_summary(pipeline.playout.counts, pipeline.bad, unread);
        for (const std::string& text : register_summary_lines(book.summary))
            print_err("DEBUG: register: %s\n", text.c_str());
        print_err("DEBUG: signalman: %d trains passed %s\n", signalman.trains_passed,
                  link.box.c_str());
    }
    // The state and the reason are read before broker_close, since the broker cannot be asked
    // afterwards.
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_refusal(broker);
    broker_close(broker);
    if (refused) return link_fail(why);
    return 0;
}
