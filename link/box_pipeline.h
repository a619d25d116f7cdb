// What a box makes of what arrives from the broker, whoever shows it: the payload read, the
// held time judged, each sender's codes kept apart, typed codes numbered, strikes played out,
// copies shown once, the boxes present kept, bad messages counted. The headless box and the box
// at a terminal only render its events and hand its strikes to their sink, each on its line's
// bell. Plain data and functions: the time comes with each message or is handed in, so tests run
// on virtual time.
// Also here: the state of the link as its events, read from values the caller takes from the
// broker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bells/strike.h"
#include "block/regulations.h"
#include "link/broker.h"
#include "link/line.h"
#include "link/payload.h"
#include "link/playout.h"
#include "link/presence.h"

// One thing worth showing that a message brought.
struct BoxEvent {
    enum class Kind {
        code,        // a code heard, once however often it arrives
        presence,    // a box came or left
        dropped,     // a message not rung: a bad payload, or one held unread too long
        receipt,     // a box said what became of a code this one sent
        instrument,  // a block instrument of one of this box's lines moved
    };
    Kind kind = Kind::code;
    std::string topic;  // the topic it came on
    // A code: its sender's box, or "(a message)" for one typed as text; the groups as the sender
    // read them (none when it could not), its strikes, our own name for it ("" for none), and
    // the line a box shows for it ("3 1 1 /4 Class 4", "5 strikes, unread").
    std::string from;
    std::vector<int> groups;
    std::size_t strikes = 0;
    std::string name;
    std::string heard;
    // A presence: the box, and whether it is there now; not there and `unknown` when it has not
    // said so within its interval and the margin (it may still be there, behind a cut).
    std::string box;
    bool present = false;
    bool unknown = false;
    // Dropped: a bad payload (with the reader's reason and the bad messages so far), or not.
    bool bad = false;
    const char* why = "";
    std::uint64_t bad_so_far = 0;
    // A receipt: from `box`, for code `receipt.code_seq` of this box's run `run`.
    std::uint32_t run = 0;
    LinkReceipt receipt;
    // An instrument (on the line to `box`): "commutator" or "repeater", and what it shows now
    // ("Line clear", "unknown"); who turned a commutator from outside ("" for this box,
    // "outside" for a message that names no one).
    std::string instrument;
    std::string shows;
    Needle needle;  // what `shows` says
    std::string turned_by;
    // What the block regulations note of it, at either end (also for a code heard).
    std::vector<BlockNote> notes;
};

// A message a box sends of its own accord: a receipt to a code's sender.
struct BoxPublish {
    std::string topic;
    std::string payload;
    bool retain = false;  // a commutator's state: kept for a box that comes later
};

// A code whose sender asked for a receipt, not yet rung or dropped.
struct BoxOwedReceipt {
    std::string sender;  // its sender's box and run, as the playout knows it
    std::uint32_t run = 0;
    std::uint32_t code_seq = 0;
    std::string topic;  // where the receipt goes
};

// The bells of a box's lines, 1 to box_line_bells (bell 0 is a plain ring's): the n-th line rings
// on bell 1 + n % box_line_bells, the box's own /TO: boxes first, then the others in the order
// first heard, so a line keeps its bell for as long as the box runs.
constexpr int box_line_bells = 4;
static_assert(box_line_bells < strike_bells, "every line bell is a bell of the sink");

// A strike for the sink, on its line's bell.
struct BoxStrike : PlayoutStrike {
    std::string line;  // the far box of its line, "" for codes typed as text
    int bell = 1;
};

struct BoxPipeline {
    std::string own_box, layout, bell_topic, receipt_topic;
    std::vector<std::string> line_boxes;  // the far boxes of this box's lines
    Playout playout;
    std::uint64_t bad = 0;
    std::vector<std::pair<std::string, std::uint64_t>> bad_reasons;  // first seen first
    // The boxes present but this one, those no longer heard from, and how many of either are on
    // none of its lines.
    std::set<std::string> present;
    std::set<std::string> unknown;
    std::size_t others_present = 0;
    PresenceBook presence_book;  // when each was last heard, and its interval
    std::uint32_t typed_seq = 0;
    std::deque<std::string> reported;  // codes already heard, by sender and number
    std::vector<BoxOwedReceipt> owed;
    // The block instruments and the regulations of each line, as line_boxes orders them.
    std::vector<BlockLine> block;
    std::vector<BoxEvent> block_due;  // notes fallen due, not yet handed out
    std::vector<BoxPublish> outbox;   // receipts to send, oldest first
    // The lines heard that are none of its own, each with its place in the order of bells,
    // first heard first; and the places given so far.
    std::deque<std::pair<std::string, std::size_t>> heard_lines;
    std::size_t lines_placed = 0;
};

