// The box at a terminal. What arrives is read through the one payload reader: only checked box
// names, our own digits and the names of our own code table reach the screen.
#include "box/box_screen.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "bells/code.h"
#include "bells/code_table.h"
#include "bells/strike.h"
#include "console/console.h"
#include "learn/instrument_face.h"
#include "learn/learn_screen.h"
#include "link/box_pipeline.h"
#include "link/broker_line.h"
#include "link/headless_box.h"
#include "link/payload.h"
#include "link/presence.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/stop_signals.h"

namespace {

const char* const title_start = " PEALWIRE box ";
// Lines kept for a redraw: more than a screen holds.
const std::size_t shown_limit = 200;
// Past this many characters of names a Present line counts the other boxes instead of naming
// them, so it stays a few rows, in sight with the boxes of this one's lines, always named.
const std::size_t present_named_chars = 400;
// The box drawn again after a stop and continue.
BoxScreen* resumed_screen = nullptr;

// Rows a line of `length` characters takes, with the cursor after it.
int rows_of(std::size_t length) {
    const std::size_t width = static_cast<std::size_t>(std::max<int>(1, window_width()));
    return static_cast<int>(length / width) + 1;
}

std::string clock_text() {
    const std::string full = link_local_time();
    return full.size() > 11 ? full.substr(11) : full;
}

}  // namespace

BoxScreen::BoxScreen(std::string own_box, std::string layout, std::vector<Line*> lines, Sink& sink,
                     const char* wav_path, std::int64_t playout_us, LineSounds sounds,
                     std::uint32_t run)
    : own_box_(std::move(own_box)),
      lines_(std::move(lines)),
      sink_(&sink),
      wav_path_(wav_path),
      sounds_(std::move(sounds)),
      playout_us_(playout_us) {
    receipts_.run = run;
    if (lines_.size() > static_cast<std::size_t>(box_max_keys)) lines_.resize(box_max_keys);
    std::vector<std::string> far_boxes;
    for (const Line* line : lines_) far_boxes.push_back(line->far_box());
    box_pipeline_init(&pipeline_, own_box_, layout, far_boxes, playout_us);
}

void BoxScreen::draw_head() {
    draw_keys();
    show_present();
}

int BoxScreen::draw_keys() {
    std::string text;
    if (lines_.empty()) {
        text = "No /TO: box: this box shows and rings what arrives. Esc leaves.\n";
    } else {
        // The rows stop short of the last column, which would move the cursor on: the keys'
        // list is broken between its boxes.
        const int columns = std::max(79, window_width() - 1);
        std::string row = "Tapper keys:";
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string item =
                std::string(" ") + static_cast<char>('1' + i) + " to " + lines_[i]->far_box();
            const bool last = i + 1 == lines_.size();
            if (row.size() + item.size() + (last ? 0 : 1) > static_cast<std::size_t>(columns)) {
                text += row + "\n";
                row = " ";
            }
            row += item + (last ? "" : ",");
        }
        text += row + "\nA pause of two seconds ends a code; another box's key too. Esc leaves.\n";
        text += lines_.size() == 1 ? "Q W E turn your instrument to"
                                   : "Q W E, I O P turn your instruments to";
        text += " Line clear, Line blocked, Train on line.\n";
        if (lines_.size() > 2) text += "Tab moves I O P on to the next line.\n";
        // Each line's instruments as the shift draws them, in the order of the tapper keys, the
        // far boxes' names as wide as the longest while the rows fit the screen.
        const int room = columns - instrument_row_fixed;
        int width = 7;
        for (const Line* line : lines_) width = std::max<int>(width, line->far_box().size());
        width = std::min(width, room);
        for (std::size_t i = 0; i < lines_.size() && i < pipeline_.block.size(); ++i) {
            const LineInstruments& in = pipeline_.block[i].instruments;
            std::string label = in.far_box;
            if (static_cast<int>(label.size()) > width) {
                label.resize(static_cast<std::size_t>(width - 1));
                label += '~';
            }
            const int keys = i == 0 ? 0 : i == chosen_ ? 1 : -1;
            text += instrument_row(label, width,
                                   keys < 0 ? "" : std::string(instrument_turn_keys[keys], 3), in) +
                    "\n";
        }
    }
    stdout_printf("%s", text.c_str());
    int rows = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        rows += rows_of(end - start);
        start = end + 1;
    }
    return rows;
}

