// A line of boxes on real mosquitto brokers on 127.0.0.1: most worked by the program
// (/SIGNALMAN), one in ten played by the benchmark itself as that box, over its own MQTT
// connection, with the same signalman of block/ on its own wire code. A headless box a person
// works takes no codes from outside (its codes come from a terminal's keys), so a scripted box is
// the benchmark's client: it speaks the payloads as any other software would, keeps its own
// record of every code at its end, and leaves the program's boxes to find nothing amiss. The
// first box offers a timetable; once every train is off the line: how many reached the end, the
// regulations' notes at the program's boxes, each line's codes at both ends (the registers, and
// the scripted box's record), the CPU of the idle boxes over a quiet window, each box's own peak
// memory, and each train's time on the line against the sum of the running times. On one broker,
// then on two bridged brokers with half the line on each.
// Usage: line_bench PATH_TO_PEALWIRE [BOXES [TRAINS [QUIET_SECONDS [one|two]]]]
#include <mosquitto.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bells/code.h"
#include "bells/tempo.h"
#include "block/line_file.h"
#include "block/signalman.h"
#include "link/instrument_payload.h"
#include "link/payload.h"
#include "link/presence.h"
#include "tests/support/broker_process.h"
#include "tests/support/ring_capture.h"

namespace {

using Broker = ring::BrokerProcess;
using ring::now_ns;

const std::string layout = "default";
// Each section's running time: short, so the codes set the pace.
const int section_s = 2;
// The timetable: the first train a second after the first box starts, the rest this far apart
// (they wait at the first box while the line is full).
const int train_every_s = 5;
const char* const train_codes[] = {"3 1 1", "4", "2 2 1"};

std::string load_average() {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    return text;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double seconds_since(long long from_ns) {
    return static_cast<double>(now_ns() - from_ns) / 1e9;
}

// A message as a client took it.
struct Heard {
    std::string topic, payload;
    long long at_ns;
};

// An MQTT client of the benchmark's own (libmosquitto's thread does its network work); what
// arrives waits in a list for take().
class Client {
  public:
    Client(int port, const std::string& id, const std::string& will_topic = "",
           const std::string& will = "") {
        client_ = mosquitto_new(id.empty() ? nullptr : id.c_str(), true, this);
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
        if (!will_topic.empty()) {
            mosquitto_will_set(client_, will_topic.c_str(), static_cast<int>(will.size()),
                               will.data(), 1, true);
        }
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
            if (rc == 0) static_cast<Client*>(self)->connected_ = true;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                Client* me = static_cast<Client*>(self);
                std::lock_guard<std::mutex> lock(me->mutex_);
                me->inbox_.push_back({std::string(message->topic),
                                      std::string(static_cast<const char*>(message->payload),
                                                  static_cast<size_t>(message->payloadlen)),
                                      now_ns()});
            });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~Client() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected(int limit_ms) {
        for (int i = 0; i < limit_ms / 10 && !connected_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return connected_;
    }
    void subscribe(const std::string& topic) {
        mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
    void publish(const std::string& topic, const std::string& payload, bool retain) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain);
    }
    std::vector<Heard> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Heard> taken;
        taken.swap(inbox_);
        return taken;
    }

  private:
    mosquitto* client_;
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::vector<Heard> inbox_;
};

// One line's codes at one end, as they went.
struct Talk {
    std::vector<std::string> sent, received;
};

// A box the benchmark plays: the signalman of block/, its codes, turns and presence on its own
// connection, and every code at its end recorded, a code heard twice (the same run and number)
// counted and not passed on.
struct ScriptedBox {
    std::string name;
    Signalman signalman;
    std::unique_ptr<Client> client;
    std::map<std::string, Talk> talk;  // by far box
    std::set<std::pair<std::string, unsigned long long>> seen;
    int doubled = 0;
    std::uint32_t run = 0;
    std::uint32_t code_seq = 0;
    long long start_ns = 0;
    long long presence_due_ns = 0;
};

void scripted_act(ScriptedBox* box, const SignalmanAction& action) {
    if (action.kind == SignalmanAction::Kind::turn) {
        box->client->publish(box_instrument_topic(layout, box->name, action.line),
                             format_instrument_payload(box->name, action.line, action.to), true);
        return;
    }
    LineCode code;
    code.code_seq = ++box->code_seq;
    code.groups = code_groups(action.code.c_str());
    code.offsets_us = code_offsets_us(code.groups, normal_tempo);
    box->client->publish(box_bell_topic(layout, action.line),
                         format_code_payload(box->name, box->run, code), false);
    box->talk[action.line].sent.push_back(action.code);
}

