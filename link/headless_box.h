// The headless box: a box without a terminal, for a service or a log. It rings what the other
// boxes send it and writes one line per code; the box pipeline reads what arrives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bells/sink.h"
#include "block/train_register.h"
#include "link/box_pipeline.h"
#include "link/broker.h"
#include "link/link_settings.h"
#include "link/playout.h"

// The DEBUG: lines on standard error that end a box's run: what became of the strikes that
// arrived and how many bad messages were dropped; then, for a box that could not say so as they
// came, how many for each reason; and, when a flood overran the client's inbox, how many
// messages were dropped `unread`.
void link_print_summary(const PlayoutCounts& counts, std::uint64_t bad, std::uint64_t unread,
                        const std::vector<std::pair<std::string, std::uint64_t>>& reasons = {});
// Publishes what a box's pipeline has to send: receipts, and commutators' states retained.
void link_publish(Broker* broker, const std::vector<BoxPublish>& outbox);
// An instrument's move as both boxes show it: "Crediton commutator: Line clear (turned by X)".
std::string link_instrument_text(const BoxEvent& event);
// Books an event of a box (a code heard from a line, an instrument moved, notes fallen due) in
// its train register, `code` the code's text; a register that cannot be written is said once.
void link_book_event(const BoxEvent& event, const std::string& code, TrainRegister* book);
// Opens a box's broker with `settings` and waits a while for it to answer: the stop signals
// taken for the rest of the process, and a broker not up yet or silent said once on standard
// error with its reason, through `watch`. Null with `*error` when it cannot be opened or it
// refused the box.
Broker* link_box_connect(const BrokerSettings& settings, LinkWatch* watch, std::string* error);
// Logs an event of a headless box on standard output (an instrument's move, each note, said
// again under `debug` on standard error) and books it in its register.
void link_log_event(const BoxEvent& event, const std::string& code, bool debug,
                    TrainRegister* book);
// The local time as the log shows it: 2026-12-17 08:56:24.
std::string link_local_time();

// The box named by /BOX: without a terminal: rings what arrives to `sink`, each line on its own
// bell with its sound (`wav_path` where the line has none of its own), one line per code on
// standard output, until SIGTERM, SIGINT or SIGHUP.
int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug);
