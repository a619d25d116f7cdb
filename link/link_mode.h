// The program's linked modes: sending one code to other boxes, and a box that rings what the
// others send it. Portable: the broker is reached through its seam (link/broker.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bells/sink.h"
#include "bells/switches.h"
#include "bells/tempo.h"
#include "link/box_pipeline.h"
#include "link/broker.h"
#include "link/line.h"
#include "link/playout.h"

// What the link switches said.
struct LinkSettings {
    std::vector<std::string> to;  // /TO: boxes
    std::string box;              // /BOX:, "" when not given
    std::string broker;           // /BROKER:, "" when not given
    std::string layout = "default";
    int playout_ms = 150;
    std::string error;  // the first bad value, as an error line
};

// True when a link switch was given: the run is a linked mode.
bool link_wanted(const LinkSettings& link);

// Takes the value after a link switch's colon.
void link_apply_switch(SwitchAction action, const char* value, LinkSettings* link);

// Reads a broker address: host, host:port, mqtt://host[:port] or mqtts://host[:port] (1883 and
// 8883 unless given). False, with the reason, for anything else.
bool parse_broker_address(const std::string& text, BrokerSettings* settings, std::string* error);

// The code a run sends for `code` (as the driver holds it), its strikes timed at `tempo`; false,
// with the reason, when it cannot be sent.
bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error);

// Sends `code`, timed at `tempo`, to every /TO: box and ends: 0 once the broker has acknowledged
// every one, 2 with an Error: line when it could not.
int run_link_send(const LinkSettings& link, const char* code, Tempo tempo, bool debug);

// What the linked modes share. An Error: line for `text` on standard error; returns 2.
int link_fail(const std::string& text);
// A number for this run of the program, so the far boxes tell its codes from an earlier run's.
std::uint32_t link_new_run();
// The broker to use: /BROKER:, else PEALWIRE_BROKER, else localhost; and the credentials from
// the environment. False, with the reason, when something is bad.
bool link_broker_settings(const LinkSettings& link, BrokerSettings* settings, std::string* error);
// The broker settings of the box /BOX: names: the broker's, its client id for this run (the
// run's number in `run` unless null), its presence and last will, and its own bell's topic.
// False, with the reason, when something is bad.
bool link_box_settings(const LinkSettings& link, bool debug, BrokerSettings* settings,
                       std::uint32_t* run, std::string* error);
// The link's events since the last call: a loss the broker took note of, and the link back.
std::vector<LinkEvent> link_watch_poll(LinkWatch* watch, Broker* broker);
// Waits until the broker has connected, refused, a stop signal came or `until_us` passed; true
// when connected.
bool link_wait_connected(Broker* broker, std::int64_t until_us);
// The DEBUG: lines on standard error that end a box's run: what became of the strikes that
// arrived and how many bad messages were dropped; then, for a box that could not say so as they
// came, how many for each reason; and, when a flood overran the client's inbox, how many
// messages were dropped `unread`.
void link_print_summary(const PlayoutCounts& counts, std::uint64_t bad, std::uint64_t unread,
                        const std::vector<std::pair<std::string, std::uint64_t>>& reasons = {});
// The local time as the log shows it: 2026-12-17 08:56:24.
std::string link_local_time();

// The box named by /BOX: without a terminal: rings what arrives to `sink` with the sound at
// `wav_path`, one line per code on standard output, until SIGTERM, SIGINT or SIGHUP.
int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug);
