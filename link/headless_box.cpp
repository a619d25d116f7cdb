// The headless box. Every payload is read through the box pipeline; only checked box names and
// our own code names reach standard output.
#include "link/headless_box.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bells/code.h"
#include "bells/strike.h"
#include "block/train_register.h"
#include "link/box_pipeline.h"
#include "link/handover.h"
#include "link/payload.h"
#include "link/presence.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/stop_signals.h"

void link_print_summary(const PlayoutCounts& counts, std::uint64_t bad, std::uint64_t unread,
                        const std::vector<std::pair<std::string, std::uint64_t>>& reasons) {
    std::fflush(stdout);
    print_err(
        "DEBUG: link: strikes on time %llu, late %llu, duplicate %llu, out of order %llu, "
        "stale %llu, over the bounds %llu; bad messages %llu\n",
        static_cast<unsigned long long>(counts.on_time),
        static_cast<unsigned long long>(counts.late),
        static_cast<unsigned long long>(counts.duplicate),
        static_cast<unsigned long long>(counts.out_of_order),
        static_cast<unsigned long long>(counts.stale),
        static_cast<unsigned long long>(counts.overflow), static_cast<unsigned long long>(bad));
    for (const auto& reason : reasons) {
        print_err("DEBUG: link: bad messages dropped (%s): %llu\n", reason.first.c_str(),
                  static_cast<unsigned long long>(reason.second));
    }
    if (unread > 0) {
        print_err("DEBUG: link: messages dropped unread, over the inbox's bound: %llu\n",
                  static_cast<unsigned long long>(unread));
    }
}

void link_publish(Broker* broker, const std::vector<BoxPublish>& outbox) {
    for (const BoxPublish& out : outbox) {
        // A commutator's state stands until it is turned: no expiry.
        broker_publish(broker, out.topic, out.payload, out.retain, out.retain ? 0 : code_expiry_s);
    }
}

std::string link_instrument_text(const BoxEvent& event) {
    const std::string by = event.turned_by.empty()        ? ""
                           : event.turned_by == "outside" ? " (turned from outside)"
                                                          : " (turned by " + event.turned_by + ")";
    return event.box + " " + event.instrument + ": " + event.shows + by;
}

void link_book_event(const BoxEvent& event, const std::string& code, TrainRegister* book) {
    const std::string time = register_time_text(std::time(nullptr));
    bool written = true;
    if (event.kind == BoxEvent::Kind::code && !event.from.empty()) {
        written = register_add(
            book, register_code(time, event.from, RegisterWay::received, code, event.notes));
    } else if (!event.instrument.empty()) {
        const RegisterWay way =
            event.instrument == "commutator" ? RegisterWay::sent : RegisterWay::received;
        written = register_add(
            book, register_instrument(time, event.box, way, event.needle, event.notes));
    } else if (!event.notes.empty()) {
        written = register_add(book, register_notes(time, event.box, event.notes));
    }
    // Said once: a register that cannot be written never stops a box.
    if (!written && book->failures == 1) {
        std::fflush(stdout);
        print_err("The train register %s cannot be written (%s); the box goes on without it\n",
                  book->file.c_str(), book->trouble.c_str());
    }
}

void link_log_event(const BoxEvent& event, const std::string& code, bool debug,
                    TrainRegister* book) {
    const std::string time = link_local_time();
    if (!event.instrument.empty()) {
        print_out("%s %s\n", time.c_str(), link_instrument_text(event).c_str());
    }
    for (const BlockNote& note : event.notes) {
        print_out("%s note: %s\n", time.c_str(), note.text.c_str());
        if (debug) {
            std::fflush(stdout);
            print_err("DEBUG: block: %s\n", note.text.c_str());
        }
    }
    std::fflush(stdout);
    link_book_event(event, code, book);
}

Broker* link_box_connect(const BrokerSettings& settings, LinkWatch* watch, std::string* error) {
    Broker* broker = broker_open(settings, error);
    if (broker == nullptr) return nullptr;
    // Taken for the rest of the process, so only by a box that has a broker to leave.
    stop_signals_box_begin();
    // A broker not up yet (the box started first, at boot) or one that took the connection and
    // said nothing: said once, with the reason, and tried again until it answers.
    watch->where = settings.host + ":" + std::to_string(settings.port);
    const auto say_waiting = [&] {
        LinkEvent event;
        if (!link_watch_waiting(watch, broker_state(broker), broker_reason(broker), &event)) return;
        std::fflush(stdout);
        print_err("%s\n", event.text.c_str());
    };
    if (!broker_reason(broker).empty()) say_waiting();
    link_wait_connected(broker, clock_now_us() + link_connect_limit_us);
    if (broker_state(broker) == BrokerState::refused) {
        *error = broker_refusal(broker);
        broker_close(broker);
        return nullptr;
    }
    if (!stop_signals_box_stopped()) say_waiting();
    return broker;
}

std::string link_local_time() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    const std::tm* local = std::localtime(&now);
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

namespace {

// A box waits for hours between codes: its device rests half a minute after the last strike has
// sounded, and is taken up again as each code arrives, the playout delay ahead of its strikes.
// Not sooner: a device opened again starts on a fresh clock, whose first second may place a
// strike up to a millisecond off, and the codes of one exchange come seconds apart.
const long long box_rest_us = 30000000;

// Readies the sink for the recording of each line a strike waits on, each once a wake.
void prepare_waiting(BoxPipeline* pipeline, const LineSounds& sounds, const char* wav_path,
                     Sink& sink) {
    std::vector<const char*> prepared;
    for (const PlayoutStrike& waiting : pipeline->playout.waiting) {
        std::string line = playout_line(waiting.sender);
        const int bell = box_pipeline_bell(pipeline, line);
        const char* sound = line_sound(sounds, BoxStrike{waiting, std::move(line), bell}, wav_path);
        if (std::find(prepared.begin(), prepared.end(), sound) != prepared.end()) continue;
        prepared.push_back(sound);
        sink.prepare(sound);
    }
}

}  // namespace