// A fresh pipeline for box `own_box` of `layout`, with lines to `line_boxes`, each code's
// strikes due `playout_us` after its anchor.
void box_pipeline_init(BoxPipeline* pipeline, const std::string& own_box, const std::string& layout,
                       const std::vector<std::string>& line_boxes, std::int64_t playout_us);

// Takes one message; true, with `event`, when it brought something to show or a reason it was
// dropped. Anything for another box, or a box speaking for another, is passed over.
bool box_pipeline_take(BoxPipeline* pipeline, const BrokerMessage& message, BoxEvent* event);

// The strikes to hand to the sink at `now_us`, each with its line and bell, and when to wake for
// the next (INT64_MAX: none): for a strike, or for a box present to be given up as unknown.
std::vector<BoxStrike> box_pipeline_strikes(BoxPipeline* pipeline, std::int64_t now_us);

// The bell of `line` (a far box, "" for codes typed as text), placed in the order now if it has
// none yet.
int box_pipeline_bell(BoxPipeline* pipeline, const std::string& line);

// The boxes present that have not been heard from in time by `now_us`: a presence event for
// each, once, unknown from then until they are heard again.
std::vector<BoxEvent> box_pipeline_lapsed(BoxPipeline* pipeline, std::int64_t now_us);
std::int64_t box_pipeline_wake_us(const BoxPipeline& pipeline);

// The block instruments' topics a box subscribes: the far boxes' commutators for its lines
// (retained: as they stand), and the set topics of its own (only as they come).
std::string box_pipeline_repeater_topics(const BoxPipeline& pipeline);
std::string box_pipeline_set_topics(const BoxPipeline& pipeline);

// This box turns its commutator on the line to `far` at `now_us`: the instrument event, with
// what the regulations note; false when `far` is none of its lines or it did not move. Its new
// state goes out retained.
bool box_pipeline_turn(BoxPipeline* pipeline, const std::string& far, BlockState to,
                       std::int64_t now_us, BoxEvent* event);
// A code this box sent to `far` ("3 1 1"; "" for one it could not read): what the regulations
// note of it.
std::vector<BlockNote> box_pipeline_code_sent(BoxPipeline* pipeline, const std::string& far,
                                              const std::string& code, std::int64_t now_us);
// Every commutator's state, retained, for a box (re)connected: the far boxes see the line as it
// stands.
void box_pipeline_publish_instruments(BoxPipeline* pipeline);
// Notes fallen due by `now_us` on their own (a code left unrepeated, a commutator left at Line
// clear): an event each, with its line.
std::vector<BoxEvent> box_pipeline_block_due(BoxPipeline* pipeline, std::int64_t now_us);

// The receipts to send now, oldest first, each handed out once. A code that asked for one is
// said heard as it is taken, then rung (with how many of its strikes rang) once its last strike
// is due, or dropped with why.
std::vector<BoxPublish> box_pipeline_outbox(BoxPipeline* pipeline);

// Whether `box` is at the far end of one of the box's lines.
bool box_pipeline_on_a_line(const BoxPipeline& pipeline, const std::string& box);

// What the state of the link comes to, said once each: the broker not up yet, connected at
// last, the link lost, restored. `text` is the line both boxes show; `up` says it is good news.
struct LinkEvent {
    enum class Kind { waiting, connected, lost, restored };
    Kind kind = Kind::waiting;
    std::string text;
    bool up = false;
};

struct LinkWatch {
    std::string where;     // the broker's host:port
    bool waiting = false;  // said to be waited for, not yet said to be there
    bool down = false;     // waited for or lost, not yet said to be back
};

// The broker not connected yet (`state` connecting): said once, with `reason`, the broker's.
bool link_watch_waiting(LinkWatch* watch, BrokerState state, const std::string& reason,
                        LinkEvent* event);
// After a wait on the broker: `lost` once for each loss of the connection, and then, once it is
// `state` connected again, that it is there.
std::vector<LinkEvent> link_watch_step(LinkWatch* watch, BrokerState state, bool lost);
