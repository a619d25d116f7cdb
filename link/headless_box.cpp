// The headless box. Every payload is read through the box pipeline; only checked box names and
// our own code names reach standard output.
#include "link/headless_box.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bells/strike.h"
#include "link/box_pipeline.h"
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

std::string link_local_time() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    const std::tm* local = std::localtime(&now);
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug) {
    BrokerSettings settings;
    std::string error;
    if (!link_box_settings(link, debug, &settings, nullptr, &error)) return link_fail(error);
    // The device open and settling, and the sound read, before the box says it is there.
    sink.set_debug(debug);
    for (const std::string& sound : line_sounds_all(link.sounds, wav_path)) {
        sink.prepare(sound.c_str());
    }
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    // Taken for the rest of the process, so only by a box that has a broker to leave.
    stop_signals_box_begin();
    // A broker not up yet (the box started first, at boot) or one that took the connection and
    // said nothing: said once, with the reason, and tried again until it answers.
    LinkWatch watch;
    watch.where = settings.host + ":" + std::to_string(settings.port);
    const auto say_waiting = [&] {
        LinkEvent event;
        if (!link_watch_waiting(&watch, broker_state(broker), broker_reason(broker), &event))
            return;
        std::fflush(stdout);
        print_err("%s\n", event.text.c_str());
    };
    if (!broker_reason(broker).empty()) say_waiting();
    link_wait_connected(broker, clock_now_us() + link_connect_limit_us);
    if (broker_state(broker) == BrokerState::refused) {
        const std::string why = broker_refusal(broker);
        broker_close(broker);
        return link_fail(why);
    }
    if (!stop_signals_box_stopped()) say_waiting();
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, link.box, link.layout, link.to,
                      static_cast<std::int64_t>(link.playout_ms) * 1000);
    std::uint64_t unread = 0;
    while (!stop_signals_box_stopped() && broker_state(broker) != BrokerState::refused) {
        const std::int64_t next = box_pipeline_wake_us(pipeline);
        broker_wait(broker, next == INT64_MAX ? clock_now_us() + 1000000 : next);
        for (const LinkEvent& event : link_watch_poll(&watch, broker)) {
            std::fflush(stdout);
            print_err("%s\n", event.text.c_str());
        }
        for (const BrokerMessage& message : broker_take(broker, &unread)) {
            BoxEvent event;
            if (!box_pipeline_take(&pipeline, message, &event)) continue;
            if (event.kind == BoxEvent::Kind::code) {
                print_out("%s from %s: %s\n", link_local_time().c_str(), event.from.c_str(),
                          event.heard.c_str());
                std::fflush(stdout);
            } else if (event.kind == BoxEvent::Kind::dropped && event.bad && debug) {
                std::fflush(stdout);
                print_err("DEBUG: link: a bad message dropped (%s), %llu so far\n", event.why,
                          static_cast<unsigned long long>(event.bad_so_far));
            }
        }
        for (const BoxStrike& strike : box_pipeline_strikes(&pipeline, clock_now_us())) {
            sink.strike(StrikeRequest{line_sound(link.sounds, strike, wav_path), strike.due_us,
                                      strike.nominal_us, strike.bell});
        }
        // It hears no one's presence but keeps to the pipeline's clock all the same.
        box_pipeline_lapsed(&pipeline, clock_now_us());
    }
    if (debug) link_print_summary(pipeline.playout.counts, pipeline.bad, unread);
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_refusal(broker);
    broker_close(broker);
    sink.finish();
    if (refused) return link_fail(why);
    return 0;
}
