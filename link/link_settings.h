// The link switches and what the linked modes share: the broker's address and credentials from
// the switches and the environment, a box's own broker settings, the link's state as events.
// Portable: the broker is reached through its seam (link/broker.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bells/switches.h"
#include "link/box_pipeline.h"
#include "link/broker.h"

// The sounds of a box's lines.
struct LineSounds {
    // A line's own recording, by its far box, as /BELL: names them: the file as given, until the
    // driver puts the path it found in its place. A box named again takes the last.
    std::vector<std::pair<std::string, std::string>> own;
    // The program's line bells the driver found: line bell n's path at [n - 1]. A bell without
    // one (none found, or a sound switch chose one sound for the box) rings the ring's own.
    std::vector<std::string> bells;
};

// The sound `strike` rings: its line's own recording, else its line bell's, else `ring_path`.
const char* line_sound(const LineSounds& sounds, const BoxStrike& strike, const char* ring_path);
// Every sound a box may ring, each once, `ring_path` first: what the sink makes ready.
std::vector<std::string> line_sounds_all(const LineSounds& sounds, const char* ring_path);

// What the link switches said.
struct LinkSettings {
    std::vector<std::string> to;  // /TO: boxes
    std::string box;              // /BOX:, "" when not given
    std::string broker;           // /BROKER:, "" when not given
    std::string layout = "default";
    int playout_ms = 150;
    LineSounds sounds;       // /BELL:, and the line bells found
    std::string line_file;   // /LINE:, "" when not given
    bool signalman = false;  // /SIGNALMAN
    std::string error;       // the first bad value, as an error line
};

// True when a link switch was given: the run is a linked mode.
bool link_wanted(const LinkSettings& link);

// Takes the value after a link switch's colon.
void link_apply_switch(SwitchAction action, const char* value, LinkSettings* link);

// Reads a broker address: host, host:port, mqtt://host[:port] or mqtts://host[:port] (1883 and
// 8883 unless given). False, with the reason, for anything else.
bool parse_broker_address(const std::string& text, BrokerSettings* settings, std::string* error);

// How long a linked mode waits for the broker to connect (and a send, then, to acknowledge).
constexpr std::int64_t link_connect_limit_us = 5000000;

// An Error: line for `text` on standard error; returns 2.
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
