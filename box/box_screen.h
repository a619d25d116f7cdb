// The box at a terminal: the other boxes of the layout as they come and go, every code that
// arrives (shown, and rung at its sender's rhythm), and a tapper key for each box this one has
// a bell to, whose taps go to that box live. The screen's logic is fed events (keys, messages,
// the time) so it runs on virtual time in tests; run_box_screen is its loop over the broker.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "bells/sink.h"
#include "block/train_register.h"
#include "console/key_times.h"
#include "learn/tap_decoder.h"
#include "link/box_pipeline.h"
#include "link/broker.h"
#include "link/handover.h"
#include "link/line.h"
#include "link/link_settings.h"
#include "link/playout.h"
#include "link/receipt_book.h"

// A pause this long after the last tap ends a code, as in the tapper.
constexpr int box_end_pause_ms = 2000;
// The tapper keys: '1' for the first /TO: box, up to '9'. The commutators turn on the shift's
// keys (instrument_turn_keys), a state a key: Q W E the first line's, I O P the second's; with
// more lines, Tab moves I O P on to the next, round from the last to the second.
constexpr int box_max_keys = 9;
constexpr int box_choose_key = '\t';

class BoxScreen {
  public:
    // Box `own_box` of `layout`, with a tapper key for each of `lines` (the first nine) and its
    // strikes rung to `sink`, `playout_us` after each code's anchor, each line on its own bell
    // with its sound of `sounds` (the one at `wav_path` where it has none). Its codes go out as
    // run `run`: receipts for another run are not for it.
    BoxScreen(std::string own_box, std::string layout, std::vector<Line*> lines, Sink& sink,
              const char* wav_path, std::int64_t playout_us, LineSounds sounds = {},
              std::uint32_t run = 0);

    // Draws the keys and the boxes present, below the title bar.
    void draw_head();
    // Draws the whole screen again as it stood: the title bar, the keys and the latest of what
    // was shown since (as much as fits), the code being tapped last. For a stop and continue,
    // after which the shell's text stands on the screen.
    void redraw();
    // A key pressed: a tapper key taps, a turning key turns its line's commutator; false when
    // the key ends the box.
    bool key(const TimedKey& key);
    // A message from the broker: a code or a tap for this box, or a box's presence. Anything bad
    // is counted and dropped.
    void arrived(const BrokerMessage& message);
    // Rings the strikes due by `now_us` and ends a tapped code whose pause has come.
    void tick(std::int64_t now_us);
    // Shows the state of the link: a line saying why it is not up (`text`), or that it is.
    void link_note(const std::string& text, bool up);
    // Whether the link is up now: taps and codes made while it is not are not sent, and say so.
    void link_up(bool up) { link_up_ = up; }
    // What to publish: receipts for codes that arrived, and the commutators' states, each
    // handed out once.
    std::vector<BoxPublish> take_receipts() { return box_pipeline_outbox(&pipeline_); }
    // Every commutator's state again, for a box (re)connected.
    void publish_instruments() { box_pipeline_publish_instruments(&pipeline_); }
    // The train register the box books its codes and instruments in (by default none).
    void keep_register(TrainRegister book) { register_ = std::move(book); }
    const TrainRegister& train_register() const { return register_; }
    // When tick next has work: a strike due or a tapped code's end; INT64_MAX for none.
    std::int64_t next_deadline_us() const;
    // Sends the code being tapped, if any, as a whole.
    void end_code();
    std::uint64_t bad_count() const { return pipeline_.bad; }
    // How many bad messages were dropped for each reason, first seen first.
    const std::vector<std::pair<std::string, std::uint64_t>>& bad_reasons() const {
        return pipeline_.bad_reasons;
    }
    const Playout& playout() const { return pipeline_.playout; }
    // The commutators as the signalman that stepped back left them.
    void stand(const WorkerMessage& word) { handover_stand(&pipeline_, word); }

  private:
    // Part of a line shown, in one attribute (0: the normal one).
    struct Shown {
        std::uint16_t attr;
        std::string text;
    };
    // Draws the keys; returns the rows they took.
    int draw_keys();
    // Writes `text` and keeps it for a redraw.
    void put(const std::string& text, std::uint16_t attr = 0);
    void show_present();
    void break_tap_line();
    // Marks a code this box sent with what became of it at the far box.
    void mark(const ReceiptOutcome& outcome);
    // Shows an instrument's move and the regulations' notes, and books them.
    void show_block(const BoxEvent& event, const std::string& code = "");

    std::string own_box_;
    std::vector<Line*> lines_;
    Sink* sink_;
    const char* wav_path_;
    LineSounds sounds_;
    BoxPipeline pipeline_;
    // What was shown below the keys, a line each; the last one unfinished while `open_`.
    std::deque<std::vector<Shown>> shown_;
    bool open_ = false;
    // The code being tapped: its line, number, first and last tap and every press.
    int tap_line_ = -1;
    std::uint32_t code_seq_ = 0;
    std::int64_t first_us_ = 0, last_us_ = 0;
    std::vector<TapPress> presses_;
    bool tap_line_open_ = false;
    int known_beat_ms_ = 0;
    bool link_up_ = true;
    bool tapped_while_down_ = false;
    std::int64_t playout_us_;
    // The codes sent, waiting for the far box's word, and how each was shown.
    ReceiptBook receipts_;
    std::deque<std::pair<std::uint32_t, std::string>> sent_text_;
    TrainRegister register_;
    std::vector<BlockNote> pending_notes_;  // of the code being shown as sent
    std::size_t chosen_ = 1;                // the line that I O P turn
};

// The box named by /BOX: at a terminal, its strikes rung to `sink`, until Esc, Ctrl-C, SIGTERM
// or SIGHUP: 0, or 2 with an Error: line when the broker cannot be had.
int run_box_screen(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug);