void BoxScreen::put(const std::string& text, std::uint16_t attr) {
    if (attr == 0) {
        stdout_printf("%s", text.c_str());
    } else {
        learn::print_in(attr, text);
    }
    for (std::size_t start = 0; start < text.size();) {
        if (!open_) {
            shown_.emplace_back();
            if (shown_.size() > shown_limit) shown_.pop_front();
            open_ = true;
        }
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        std::vector<Shown>& line = shown_.back();
        if (stop > start && !line.empty() && line.back().attr == attr) {
            line.back().text.append(text, start, stop - start);
        } else if (stop > start) {
            line.push_back(Shown{attr, text.substr(start, stop - start)});
        }
        if (end == std::string::npos) break;
        open_ = false;
        start = end + 1;
    }
}

void BoxScreen::redraw() {
    learn::redraw((title_start + own_box_).c_str());
    // Below the title bar and the keys, and a row for the cursor after a finished line.
    int room = window_height() - 1 - draw_keys() - (open_ ? 0 : 1);
    std::size_t first = shown_.size();
    while (first > 0) {
        std::size_t length = 0;
        for (const Shown& part : shown_[first - 1]) length += part.text.size();
        room -= rows_of(length);
        if (room < 0) break;
        --first;
    }
    for (std::size_t i = first; i < shown_.size(); ++i) {
        for (const Shown& part : shown_[i]) {
            if (part.attr == 0) {
                stdout_printf("%s", part.text.c_str());
            } else {
                learn::print_in(part.attr, part.text);
            }
        }
        if (i + 1 < shown_.size() || !open_) stdout_printf("\n");
    }
    stdout_flush();
}

void BoxScreen::break_tap_line() {
    if (tap_line_open_) put("\n");
    tap_line_open_ = false;
}

void BoxScreen::show_present() {
    break_tap_line();
    // The boxes of this one's lines always by name, others while the line has room.
    const auto list = [&](const std::set<std::string>& boxes) {
        std::string names;
        std::size_t unnamed = 0;
        for (const std::string& box : boxes) {
            if (!box_pipeline_on_a_line(pipeline_, box) &&
                (unnamed > 0 || names.size() + box.size() > present_named_chars)) {
                ++unnamed;
                continue;
            }
            names += names.empty() ? "" : ", ";
            names += box;
        }
        if (unnamed > 0) names += " and " + std::to_string(unnamed) + " more";
        return names;
    };
    const std::string present = list(pipeline_.present);
    std::string line = clock_text() + " Present: " + (present.empty() ? "none" : present);
    // Not heard from in time: neither there nor gone, as far as anyone here can tell.
    if (!pipeline_.unknown.empty()) line += "; unknown: " + list(pipeline_.unknown);
    put(line + "\n");
    stdout_flush();
}