// One turn of a scripted box's loop, in the order the program's own worked box takes things.
void scripted_step(ScriptedBox* box) {
    const long long now_ms = (now_ns() - box->start_ns) / 1000000;
    if (now_ns() >= box->presence_due_ns) {
        box->client->publish(
            box_status_topic(layout, box->name),
            format_presence_payload(box->name, LinePresence::present, presence_every_s), true);
        box->presence_due_ns = now_ns() + presence_every_s * 1000000000LL;
    }
    for (const SignalmanAction& action : signalman_run(&box->signalman, now_ms))
        scripted_act(box, action);
    for (const Heard& heard : box->client->take()) {
        const std::string status_of = box_of_status_topic(layout, heard.topic);
        if (!status_of.empty()) {
            const Payload said = parse_payload(heard.payload.data(), heard.payload.size());
            if (said.kind != Payload::Kind::presence) continue;
            const FarPresence presence =
                said.presence == LinePresence::present ? FarPresence::present
                : said.presence == LinePresence::gone  ? FarPresence::gone
                                                       : FarPresence::unknown;
            signalman_presence(&box->signalman, status_of, presence, now_ms);
            continue;
        }
        const InstrumentMessage instrument = read_instrument_message(
            layout, heard.topic, heard.payload.data(), heard.payload.size());
        if (instrument.ok) {
            if (!instrument.set && instrument.far == box->name)
                signalman_repeater(&box->signalman, instrument.box, instrument.state, now_ms);
            continue;
        }
        const Payload said = parse_payload(heard.payload.data(), heard.payload.size());
        if (said.kind != Payload::Kind::code || said.from.empty()) continue;
        const auto key = std::make_pair(
            said.from, (static_cast<unsigned long long>(said.run) << 32) | said.code.code_seq);
        if (!box->seen.insert(key).second) {
            ++box->doubled;
            continue;
        }
        const std::string code = code_text(said.code.groups);
        box->talk[said.from].received.push_back(code);
        for (const SignalmanAction& action : signalman_run(&box->signalman, now_ms))
            scripted_act(box, action);
        signalman_heard(&box->signalman, said.from, code, now_ms);
    }
    for (const SignalmanAction& action : signalman_run(&box->signalman, now_ms))
        scripted_act(box, action);
}

// A register's codes by far box (instrument moves and notes left out), and its noted lines.
struct RegisterRead {
    std::map<std::string, Talk> talk;
    int noted = 0;
};

RegisterRead read_register(const std::string& path) {
    RegisterRead read;
    std::istringstream lines(file_text(path));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() < 6) continue;
        if (fields[5] != "-" || fields[2] == "note") ++read.noted;
        if (fields[3] == "commutator" || fields[3] == "repeater") continue;
        if (fields[2] == "sent") read.talk[fields[1]].sent.push_back(fields[3]);
        if (fields[2] == "received") read.talk[fields[1]].received.push_back(fields[3]);
    }
    return read;
}

// Ends the process: SIGTERM, then SIGKILL after `limit_ms`; its exit status, -1 for a signal.
int end_process(int pid, int limit_ms) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < limit_ms / 10; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The program's boxes of a run, each ended by its pid when the run goes, whatever happened.
struct WorkedBoxes {
    std::map<size_t, int> pids;  // by place on the line
    ~WorkedBoxes() {
        for (const auto& [place, pid] : pids) {
            if (pid > 0) end_process(pid, 2000);
        }
    }
};

struct Figures {
    int boxes = 0, trains = 0;
    int reached = 0;              // trains off the line at the last box
    int passed_all = 0;           // the program's boxes that said every train passed them
    int noted = 0;                // the regulations' notes at the program's boxes
    int scripted_noted = 0;       // at the scripted boxes
    int lines_ok = 0, lines = 0;  // lines whose codes match at both ends
    int lost = 0, doubled = 0;    // codes missing at the far end, or there once too often
    int failed_status = 0;        // boxes that did not end with 0
    long long idle_ticks_max = 0, idle_ticks_sum = 0;
    int idle_boxes = 0, quiet_s = 0;
    long peak_kb_max = 0;
    std::string peak_box;
    double peak_kb_mean = 0;
    double on_line_s_max = 0, on_line_s_min = -1, running_sum_s = 0;
    double wall_s = 0;
    std::string load;
    std::vector<std::string> note_texts;  // the first few, to say what they were
    std::vector<double> on_line_s;        // each train's, in order
};