int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug) {
    BrokerSettings settings;
    std::string error;
    if (!link_box_settings(link, debug, &settings, nullptr, &error)) return link_fail(error);
    // Its lines' far boxes: their repeaters are shown only while they are present.
    for (const std::string& far : link.to)
        settings.subscriptions.push_back(box_status_topic(link.layout, far));
    // A box of a line may be one the program works: taken over from it, and given back.
    const bool of_a_line = !link.line_file.empty();
    if (of_a_line) settings.live_subscriptions.push_back(box_worker_topic(link.layout, link.box));
    // The device open before the box says it is there, so that its clock has learnt the
    // device's rate by the first code, which a device opened only as that code arrives has not
    // (its first second may place strikes a millisecond or two off); it rests after a quiet
    // half minute and keeps that rate. Each line's own recording is read only as a code comes
    // on it.
    sink.set_debug(debug);
    sink.rest_after(box_rest_us);
    sink.prepare(wav_path);
    LinkWatch watch;
    Broker* broker = link_box_connect(settings, &watch, &error);
    if (broker == nullptr) return link_fail(error);
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, link.box, link.layout, link.to,
                      static_cast<std::int64_t>(link.playout_ms) * 1000);
    TrainRegister book =
        register_open(register_state_folder(), register_file_name(link.layout, link.box));
    // Its lines' commutators stand at the broker as this box has them; said again with its
    // presence, so a box heard again across a healed bridge shows the line as it is.
    std::int64_t instruments_due_us = INT64_MIN;
    const auto log_event = [&](const BoxEvent& event, const std::string& code) {
        link_log_event(event, code, debug, &book);
    };
    std::vector<BrokerMessage> early;
    if (of_a_line && broker_state(broker) == BrokerState::connected) {
        WorkerMessage word;
        if (handover_take(broker, link.layout, link.box, handover_wait_us, &word, &early)) {
            handover_stand(&pipeline, word);
            std::fflush(stdout);
            for (const std::string& line : handover_taken_lines(link.box, word))
                print_err("%s\n", line.c_str());
        }
    }
    std::uint64_t unread = 0;
    while (!stop_signals_box_stopped() && broker_state(broker) != BrokerState::refused) {
        // Nothing due, the box sleeps until the broker's link needs it or a message comes;
        // messages the handover read early are taken first.
        std::int64_t next = box_pipeline_wake_us(pipeline);
        if (!link.to.empty() && broker_state(broker) == BrokerState::connected)
            next = std::min(next, std::max<std::int64_t>(instruments_due_us, clock_now_us()));
        if (early.empty()) broker_wait(broker, next);
        for (const LinkEvent& event : link_watch_poll(&watch, broker)) {
            std::fflush(stdout);
            print_err("%s\n", event.text.c_str());
            if (event.up) instruments_due_us = INT64_MIN;
        }
        if (!link.to.empty() && broker_state(broker) == BrokerState::connected &&
            clock_now_us() >= instruments_due_us) {
            box_pipeline_publish_instruments(&pipeline);
            instruments_due_us = clock_now_us() + std::int64_t{presence_every_s} * 1000000;
        }
        std::vector<BrokerMessage> messages = broker_take(broker, &unread);
        messages.insert(messages.begin(), early.begin(), early.end());
        early.clear();
        for (const BrokerMessage& message : messages) {
            BoxEvent event;
            if (!box_pipeline_take(&pipeline, message, &event)) continue;
            if (event.kind == BoxEvent::Kind::code) {
                print_out("%s from %s: %s\n", link_local_time().c_str(), event.from.c_str(),
                          event.heard.c_str());
                std::fflush(stdout);
                log_event(event, code_text(event.groups));
            } else if (event.kind == BoxEvent::Kind::instrument ||
                       (event.kind == BoxEvent::Kind::presence && !event.instrument.empty())) {
                log_event(event, "");
            } else if (event.kind == BoxEvent::Kind::dropped && event.bad && debug) {
                std::fflush(stdout);
                print_err("DEBUG: link: a bad message dropped (%s), %llu so far\n", event.why,
                          static_cast<unsigned long long>(event.bad_so_far));
            }
        }
        // Strikes on their way: the device wakes now, and their lines' recordings are read,
        // while they wait out the playout delay.
        prepare_waiting(&pipeline, link.sounds, wav_path, sink);
        for (const BoxStrike& strike : box_pipeline_strikes(&pipeline, clock_now_us())) {
            sink.strike(StrikeRequest{line_sound(link.sounds, strike, wav_path), strike.due_us,
                                      strike.nominal_us, strike.bell});
        }
        for (const BoxEvent& event : box_pipeline_lapsed(&pipeline, clock_now_us())) {
            if (!event.instrument.empty()) log_event(event, "");
        }
        for (const BoxEvent& event : box_pipeline_block_due(&pipeline, clock_now_us()))
            log_event(event, "");
        link_publish(broker, box_pipeline_outbox(&pipeline));
    }
    if (debug) {
        link_print_summary(pipeline.playout.counts, pipeline.bad, unread);
        if (!link.to.empty()) {
            for (const std::string& line : register_summary_lines(book.summary))
                print_err("DEBUG: register: %s\n", line.c_str());
        }
    }
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_refusal(broker);
    if (of_a_line && !refused) handover_give_back(broker, link.layout, link.box);
    broker_close(broker);
    sink.finish();
    if (refused) return link_fail(why);
    return 0;
}