bool BoxScreen::key(const TimedKey& key) {
    if (learn::ends(key.code)) return false;
    if (key.code == box_choose_key) {
        if (lines_.size() > 2 && !key.repeat) {
            chosen_ = chosen_ + 1 < lines_.size() ? chosen_ + 1 : 1;
            redraw();
        }
        return true;
    }
    const int pressed = key.code >= 'a' && key.code <= 'z' ? key.code - 'a' + 'A' : key.code;
    for (int row = 0; row < instrument_turn_rows; ++row) {
        const std::size_t line = row == 0 ? 0 : chosen_;
        for (int at = 0; at < 3; ++at) {
            if (pressed != instrument_turn_keys[row][at]) continue;
            if (line >= lines_.size() || key.repeat) return true;
            BoxEvent event;
            if (box_pipeline_turn(&pipeline_, lines_[line]->far_box(), instrument_key_state(at),
                                  key.at_us, &event))
                show_block(event);
            return true;
        }
    }
    const int line = key.code - '1';
    if (line < 0 || line >= static_cast<int>(lines_.size()) || key.repeat) return true;
    // Another box's key ends the code being tapped to the one before.
    if (tap_line_ >= 0 && tap_line_ != line) end_code();
    if (tap_line_ < 0) {
        tap_line_ = line;
        ++code_seq_;
        first_us_ = key.at_us;
        presses_.clear();
        tapped_while_down_ = false;
        break_tap_line();
        put(clock_text() + " to " + lines_[line]->far_box() + ": ");
        tap_line_open_ = true;
    }
    if (presses_.size() >= static_cast<std::size_t>(code_max_strikes)) return true;
    last_us_ = key.at_us;
    LineTap tap{code_seq_, static_cast<std::uint32_t>(presses_.size()), key.at_us - first_us_};
    presses_.push_back({key.at_us, false});
    // Taps that could not go would arrive, if ever, as a code out of its time.
    if (!link_up_) tapped_while_down_ = true;
    if (!tapped_while_down_) lines_[line]->send_tap(tap);
    if (tap_line_open_) put("*");
    stdout_flush();
    return true;
}

void BoxScreen::end_code() {
    if (tap_line_ < 0) return;
    const TapDecoding heard = decode_taps(presses_, known_beat_ms_);
    if (heard.beat_ms > 0) known_beat_ms_ = heard.beat_ms;
    LineCode code{code_seq_, heard.groups, {}};
    for (const TapPress& press : presses_) code.offsets_us.push_back(press.at_us - first_us_);
    Line* line = lines_[static_cast<std::size_t>(tap_line_)];
    const bool sent = link_up_ && !tapped_while_down_;
    const std::string text = heard.groups.empty() ? "(unread)" : code_text(heard.groups);
    const std::string name = code_switch_text(code_text(heard.groups));
    const std::string shown = text + (name.empty() ? "" : " ") + name;
    if (sent) {
        line->send_code(code);
        const std::vector<BlockNote> notes =
            box_pipeline_code_sent(&pipeline_, line->far_box(), code_text(heard.groups), last_us_);
        register_add(&register_,
                     register_code(register_time_text(std::time(nullptr)), line->far_box(),
                                   RegisterWay::sent, code_text(heard.groups), notes));
        pending_notes_ = notes;
        std::vector<ReceiptOutcome> given_up;
        receipt_book_sent(&receipts_, line->far_box(), code_seq_, code.offsets_us.size(),
                          code.offsets_us.back(), playout_us_, last_us_, &given_up);
        sent_text_.emplace_back(code_seq_, shown);
        for (const ReceiptOutcome& outcome : given_up) mark(outcome);
    }
    if (!tap_line_open_) put(clock_text() + " to " + line->far_box() + ":");
    put(" " + shown + (sent ? "" : " (not sent: the link is down)") + "\n");
    for (const BlockNote& note : pending_notes_)
        put(clock_text() + " note: " + note.text + "\n", learn::attr_wrong);
    pending_notes_.clear();
    stdout_flush();
    tap_line_open_ = false;
    tap_line_ = -1;
    presses_.clear();
}

void BoxScreen::arrived(const BrokerMessage& message) {
    BoxEvent event;
    if (!box_pipeline_take(&pipeline_, message, &event)) return;
    // A bad message is kept for the summary on leaving: a line now would write over the screen.
    if (event.kind == BoxEvent::Kind::presence) show_present();
    if (event.kind == BoxEvent::Kind::instrument ||
        (event.kind == BoxEvent::Kind::presence && !event.instrument.empty())) {
        show_block(event);
        return;
    }
    ReceiptOutcome outcome;
    if (event.kind == BoxEvent::Kind::receipt &&
        receipt_book_take(&receipts_, event.box, event.run, event.receipt, message.arrived_us,
                          &outcome)) {
        mark(outcome);
    }
    if (event.kind != BoxEvent::Kind::code) return;
    break_tap_line();
    put(clock_text() + " from " + event.from + ": " + event.heard, learn::attr_code);
    put("\n");
    stdout_flush();
    show_block(event, code_text(event.groups));
}