std::string box_name(size_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "Box%03zu", i);
    return text;
}

// The scripted boxes' places: `count` spread along the line, never its first or last box (the
// first offers the timetable and the last takes the trains off, both the program's).
std::set<size_t> scripted_places(size_t boxes) {
    const size_t count = std::max<size_t>(1, boxes / 10);
    std::set<size_t> places;
    for (size_t k = 0; k < count; ++k) {
        const size_t at = (2 * k + 1) * boxes / (2 * count);
        places.insert(std::min(std::max<size_t>(at, 1), boxes - 2));
    }
    return places;
}

// Lines of a box's standard error that start with `prefix`.
int count_lines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    return n;
}

Figures line_run(const std::string& program, int boxes, int trains, int quiet_s, bool bridged) {
    Figures figures;
    figures.boxes = boxes;
    figures.trains = trains;
    figures.quiet_s = quiet_s;
    const long long run_start_ns = now_ns();
    ring::TempDir dir;
    const std::string state = dir.path() + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string line_path = dir.path() + "/bench.line";
    {
        std::ofstream out(line_path);
        for (int i = 0; i < boxes; ++i) {
            if (i > 0) out << "section " << section_s << "\n";
            out << "box " << box_name(static_cast<size_t>(i)) << "\n";
        }
        for (int t = 0; t < trains; ++t) {
            const int at_s = 1 + t * train_every_s;
            out << "train " << at_s / 60 << ":" << (at_s % 60 < 10 ? "0" : "") << at_s % 60 << " "
                << train_codes[t % 3] << "\n";
        }
    }
    LineFile line;
    std::string error;
    if (!read_line_file(line_path, &line, &error)) {
        std::printf("  the benchmark's own line file cannot be read: %s\n", error.c_str());
        return figures;
    }
    for (long long ms : line.run_ms) figures.running_sum_s += static_cast<double>(ms) / 1000.0;
    ring::TempDir near_dir, far_dir;
    std::unique_ptr<Broker> near_broker(new Broker(near_dir.path()));
    std::unique_ptr<Broker> far_broker;
    if (bridged) {
        far_broker.reset(new Broker(far_dir.path(),
                                    "allow_anonymous true\nconnection to_near\n"
                                    "address 127.0.0.1:" +
                                        std::to_string(near_broker->port()) +
                                        "\ntopic pealwire/# both 1\n"
                                        "restart_timeout 1\n"));
    }
    const size_t n = static_cast<size_t>(boxes);
    // Half the line on each broker when bridged.
    const auto port_of = [&](size_t i) {
        return bridged && i >= n / 2 ? far_broker->port() : near_broker->port();
    };
    const std::set<size_t> scripted = scripted_places(n);
    // Watchers, one on each broker: every box's presence, and the codes of the line's ends.
    std::vector<std::unique_ptr<Client>> watchers;
    watchers.emplace_back(new Client(near_broker->port(), ""));
    if (bridged) watchers.emplace_back(new Client(far_broker->port(), ""));
    for (auto& watcher : watchers) {
        if (!watcher->connected(5000)) {
            std::printf("  a watcher did not connect to its broker\n");
            return figures;
        }
        watcher->subscribe("pealwire/" + layout + "/box/+/status");
    }
    Client& entry_watcher = *watchers.front();
    Client& exit_watcher = *watchers.back();
    entry_watcher.subscribe(box_bell_topic(layout, line.boxes[1]));
    exit_watcher.subscribe(box_bell_topic(layout, line.boxes[n - 2]));
    std::vector<std::map<std::string, bool>> present(watchers.size());
    std::vector<long long> entered_ns, left_ns;
    std::set<std::string> entry_seen, exit_seen;
    const auto watch = [&] {
        for (size_t w = 0; w < watchers.size(); ++w) {
            for (const Heard& heard : watchers[w]->take()) {
                const Payload said = parse_payload(heard.payload.data(), heard.payload.size());
                const std::string of = box_of_status_topic(layout, heard.topic);
                if (!of.empty()) {
                    present[w][of] = said.kind == Payload::Kind::presence &&
                                     said.presence == LinePresence::present;
                    continue;
                }
                if (said.kind != Payload::Kind::code) continue;
                const std::string code = code_text(said.code.groups);
                const std::string key = said.from + " " + std::to_string(said.run) + " " +
                                        std::to_string(said.code.code_seq);
                if (w == 0 && heard.topic == box_bell_topic(layout, line.boxes[1]) &&
                    said.from == line.boxes[0] && code == "2" && entry_seen.insert(key).second)
                    entered_ns.push_back(heard.at_ns);
                if (w + 1 == watchers.size() &&
                    heard.topic == box_bell_topic(layout, line.boxes[n - 2]) &&
                    said.from == line.boxes[n - 1] && code == "2 1" && exit_seen.insert(key).second)
                    left_ns.push_back(heard.at_ns);
            }
        }
    };
    const auto all_present = [&] {
        for (const auto& seen : present) {
            size_t count = 0;
            for (const auto& [box, here] : seen) count += here ? 1 : 0;
            if (count < n - 1) return false;  // all but the first box, which starts last
        }
        return true;
    };
    // The scripted boxes first, then the program's from the last to the second; the first box,
    // which counts the timetable from its start, once every other box is there.
    std::vector<std::unique_ptr<ScriptedBox>> scripts;
    for (size_t i : scripted) {
        std::unique_ptr<ScriptedBox> box(new ScriptedBox);
        box->name = line.boxes[i];
        signalman_start(line, box->name, SignalmanTiming(), &box->signalman);
        box->client.reset(new Client(port_of(i), "bench-" + box->name,
                                     box_status_topic(layout, box->name),
                                     format_presence_payload(box->name, LinePresence::gone)));
        if (!box->client->connected(5000)) {
            std::printf("  the scripted box %s did not connect\n", box->name.c_str());
            return figures;
        }
        box->client->subscribe(box_bell_topic(layout, box->name));
        for (const std::string& far : signalman_lines(box->signalman)) {
            box->client->subscribe(box_status_topic(layout, far));
            box->client->subscribe(box_instrument_topic(layout, far, box->name));
        }
        box->run = static_cast<std::uint32_t>(now_ns() / 1000000 % 1000000000) + 1;
        box->start_ns = now_ns();
        scripts.push_back(std::move(box));
    }
    std::atomic<bool> scripts_stop{false};
    std::thread script_thread([&] {
        while (!scripts_stop) {
            for (auto& box : scripts) scripted_step(box.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    WorkedBoxes worked;
    const auto err_path = [&](size_t i) { return dir.path() + "/" + line.boxes[i] + ".err"; };
    const auto start_box = [&](size_t i) {
        worked.pids[i] =
            ring::spawn({program, "/BROKER:127.0.0.1:" + std::to_string(port_of(i)),
                         "/BOX:" + line.boxes[i], "/LINE:" + line_path, "/SIGNALMAN", "/DEBUG"},
                        err_path(i));
    };
    for (size_t i = n; i-- > 1;) {
        if (scripted.count(i) == 0) start_box(i);
    }
    const long long started_ns = now_ns();
    while (!all_present() && seconds_since(started_ns) < 60 + boxes * 0.5) {
        watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!all_present()) std::printf("  not every box was present within the bound\n");
    std::printf("  %zu boxes present in %.1f s (load average %s)\n", n - 1,
                seconds_since(started_ns), load_average().c_str());
    start_box(0);
    // Bounded: the first train's acceptance runs down the whole line, the rest follow a
    // section's codes apart.
    const double limit_s = 120 + boxes * 10.0 + trains * 60.0;
    const long long line_start_ns = now_ns();
    double reported_s = 0;
    while (static_cast<int>(left_ns.size()) < trains && seconds_since(line_start_ns) < limit_s) {
        watch();
        if (seconds_since(line_start_ns) - reported_s >= 60) {
            reported_s = seconds_since(line_start_ns);
            std::printf("  %.0f s: %zu trains entered the line, %zu left it (load average %s)\n",
                        reported_s, entered_ns.size(), left_ns.size(), load_average().c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    figures.reached = static_cast<int>(left_ns.size());
    // The last answers booked at their far ends: every line's codes as many at both ends, within
    // a bound.
    const auto reg_path = [&](size_t i) {
        return state + "/pealwire/register." + layout + "." + line.boxes[i] + ".tsv";
    };
    std::map<size_t, ScriptedBox*> script_at;
    for (auto& box : scripts) {
        script_at[static_cast<size_t>(line_box_index(line, box->name))] = box.get();
    }
    const auto talks = [&] {
        std::vector<std::map<std::string, Talk>> all(n);
        for (size_t i = 0; i < n; ++i) {
            if (script_at.count(i) == 0) all[i] = read_register(reg_path(i)).talk;
        }
        return all;
    };
    const auto balanced = [&](const std::vector<std::map<std::string, Talk>>& all) {
        for (size_t i = 0; i + 1 < n; ++i) {
            if (script_at.count(i) > 0 || script_at.count(i + 1) > 0) continue;
            const Talk& rear =
                all[i].count(line.boxes[i + 1]) ? all[i].at(line.boxes[i + 1]) : Talk();
            const Talk& advance =
                all[i + 1].count(line.boxes[i]) ? all[i + 1].at(line.boxes[i]) : Talk();
            if (rear.sent.size() != advance.received.size() ||
                advance.sent.size() != rear.received.size())
                return false;
        }
        return true;
    };
    const long long settle_ns = now_ns();
    while (seconds_since(settle_ns) < 30 && !balanced(talks()))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The quiet window: nothing more to do on the line but presence and the instruments' states.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::map<size_t, long long> ticks_before;
    for (const auto& [i, pid] : worked.pids) ticks_before[i] = ring::process_cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(quiet_s));
    figures.load = load_average();
    long peak_sum = 0;
    for (const auto& [i, pid] : worked.pids) {
        const long long after = ring::process_cpu_ticks(pid);
        if (after >= 0 && ticks_before[i] >= 0) {
            const long long used = after - ticks_before[i];
            figures.idle_ticks_max = std::max(figures.idle_ticks_max, used);
            figures.idle_ticks_sum += used;
            ++figures.idle_boxes;
        }
        const long kb = ring::process_peak_kb(pid);
        peak_sum += std::max(0L, kb);
        if (kb > figures.peak_kb_max) {
            figures.peak_kb_max = kb;
            figures.peak_box = line.boxes[i];
        }
    }
    if (!worked.pids.empty())
        figures.peak_kb_mean = static_cast<double>(peak_sum) / worked.pids.size();
    scripts_stop = true;
    script_thread.join();
    const std::vector<std::map<std::string, Talk>> registers = talks();
    std::vector<std::map<std::string, Talk>> ends = registers;
    for (const auto& [i, box] : script_at) ends[i] = box->talk;
    for (const auto& [i, pid] : worked.pids) {
        const int status = end_process(pid, 10000);
        if (status != 0) ++figures.failed_status;
    }
    worked.pids.clear();
    for (size_t i = 0; i < n; ++i) {
        if (script_at.count(i) > 0) continue;
        const std::string err = file_text(err_path(i));
        figures.noted += count_lines(err, "DEBUG: block: ");
        std::istringstream err_lines(err);
        for (std::string text; std::getline(err_lines, text);) {
            if (text.compare(0, 14, "DEBUG: block: ") == 0 && figures.note_texts.size() < 5)
                figures.note_texts.push_back(line.boxes[i] + ": " + text.substr(14));
        }
        figures.noted += read_register(reg_path(i)).noted;
        if (err.find("DEBUG: signalman: " + std::to_string(trains) + " trains passed " +
                     line.boxes[i] + "\n") != std::string::npos)
            ++figures.passed_all;
    }
    for (const auto& [i, box] : script_at) {
        figures.scripted_noted += static_cast<int>(box->signalman.notes.size());
        for (const BlockNote& note : box->signalman.notes) {
            if (figures.note_texts.size() < 5)
                figures.note_texts.push_back(box->name + " (scripted): " + note.text);
        }
        figures.doubled += box->doubled;
    }
    // Each line's codes, each way: what one end sent is what the other received, in order.
    for (size_t i = 0; i + 1 < n; ++i) {
        ++figures.lines;
        bool same = true;
        for (const auto& [from, to] : {std::pair{i, i + 1}, std::pair{i + 1, i}}) {
            const auto sent_it = ends[from].find(line.boxes[to]);
            const auto got_it = ends[to].find(line.boxes[from]);
            const std::vector<std::string> sent =
                sent_it == ends[from].end() ? std::vector<std::string>() : sent_it->second.sent;
            const std::vector<std::string> got =
                got_it == ends[to].end() ? std::vector<std::string>() : got_it->second.received;
            if (sent != got) same = false;
            if (got.size() < sent.size())
                figures.lost += static_cast<int>(sent.size() - got.size());
            if (got.size() > sent.size())
                figures.doubled += static_cast<int>(got.size() - sent.size());
        }
        if (same) ++figures.lines_ok;
    }
    for (size_t t = 0; t < left_ns.size() && t < entered_ns.size(); ++t) {
        const double s = static_cast<double>(left_ns[t] - entered_ns[t]) / 1e9;
        figures.on_line_s.push_back(s);
        figures.on_line_s_max = std::max(figures.on_line_s_max, s);
        figures.on_line_s_min = figures.on_line_s_min < 0 ? s : std::min(figures.on_line_s_min, s);
    }
    figures.wall_s = seconds_since(run_start_ns);
    return figures;
}

void print_figures(const char* title, const Figures& f) {
    const double core = f.quiet_s > 0 ? 100.0 / sysconf(_SC_CLK_TCK) / f.quiet_s : 0;
    std::printf("%s: %d boxes (%zu scripted), %d trains, %.0f s in all (load average %s)\n", title,
                f.boxes, scripted_places(static_cast<size_t>(f.boxes)).size(), f.trains, f.wall_s,
                f.load.c_str());
    std::printf(
        "  trains off the line at the last box: %d of %d; the program's boxes that every "
        "train passed: %d\n",
        f.reached, f.trains, f.passed_all);
    std::printf("  regulations' notes at the program's boxes: %d; at the scripted boxes: %d\n",
                f.noted, f.scripted_noted);
    std::printf(
        "  lines whose codes match at both ends: %d of %d; codes lost %d, doubled %d; "
        "boxes that did not end with status 0: %d\n",
        f.lines_ok, f.lines, f.lost, f.doubled, f.failed_status);
    std::printf(
        "  idle program's box over %d s: worst %lld ticks (%.3f %% of a core), mean %.3f "
        "%% over %d boxes\n",
        f.quiet_s, f.idle_ticks_max, core * static_cast<double>(f.idle_ticks_max),
        f.idle_boxes > 0 ? core * static_cast<double>(f.idle_ticks_sum) / f.idle_boxes : 0,
        f.idle_boxes);
    std::printf("  box's own peak memory (VmHWM): worst %ld kB (%s), mean %.0f kB\n", f.peak_kb_max,
                f.peak_box.c_str(), f.peak_kb_mean);
    std::printf(
        "  a train on the line, entering at the first box to leaving at the last: "
        "%.1f to %.1f s; the running times' sum %.1f s\n",
        f.on_line_s_min, f.on_line_s_max, f.running_sum_s);
    std::printf("   each train's:");
    for (double s : f.on_line_s) std::printf(" %.1f", s);
    std::printf("\n");
    for (const std::string& text : f.note_texts) std::printf("  note: %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: line_bench PATH_TO_PEALWIRE [BOXES [TRAINS [QUIET_SECONDS "
                     "[one|two]]]]\n");
        return 2;
    }
    if (access(ring::mosquitto_program, X_OK) != 0) {
        std::printf("line_bench: no mosquitto broker; nothing measured\n");
        return 0;
    }
    const std::string program = argv[1];
    const int boxes = argc > 2 ? std::min(line_boxes_max, std::max(3, std::atoi(argv[2]))) : 100;
    const int trains = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    const int quiet_s = argc > 4 ? std::max(1, std::atoi(argv[4])) : 60;
    const std::string only = argc > 5 ? argv[5] : "";
    // The boxes ring nothing and reach no broker but the benchmark's own.
    setenv("SDL_AUDIODRIVER", "none", 1);
    for (const char* name : {"PEALWIRE_BROKER", "PEALWIRE_BROKER_USER", "PEALWIRE_BROKER_PASSWORD",
                             "PEALWIRE_BROKER_PASSWORD_FILE", "PEALWIRE_BROKER_CAFILE"})
        unsetenv(name);
    mosquitto_lib_init();
    if (only.empty() || only == "one") {
        std::printf("One broker (load average %s)\n", load_average().c_str());
        print_figures("One broker", line_run(program, boxes, trains, quiet_s, false));
    }
    if (only.empty() || only == "two") {
        std::printf("Two bridged brokers, half the line on each (load average %s)\n",
                    load_average().c_str());
        print_figures("Two bridged brokers", line_run(program, boxes, trains, quiet_s, true));
    }
    mosquitto_lib_cleanup();
    return 0;
}