void BoxScreen::tick(std::int64_t now_us) {
    // Strikes on their way wake a resting device while they wait out the playout delay.
    if (playout_next_due_us(pipeline_.playout) != INT64_MAX) sink_->prepare(wav_path_);
    for (const BoxStrike& strike : box_pipeline_strikes(&pipeline_, now_us)) {
        sink_->strike(StrikeRequest{line_sound(sounds_, strike, wav_path_), strike.due_us,
                                    strike.nominal_us, strike.bell});
    }
    if (!box_pipeline_lapsed(&pipeline_, now_us).empty()) show_present();
    if (tap_line_ >= 0 && now_us >= last_us_ + box_end_pause_ms * 1000LL) end_code();
    for (const ReceiptOutcome& outcome : receipt_book_lapsed(&receipts_, now_us)) mark(outcome);
    for (const BoxEvent& event : box_pipeline_block_due(&pipeline_, now_us)) show_block(event);
}

void BoxScreen::show_block(const BoxEvent& event, const std::string& code) {
    link_book_event(event, code, &register_);
    if (!event.instrument.empty()) {
        break_tap_line();
        put(clock_text() + " " + link_instrument_text(event) + "\n");
    }
    for (const BlockNote& note : event.notes) {
        break_tap_line();
        put(clock_text() + " note: " + note.text + "\n", learn::attr_wrong);
    }
    // The instruments at the top show the line as it now stands.
    if (!event.instrument.empty()) redraw();
    stdout_flush();
}

void BoxScreen::mark(const ReceiptOutcome& outcome) {
    std::string shown;
    for (auto it = sent_text_.begin(); it != sent_text_.end(); ++it) {
        if (it->first != outcome.code_seq) continue;
        shown = it->second;
        sent_text_.erase(it);
        break;
    }
    break_tap_line();
    const bool rung = outcome.kind == ReceiptOutcome::Kind::rung;
    put(clock_text() + " " + receipt_mark_text(outcome) + ": " + shown,
        rung ? learn::attr_right : learn::attr_wrong);
    put("\n");
    stdout_flush();
}

void BoxScreen::link_note(const std::string& text, bool up) {
    break_tap_line();
    put(clock_text() + " " + text, up ? learn::attr_right : learn::attr_wrong);
    put("\n");
    stdout_flush();
}

std::int64_t BoxScreen::next_deadline_us() const {
    std::int64_t next = box_pipeline_wake_us(pipeline_);
    if (tap_line_ >= 0) next = std::min<std::int64_t>(next, last_us_ + box_end_pause_ms * 1000LL);
    return std::min(next, receipt_book_wake_us(receipts_));
}

int run_box_screen(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug) {
    BrokerSettings settings;
    std::uint32_t run = 0;
    std::string error;
    if (!link_box_settings(link, debug, &settings, &run, &error)) return link_fail(error);
    // Every box's retained status: who of the layout is there; and what became of its codes.
    settings.subscriptions.push_back(box_status_topic(link.layout, "+"));
    settings.live_subscriptions.push_back(box_receipt_topic(link.layout, link.box));
    // A box of a line may be one the program works: taken over from it, and given back.
    const bool of_a_line = !link.line_file.empty();
    if (of_a_line) settings.live_subscriptions.push_back(box_worker_topic(link.layout, link.box));
    sink.set_debug(debug);
    for (const std::string& sound : line_sounds_all(link.sounds, wav_path)) {
        sink.prepare(sound.c_str());
    }
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    const std::string title = std::string(title_start) + link.box;
    if (!learn::begin("/BOX", title.c_str())) {
        broker_close(broker);
        return 2;
    }
    keyboard_take_ctrl_c();
    stop_signals_box_begin();
    std::vector<BrokerLine> broker_lines;
    broker_lines.reserve(link.to.size());
    for (const std::string& to : link.to)
        broker_lines.emplace_back(broker, link.layout, link.box, to, run);
    std::vector<Line*> lines;
    for (BrokerLine& line : broker_lines) lines.push_back(&line);
    BoxScreen screen(link.box, link.layout, lines, sink, wav_path,
                     static_cast<std::int64_t>(link.playout_ms) * 1000, link.sounds, run);
    if (!link.to.empty()) {
        screen.keep_register(
            register_open(register_state_folder(), register_file_name(link.layout, link.box)));
    }
    // Its commutators stand at the broker as the box has them, said again with its presence.
    std::int64_t instruments_due_us = INT64_MIN;
    screen.draw_head();
    resumed_screen = &screen;
    keyboard_on_resume([] { resumed_screen->redraw(); });
    bool going = true;
    std::uint64_t unread = 0;
    LinkWatch watch;
    watch.where = settings.host + ":" + std::to_string(settings.port);
    // A broker not up yet is waited for, as the headless box waits.
    LinkEvent waiting;
    if (!broker_reason(broker).empty() &&
        link_watch_waiting(&watch, broker_state(broker), broker_reason(broker), &waiting)) {
        screen.link_note(waiting.text, waiting.up);
    }
    if (of_a_line && link_wait_connected(broker, clock_now_us() + link_connect_limit_us)) {
        // Nothing is sent as the box before the signalman has stepped back.
        WorkerMessage word;
        std::vector<BrokerMessage> early;
        if (handover_take(broker, link.layout, link.box, handover_wait_us, &word, &early)) {
            screen.stand(word);
            for (const std::string& line : handover_taken_lines(link.box, word))
                screen.link_note(line, true);
        }
        for (const BrokerMessage& message : early) screen.arrived(message);
    }
    screen.link_up(broker_state(broker) == BrokerState::connected);
    while (going && !stop_signals_box_stopped() && broker_state(broker) != BrokerState::refused) {
        // Keys already read into the keyboard's queue wake nothing: take them first.
        TimedKey key{};
        int got = 0;
        while (going && (got = read_timed_key(clock_now_us(), &key)) > 0) going = screen.key(key);
        if (got < 0) going = false;
        if (!going) break;
        // What the keys and the last wake gave to send goes before the wait, not after it.
        const bool up = broker_state(broker) == BrokerState::connected;
        if (up && clock_now_us() >= instruments_due_us) {
            screen.publish_instruments();
            instruments_due_us = clock_now_us() + std::int64_t{presence_every_s} * 1000000;
        }
        link_publish(broker, screen.take_receipts());
        screen.link_up(up);
        const std::int64_t next = screen.next_deadline_us();
        std::vector<std::intptr_t> keys;
        const std::int64_t until =
            keyboard_wait_beside(next == INT64_MAX ? clock_now_us() + 1000000 : next, &keys);
        broker_wait(broker, until, keys);
        for (const LinkEvent& event : link_watch_poll(&watch, broker)) {
            screen.link_note(event.text, event.up);
            if (event.up) instruments_due_us = INT64_MIN;
        }
        for (const BrokerMessage& message : broker_take(broker, &unread)) screen.arrived(message);
        screen.tick(clock_now_us());
        screen.link_up(broker_state(broker) == BrokerState::connected);
    }
    screen.end_code();
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_refusal(broker);
    stdout_printf("\n");
    keyboard_on_resume(nullptr);
    resumed_screen = nullptr;
    learn::end(sink);
    // Once the terminal is itself again.
    if (debug) {
        link_print_summary(screen.playout().counts, screen.bad_count(), unread,
                           screen.bad_reasons());
        if (!link.to.empty()) {
            for (const std::string& line : register_summary_lines(screen.train_register().summary))
                print_err("DEBUG: register: %s\n", line.c_str());
        }
    }
    if (of_a_line && !refused) handover_give_back(broker, link.layout, link.box);
    broker_close(broker);
    if (refused) return link_fail(why);
    return 0;
}
