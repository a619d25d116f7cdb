// Linked boxes through a real mosquitto on 127.0.0.1: the far strikes against the sender's
// offsets when a relay holds each piece of the sender's TCP stream back by a random 0-100 ms (in
// order), for the playout rule and for ringing on arrival (/PLAYOUT:0) in the same run; what a
// strike costs beyond the playout delay; the broker's round trip; how soon a code's receipts
// come back; two senders' codes at one box; how soon a cut bridge shows the far box unknown at
// every box; a commutator turned at one box to the repeater at the other; the flood's memory and
// time. An idle box: its CPU and its own peak memory over a quiet minute, and the next code
// after it.
// Usage: link_bench PATH_TO_PEALWIRE [RUNS [IDLE_SECONDS [idle|two]]]
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/presence.h"
#include "tests/support/broker_process.h"
#include "tests/support/ring_capture.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/tone_bell.h"

extern char** environ;

namespace {

using ring::mosquitto_program;
using ring::pub_program;
const std::vector<int> code_groups = {4, 4, 4};
const int playout_ms = 150;
// Two codes this far apart share no strike within 100 ms, so one bell keeps every strike apart.
const int two_senders_lag_ms = 500;

std::string load_average() {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    return text;
}

using Broker = ring::BrokerProcess;
using ring::connect_loopback;
using ring::now_ns;
using ring::sleep_until_ns;

// A TCP relay on 127.0.0.1 in front of the broker: every piece read from either side is
// written on after a random 0 to `max_delay_ms` ms, never before the piece ahead of it.
class Relay {
  public:
    Relay(int to_port, int max_delay_ms, unsigned seed)
        : to_port_(to_port), max_delay_ms_(max_delay_ms), random_(seed) {
        listen_fd_ = ring::listen_loopback(&port_);
        if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~Relay() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        for (Pair& pair : pairs_) {
            close(pair.fd[0]);
            close(pair.fd[1]);
        }
        close(listen_fd_);
        close(stop_[0]);
        close(stop_[1]);
    }
    int port() const { return port_; }

  private:
    struct Piece {
        long long due_ns;
        std::string bytes;
    };
    struct Pair {
        int fd[2];                   // the client's side, the broker's side
        std::deque<Piece> queue[2];  // to be written to fd[0], to fd[1]
        long long last_due_ns[2] = {0, 0};
        bool open = true;
    };

    void serve() {
        for (;;) {
            long long next_ns = -1;
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            for (Pair& pair : pairs_) {
                for (int side = 0; side < 2; ++side) {
                    fds.push_back({pair.open ? pair.fd[side] : -1, POLLIN, 0});
                    if (!pair.queue[side].empty()) {
                        const long long due = pair.queue[side].front().due_ns;
                        next_ns = next_ns < 0 ? due : std::min(next_ns, due);
                    }
                }
            }
            const int timeout_ms =
                next_ns < 0
                    ? 1000
                    : static_cast<int>(std::max(0LL, (next_ns - now_ns() + 999999) / 1000000));
            poll(fds.data(), fds.size(), timeout_ms);
            if ((fds[0].revents & POLLIN) != 0) return;
            if ((fds[1].revents & POLLIN) != 0) {
                const int client = accept(listen_fd_, nullptr, nullptr);
                const int upstream = client >= 0 ? connect_loopback(to_port_) : -1;
                if (upstream >= 0) {
                    Pair pair;
                    pair.fd[0] = client;
                    pair.fd[1] = upstream;
                    pairs_.push_back(std::move(pair));
                } else if (client >= 0) {
                    close(client);
                }
                continue;  // the list of descriptors changed
            }
            for (size_t p = 0; p < pairs_.size(); ++p) {
                Pair& pair = pairs_[p];
                for (int side = 0; side < 2; ++side) {
                    if ((fds[2 + p * 2 + static_cast<size_t>(side)].revents & (POLLIN | POLLHUP)) ==
                        0) {
                        continue;
                    }
                    char buffer[65536];
                    const ssize_t got = read(pair.fd[side], buffer, sizeof buffer);
                    if (got <= 0) {
                        pair.open = false;
                        continue;
                    }
                    const int to = 1 - side;
                    std::uniform_int_distribution<long long> delay(0, max_delay_ms_ * 1000000LL);
                    const long long due = std::max(now_ns() + delay(random_), pair.last_due_ns[to]);
                    pair.last_due_ns[to] = due;
                    pair.queue[to].push_back(
                        Piece{due, std::string(buffer, static_cast<size_t>(got))});
                }
            }
            const long long now = now_ns();
            for (Pair& pair : pairs_) {
                for (int side = 0; side < 2; ++side) {
                    while (!pair.queue[side].empty() && pair.queue[side].front().due_ns <= now) {
                        const std::string& bytes = pair.queue[side].front().bytes;
                        if (pair.open) (void)!write(pair.fd[side], bytes.data(), bytes.size());
                        pair.queue[side].pop_front();
                    }
                }
            }
        }
    }

    int to_port_;
    int max_delay_ms_;
    std::mt19937_64 random_;
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::vector<Pair> pairs_;
    std::thread thread_;
};

// The benchmark's own MQTT client (libmosquitto's thread does its network work).
class Client {
  public:
    explicit Client(int port) {
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // As the program's own connection: a small packet goes at once.
        mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
            if (rc == 0) static_cast<Client*>(self)->connected_ = true;
        });
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
            Client* me = static_cast<Client*>(self);
            std::lock_guard<std::mutex> lock(me->mutex_);
            me->acked_.push_back(mid);
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                Client* me = static_cast<Client*>(self);
                std::lock_guard<std::mutex> lock(me->mutex_);
                me->messages_.push_back({std::string(message->topic),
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
    // Waits (bounded) for `ready`.
    template <typename F>
    bool wait_for(F ready, int limit_ms) {
        for (int i = 0; i < limit_ms * 10; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (ready()) return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    bool connected(int limit_ms) {
        return wait_for([this] { return connected_.load(); }, limit_ms);
    }
    int publish(const std::string& topic, const std::string& payload) {
        int mid = 0;
        mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false);
        return mid;
    }
    bool acked(int mid, int limit_ms) {
        return wait_for(
            [&] { return std::find(acked_.begin(), acked_.end(), mid) != acked_.end(); }, limit_ms);
    }
    void subscribe(const std::string& topic) {
        mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
    // When the first message on `topic` holding `part` arrived; -1 when none came in time.
    long long arrival_ns(const std::string& topic, const std::string& part, int limit_ms) {
        long long at = -1;
        wait_for(
            [&] {
                for (const Message& message : messages_) {
                    if (message.topic == topic && message.payload.find(part) != std::string::npos)
                        at = message.arrived_ns;
                    if (at >= 0) return true;
                }
                return false;
            },
            limit_ms);
        return at;
    }
    bool saw(const std::string& topic, const std::string& part, int limit_ms) {
        return arrival_ns(topic, part, limit_ms) >= 0;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

  private:
    mosquitto* client_;
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::vector<int> acked_;
    struct Message {
        std::string topic, payload;
        long long arrived_ns;
    };
    std::vector<Message> messages_;
};

std::string bell(const std::string& box) {
    return "pealwire/default/box/" + box + "/bell";
}

std::string status(const std::string& box) {
    return "pealwire/default/box/" + box + "/status";
}

std::string receipts(const std::string& box) {
    return "pealwire/default/box/" + box + "/receipt";
}

// A code of `groups` at the offsets of `nominal` (ms), as a box's send writes it.
std::string code_payload(const std::string& from, unsigned run, int seq,
                         const std::vector<int>& groups, const std::vector<double>& nominal,
                         const std::string& receipt_to = "") {
    std::string text = "pealwire 1 code from=" + from + " run=" + std::to_string(run) +
                       " seq=" + std::to_string(seq) + " groups=";
    for (size_t i = 0; i < groups.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(groups[i]);
    text += " at=";
    for (size_t i = 0; i < nominal.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(std::llround(nominal[i] * 1000));
    if (!receipt_to.empty()) text += " receipt=" + receipt_to;
    return text;
}

ring::Launch box_launch(const std::string& program, int broker_port, const std::string& box,
                        int playout, int for_ms) {
    ring::Launch launch;
    launch.program = program;
    launch.args = {"/BROKER:127.0.0.1:" + std::to_string(broker_port), "/BOX:" + box,
                   "/PLAYOUT:" + std::to_string(playout), "/DEBUG"};
    launch.unset_env = {"PEALWIRE_BROKER", "PEALWIRE_BROKER_USER", "PEALWIRE_BROKER_PASSWORD",
                        "PEALWIRE_BROKER_PASSWORD_FILE", "PEALWIRE_BROKER_CAFILE"};
    launch.capture = true;
    launch.end_at_ms = for_ms;
    return launch;
}

// Largest deviation of a box's strikes from the nominal offsets, from its first strike; -1 when
// not every strike was heard.
double largest_deviation(const ring::Run& run, const std::vector<double>& nominal) {
    const std::vector<long> onsets = ring::find_onsets(run.audio);
    if (onsets.size() != nominal.size()) {
        std::printf("    (%zu strikes heard of %zu:", onsets.size(), nominal.size());
        for (long onset : onsets) {
            std::printf(" %.1f", static_cast<double>(onset - onsets[0]) * 1000.0 / run.device_rate);
        }
        std::printf(")\n%s", run.err.c_str());
        return -1;
    }
    double largest = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double at_ms = static_cast<double>(onsets[i] - onsets[0]) * 1000.0 / run.device_rate;
        largest = std::max(largest, std::fabs(at_ms - nominal[i]));
    }
    return largest;
}

struct Worst {
    double playout = 0, arrival = 0, settled = 0, beyond_ms = 0, connect_ms = 0, delivery_ms = 0;
    double flood_ms = 0, send_ms = 0, heard_ms = 0, rung_ms = 0, send_beyond_ms = 0;
    double two_at_once = 0, two_staggered = 0, cut_unknown_ms = 0, heal_present_ms = 0;
    double instrument_ms = 0;
    long flood_kb = 0;
    long long idle_ticks = 0;
    int idle_threads = 0;
    long idle_peak_kb = 0, rung_peak_kb = 0;
    double idle_first_ms = 0, idle_rhythm_ms = 0;
    bool incomplete = false;
};

// Keeps the worse of a figure over runs: -1 once any run could not measure it.
void keep_worse(double* figure, double value) {
    *figure = *figure < 0 || value < 0 ? -1 : std::max(*figure, value);
}

// Taps of `code_groups`, each its own message at its moment, sent through the delaying relay to
// a box by the playout rule and a box ringing on arrival, `after_ms` after both are present:
// 200 ms, while their devices are as young as they are for a code sent as a box starts, or
// 1500 ms, once a loaded machine's late first callbacks have settled.
void jitter_run(const std::string& program, const Broker& broker, unsigned seed, int after_ms,
                Worst* worst) {
    const Relay relay(broker.port(), 100, seed);
    const std::vector<double> nominal = ring::nominal_starts(code_groups, 260, 75);
    ring::Run rule, arrival;
    std::thread a(
        [&] { rule = ring::run(box_launch(program, broker.port(), "Exeter", playout_ms, 9000)); });
    std::thread b(
        [&] { arrival = ring::run(box_launch(program, broker.port(), "Cowley", 0, 9000)); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Exeter"));
        watcher.subscribe(status("Cowley"));
        const bool present = watcher.saw(status("Exeter"), "state=present", 6000) &&
                             watcher.saw(status("Cowley"), "state=present", 6000);
        Client sender(relay.port());
        if (present && sender.connected(3000)) {
            const long long start = now_ns() + after_ms * 1000000LL;
            for (size_t i = 0; i < nominal.size(); ++i) {
                const long long offset_us = std::llround(nominal[i] * 1000);
                sleep_until_ns(start + offset_us * 1000);
                const std::string tap = "pealwire 1 tap from=Bench run=" + std::to_string(seed) +
                                        " seq=1 index=" + std::to_string(i) +
                                        " at=" + std::to_string(offset_us);
                const int to_rule = sender.publish(bell("Exeter"), tap);
                const int to_arrival = sender.publish(bell("Cowley"), tap);
                // The last taps reach the broker before the sender leaves.
                if (i + 1 == nominal.size()) {
                    sender.acked(to_rule, 3000);
                    sender.acked(to_arrival, 3000);
                }
            }
        } else {
            std::printf("    the boxes or the sender did not connect\n");
        }
    }
    a.join();
    b.join();
    const double by_rule = largest_deviation(rule, nominal);
    const double on_arrival = largest_deviation(arrival, nominal);
    std::printf(
        "  jitter 0-100 ms, %d ms after the start: playout %d ms largest %.3f ms, on arrival "
        "largest %.3f ms\n",
        after_ms, playout_ms, by_rule, on_arrival);
    if (by_rule < 0 || on_arrival < 0) worst->incomplete = true;
    if (after_ms > 1000) {
        worst->settled = std::max(worst->settled, by_rule);
        return;
    }
    worst->playout = std::max(worst->playout, by_rule);
    worst->arrival = std::max(worst->arrival, on_arrival);
}

// Live taps of one code straight to the broker, 0.7 s apart: when each is heard, beyond its send
// and the playout delay. One code, as a tapper's are: codes of one box that came 0.7 s apart
// would wait for each other on its line.
void latency_run(const std::string& program, const Broker& broker, unsigned seed, Worst* worst) {
    const int taps = 5;
    std::vector<long long> sent_ns;
    ring::Run box;
    std::thread a(
        [&] { box = ring::run(box_launch(program, broker.port(), "Exeter", playout_ms, 9000)); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Exeter"));
        Client sender(broker.port());
        if (watcher.saw(status("Exeter"), "state=present", 6000) && sender.connected(3000)) {
            for (int n = 1; n <= taps; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                sent_ns.push_back(now_ns());
                const long long at_us = (sent_ns.back() - sent_ns.front()) / 1000;
                const int id = sender.publish(
                    bell("Exeter"), "pealwire 1 tap from=Bench run=" + std::to_string(seed) +
                                        " seq=1 index=" + std::to_string(n - 1) +
                                        " at=" + std::to_string(at_us));
                sender.acked(id, 3000);
            }
        }
    }
    a.join();
    const std::vector<long> onsets = ring::find_onsets(box.audio);
    if (onsets.size() != sent_ns.size() || sent_ns.empty()) {
        std::printf("  send to far strike: %zu strikes heard of %zu\n", onsets.size(),
                    sent_ns.size());
        worst->incomplete = true;
        return;
    }
    double largest = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double heard_ns = static_cast<double>(box.first_byte_ns) +
                                static_cast<double>(onsets[i]) * 1e9 / box.device_rate;
        largest =
            std::max(largest, (heard_ns - static_cast<double>(sent_ns[i])) / 1e6 - playout_ms);
    }
    std::printf("  send to far strike beyond the playout delay: largest %.3f ms (%d taps)\n",
                largest, taps);
    worst->beyond_ms = std::max(worst->beyond_ms, largest);
}

// Connect, publish and PUBACK; publish to delivery, on the broker alone.
void round_trip_run(const Broker& broker, Worst* worst) {
    double connect_ms = 0, delivery_ms = 0;
    for (int n = 0; n < 20; ++n) {
        const long long start = now_ns();
        Client client(broker.port());
        if (!client.connected(3000)) continue;
        if (!client.acked(client.publish("bench/once", "x"), 3000)) continue;
        connect_ms = std::max(connect_ms, static_cast<double>(now_ns() - start) / 1e6);
    }
    {
        Client client(broker.port());
        client.connected(3000);
        client.subscribe("bench/echo");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int n = 0; n < 20; ++n) {
            client.forget();
            const long long start = now_ns();
            client.publish("bench/echo", std::to_string(n));
            const long long arrived = client.arrival_ns("bench/echo", std::to_string(n), 3000);
            if (arrived < 0) continue;
            delivery_ms = std::max(delivery_ms, static_cast<double>(arrived - start) / 1e6);
        }
    }
    std::printf(
        "  broker round trip: connect+publish+PUBACK largest %.3f ms, publish to delivery "
        "largest %.3f ms (20 each)\n",
        connect_ms, delivery_ms);
    worst->connect_ms = std::max(worst->connect_ms, connect_ms);
    worst->delivery_ms = std::max(worst->delivery_ms, delivery_ms);
}

// Codes of two strikes with a receipt asked for, 1 s apart, at a headless box: when its
// receipts reach the sender's own subscription, heard from the send, and rung from when the last
// strike was due (the code's length and the playout delay after the send). Then the program's
// own `/TO:` to that box, from its start until it ends on the receipt.
void receipt_run(const std::string& program, const Broker& broker, unsigned seed, Worst* worst) {
    const int codes = 5;
    const std::vector<int> groups = {2};
    const std::vector<double> nominal = ring::nominal_starts(groups, 260, 75);
    double heard_ms = -1, rung_ms = -1;
    ring::Run sent;
    ring::Launch box_at = box_launch(program, broker.port(), "Exeter", playout_ms, 18000);
    box_at.capture = false;
    box_at.set_env = {"SDL_AUDIODRIVER=dummy"};
    ring::Run box;
    std::thread a([&] { box = ring::run(box_at); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Exeter"));
        Client sender(broker.port());
        sender.connected(3000);
        sender.subscribe(receipts("Bench"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (watcher.saw(status("Exeter"), "state=present", 6000)) {
            for (int seq = 1; seq <= codes; ++seq) {
                // Past the pause a line keeps after a code, so none waits for the one before.
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                const std::string of =
                    " run=" + std::to_string(seed) + " seq=" + std::to_string(seq);
                const long long start = now_ns();
                sender.publish(bell("Exeter"),
                               code_payload("Bench", seed, seq, groups, nominal, "Bench"));
                const long long heard =
                    sender.arrival_ns(receipts("Bench"), of + " state=heard", 3000);
                const long long rung =
                    sender.arrival_ns(receipts("Bench"), of + " state=rung", 3000);
                if (heard < 0 || rung < 0) {
                    heard_ms = rung_ms = -1;
                    break;
                }
                heard_ms = std::max(heard_ms, static_cast<double>(heard - start) / 1e6);
                rung_ms = std::max(
                    rung_ms, static_cast<double>(rung - start) / 1e6 - nominal.back() - playout_ms);
            }
            ring::Launch send;
            send.program = program;
            send.args = {"/BROKER:127.0.0.1:" + std::to_string(broker.port()), "/TO:Exeter", "2"};
            send.set_env = {"SDL_AUDIODRIVER=dummy"};
            sent = ring::run(send);
        }
    }
    a.join();
    const double send_beyond = sent.wall_ms - nominal.back() - playout_ms;
    std::printf(
        "  receipts by subscription (%d codes): heard largest %.3f ms after the send, rung "
        "largest %.3f ms after the last strike was due; /TO: %.1f ms, %.1f ms beyond the code "
        "and playout (status %d)\n",
        codes, heard_ms, rung_ms, sent.wall_ms, send_beyond, sent.status);
    if (heard_ms < 0 || sent.status != 0) worst->incomplete = true;
    keep_worse(&worst->heard_ms, heard_ms);
    keep_worse(&worst->rung_ms, rung_ms);
    keep_worse(&worst->send_ms, sent.status == 0 ? sent.wall_ms : -1);
    keep_worse(&worst->send_beyond_ms, sent.status == 0 ? send_beyond : -1);
}

// Exeter's `2 1` and Cowley's `5 5 5`, each by its own connection, to Crediton: Cowley's
// `lag_ms` after Exeter's. Each line rings a bell of its own pitch, so each code's strikes are
// read off its own tone in the mix and held against its sender's offsets from its first strike.
void two_senders_run(const std::string& program, const Broker& broker, unsigned seed, int lag_ms,
                     Worst* worst) {
    struct Sender {
        const char* box;
        double hz;
        std::vector<int> groups;
    };
    const Sender senders[] = {{"Exeter", 1000, {2, 1}}, {"Cowley", 3000, {5, 5, 5}}};
    ring::TempDir dir;
    ring::Launch launch = box_launch(program, broker.port(), "Crediton", playout_ms, 12000);
    for (const Sender& sender : senders) {
        const std::string file = dir.path() + "/" + sender.box + ".wav";
        std::ofstream(file, std::ios::binary) << ring::tone_wav(sender.hz);
        launch.args.push_back(std::string("/BELL:") + sender.box + "=" + file);
    }
    ring::Run box;
    std::thread a([&] { box = ring::run(launch); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Crediton"));
        Client exeter(broker.port()), cowley(broker.port());
        if (watcher.saw(status("Crediton"), "state=present", 6000) && exeter.connected(3000) &&
            cowley.connected(3000)) {
            // Once the device has settled, as a box's first code after its start is not.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Client* clients[] = {&exeter, &cowley};
            const long long start = now_ns();
            int ids[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                if (k == 1) sleep_until_ns(start + lag_ms * 1000000LL);
                const std::vector<double> nominal =
                    ring::nominal_starts(senders[k].groups, 260, 75);
                ids[k] = clients[k]->publish(
                    bell("Crediton"),
                    code_payload(senders[k].box, seed, 1, senders[k].groups, nominal));
            }
            exeter.acked(ids[0], 3000);
            cowley.acked(ids[1], 3000);
        }
    }
    a.join();
    double largest = 0;
    std::string heard;
    for (const Sender& sender : senders) {
        const std::vector<double> nominal = ring::nominal_starts(sender.groups, 260, 75);
        const std::vector<std::size_t> frames =
            ring::tone_strikes(ring::tone_levels(box.audio, sender.hz));
        heard += " " + std::to_string(frames.size()) + " of " + std::to_string(nominal.size());
        if (frames.size() != nominal.size()) {
            largest = -1;
            continue;
        }
        for (std::size_t i = 0; i < frames.size() && largest >= 0; ++i) {
            const double at_ms =
                static_cast<double>(frames[i] - frames[0]) * 1000.0 / box.device_rate;
            largest = std::max(largest, std::fabs(at_ms - nominal[i]));
        }
    }
    std::printf("  two senders to one box, the second %d ms after: largest %.3f ms (strikes%s)\n",
                lag_ms, largest, heard.c_str());
    if (largest < 0) {
        worst->incomplete = true;
        std::printf("%s", box.err.c_str());
    }
    keep_worse(lag_ms == 0 ? &worst->two_at_once : &worst->two_staggered, largest);
}

// A box at a terminal, its screen read as it is written: when a text first appeared on it.
class Screen {
  public:
    Screen(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("PEALWIRE_BROKER", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& arg : all) argv.push_back(&arg[0]);
        for (std::string& entry : env) envp.push_back(&entry[0]);
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        std::string slave;
        master_ = ring::open_terminal(&slave);
        int out[2] = {-1, -1};
        if (master_ < 0 || pipe2(out, O_CLOEXEC) != 0) return;
        // Between fork and exec only async-signal-safe calls: the benchmark has threads.
        pid_ = fork();
        if (pid_ == 0) {
            if (!ring::take_terminal(slave) || dup2(out[1], STDOUT_FILENO) < 0 ||
                dup2(out[1], STDERR_FILENO) < 0)
                _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        thread_ = std::thread([this] { read(); });
    }
    ~Screen() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (thread_.joinable()) thread_.join();
        if (out_ >= 0) close(out_);
        if (master_ >= 0) close(master_);
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.size();
    }
    // A key typed at the box's terminal.
    bool type(char key) { return master_ >= 0 && write(master_, &key, 1) == 1; }
    // When `part` first showed after `from` characters of the screen; -1 when not in time.
    long long shown_ns(const std::string& part, size_t from, int limit_ms) {
        for (int i = 0; i < limit_ms; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const size_t at = text_.find(part, from);
                if (at != std::string::npos) {
                    for (const auto& chunk : chunks_) {
                        if (chunk.first >= at + part.size()) return chunk.second;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

  private:
    // Its output, each piece timed; the terminal's echo read and dropped.
    void read() {
        int master = master_;
        for (;;) {
            pollfd fds[2] = {{out_, POLLIN, 0}, {master, POLLIN, 0}};
            if (poll(fds, 2, 1000) < 0) return;
            char buffer[4096];
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                ::read(master, buffer, sizeof buffer) <= 0) {
                master = -1;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, static_cast<size_t>(got));
            chunks_.emplace_back(text_.size(), now_ns());
        }
    }

    int pid_ = -1, master_ = -1, out_ = -1;
    std::mutex mutex_;
    std::string text_;
    std::vector<std::pair<size_t, long long>> chunks_;  // the text's length after each piece, when
    std::thread thread_;
};

// Two clubs' brokers bridged over a relay, a box at a terminal on each side with a line to the
// other. The bridge is cut just after Exeter's presence crossed it, so Crediton waits out the
// whole interval and margin; Exeter hears Crediton's at whatever moment it falls. When each
// screen shows the far box unknown after the cut, and present again after the bridge heals.
void bridge_run(const std::string& program, Worst* worst) {
    ring::TempDir near_dir, far_dir;
    const Broker near_broker(near_dir.path());
    ring::TcpRelay line(near_broker.port());
    const Broker far_broker(far_dir.path(),
                            "allow_anonymous true\nconnection to_near\n"
                            "address 127.0.0.1:" +
                                std::to_string(line.port()) +
                                "\ntopic pealwire/# both 1\nrestart_timeout 1\n");
    struct View {
        const char* box;
        const char* far;
        const Broker& broker;
        std::unique_ptr<Screen> screen;
        double unknown_ms = -1, present_ms = -1;
    };
    View views[2] = {{"Crediton", "Exeter", near_broker, nullptr},
                     {"Exeter", "Crediton", far_broker, nullptr}};
    bool present = true;
    for (View& view : views) {
        view.screen.reset(
            new Screen(program, {view.broker.address(), std::string("/BOX:") + view.box,
                                 std::string("/TO:") + view.far}));
    }
    for (View& view : views)
        present =
            present && view.screen->shown_ns(std::string("Present: ") + view.far, 0, 10000) >= 0;
    Client watcher(near_broker.port());
    watcher.connected(3000);
    watcher.subscribe(status("Exeter"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watcher.forget();  // the retained one
    if (present && watcher.saw(status("Exeter"), "state=present", 15000)) {
        size_t marks[2] = {views[0].screen->size(), views[1].screen->size()};
        const long long cut_ns = now_ns();
        line.cut();
        for (int v = 0; v < 2; ++v) {
            const long long at =
                views[v].screen->shown_ns(std::string("unknown: ") + views[v].far, marks[v], 20000);
            if (at >= 0) views[v].unknown_ms = static_cast<double>(at - cut_ns) / 1e6;
            marks[v] = views[v].screen->size();
        }
        const long long heal_ns = now_ns();
        line.heal();
        for (int v = 0; v < 2; ++v) {
            const long long at =
                views[v].screen->shown_ns(std::string("Present: ") + views[v].far, marks[v], 20000);
            if (at >= 0) views[v].present_ms = static_cast<double>(at - heal_ns) / 1e6;
        }
    } else {
        std::printf("    the boxes did not see each other across the bridge\n");
    }
    std::printf("  bridge cut to unknown (interval %d s + 1 s):", presence_every_s);
    for (const View& view : views)
        std::printf(" %s sees %s %.0f ms;", view.box, view.far, view.unknown_ms);
    std::printf(" healed to present:");
    for (const View& view : views) std::printf(" %.0f ms", view.present_ms);
    std::printf("\n");
    for (const View& view : views) {
        if (view.unknown_ms < 0 || view.present_ms < 0) worst->incomplete = true;
        keep_worse(&worst->cut_unknown_ms, view.unknown_ms);
        keep_worse(&worst->heal_present_ms, view.present_ms);
    }
}

// Ten thousand codes at once at a box: its peak memory, and how long the flood took to send.
// Two boxes at terminals with a line between them: Exeter turns its commutator on its key, and
// Crediton's repeater follows; the time from the key to the repeater's line on Crediton's screen,
// for three turns (Line clear, Train on line, Line blocked).
void instrument_run(const std::string& program, const Broker& broker, Worst* worst) {
    const std::string at = "/BROKER:127.0.0.1:" + std::to_string(broker.port());
    Screen exeter(program, {at, "/BOX:Exeter", "/TO:Crediton"});
    Screen crediton(program, {at, "/BOX:Crediton", "/TO:Exeter"});
    double figure = 0;
    if (crediton.shown_ns(" Exeter repeater: Line blocked", 0, 20000) < 0 ||
        exeter.shown_ns(" Crediton repeater: Line blocked", 0, 20000) < 0) {
        figure = -1;
    }
    for (const char* shows : {"Line clear", "Train on line", "Line blocked"}) {
        if (figure < 0) break;
        const size_t from = crediton.size();
        const long long typed_ns = now_ns();
        exeter.type('q');
        const long long seen_ns =
            crediton.shown_ns(std::string(" Exeter repeater: ") + shows, from, 5000);
        figure = seen_ns < 0 ? -1 : std::max(figure, (seen_ns - typed_ns) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    keep_worse(&worst->instrument_ms, figure);
    std::printf("  commutator turned at Exeter to its repeater at Crediton: %.3f ms\n", figure);
}

void flood_run(const std::string& program, const Broker& broker, const std::string& dir,
               Worst* worst) {
    const std::string lines = dir + "/flood.txt";
    {
        std::ofstream out(lines);
        for (int n = 1; n <= 10000; ++n) {
            out << "pealwire 1 code from=Flood run=1 seq=" << n
                << " groups=3,1,1 at=0,260000,520000,1155000,1790000\n";
        }
    }
    ring::Run box;
    double flood_ms = -1;
    std::thread a(
        [&] { box = ring::run(box_launch(program, broker.port(), "Exeter", playout_ms, 8000)); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Exeter"));
        if (watcher.saw(status("Exeter"), "state=present", 6000)) {
            const std::string command = std::string(pub_program) + " -h 127.0.0.1 -p " +
                                        std::to_string(broker.port()) + " -q 1 -t " +
                                        bell("Exeter") + " -l < " + lines;
            const long long start = now_ns();
            if (std::system(command.c_str()) == 0) {
                flood_ms = static_cast<double>(now_ns() - start) / 1e6;
            }
        }
    }
    a.join();
    const std::vector<long> onsets = ring::find_onsets(box.audio);
    const double rang_ms = onsets.empty() ? 0
                                          : static_cast<double>(onsets.back() - onsets.front()) *
                                                1000.0 / box.device_rate;
    std::printf(
        "  flood of 10 000 codes: sent in %.1f ms, box peak memory (VmHWM) %ld kB, "
        "status %d, %zu strikes over %.0f ms\n",
        flood_ms, box.own_peak_kb, box.status, onsets.size(), rang_ms);
    worst->flood_ms = std::max(worst->flood_ms, flood_ms);
    worst->flood_kb = std::max(worst->flood_kb, box.own_peak_kb);
}

// A headless box left alone for `quiet_s` once it has started: the CPU it used meanwhile, the
// threads of SDL it ran at the end, then a code "3 1 1" sent to it, and where its strikes were
// heard: the first beyond its send and the playout delay, the rest against its rhythm.
void idle_run(const std::string& program, const Broker& broker, unsigned seed, int quiet_s,
              Worst* worst) {
    std::atomic<int> pid{0};
    ring::Launch launch =
        box_launch(program, broker.port(), "Exeter", playout_ms, (quiet_s + 50) * 1000);
    launch.pid = &pid;
    ring::Run box;
    long long ticks = -1;
    int threads = -1;
    long idle_peak = -1;
    long long sent_ns = 0;
    std::thread a([&] { box = ring::run(launch); });
    {
        Client watcher(broker.port());
        watcher.connected(3000);
        watcher.subscribe(status("Exeter"));
        Client sender(broker.port());
        if (watcher.saw(status("Exeter"), "state=present", 6000) && sender.connected(3000)) {
            // Well after its start, as a box waits between trains (and past the rest of a
            // device opened at the start, as a box once did).
            std::this_thread::sleep_for(std::chrono::seconds(35));
            const long long before = ring::process_cpu_ticks(pid);
            std::this_thread::sleep_for(std::chrono::seconds(quiet_s));
            ticks = ring::process_cpu_ticks(pid) - before;
            threads = ring::process_sdl_threads(pid);
            idle_peak = ring::process_peak_kb(pid);
            sent_ns = now_ns();
            const int id = sender.publish(bell("Exeter"),
                                          "pealwire 1 code from=Bench run=" + std::to_string(seed) +
                                              " seq=1 groups=3,1,1 at=0,260000,520000,1155000,"
                                              "1790000");
            sender.acked(id, 3000);
            std::this_thread::sleep_for(std::chrono::seconds(4));
        }
    }
    if (pid > 0) kill(pid, SIGTERM);
    a.join();
    const std::vector<double> nominal = ring::nominal_starts({3, 1, 1}, 260, 75);
    const double rhythm = largest_deviation(box, nominal);
    const std::vector<long> onsets = ring::find_onsets(box.audio);
    double first = -1;
    if (!onsets.empty() && sent_ns > 0) {
        first = static_cast<double>(ring::heard_ns(box, onsets[0]) - sent_ns) / 1e6 - playout_ms;
    }
    const double core = ticks < 0 ? -1 : 100.0 * ticks / sysconf(_SC_CLK_TCK) / quiet_s;
    std::printf(
        "  idle box, %d s: %lld ticks (%.3f %% of a core), %d threads of SDL at the end; then "
        "\"3 1 1\": first strike %.3f ms beyond send and playout, rhythm largest %.3f ms; its own "
        "peak memory (VmHWM) %ld kB idle, %ld kB once it rang\n",
        quiet_s, ticks, core, threads, first, rhythm, idle_peak, box.own_peak_kb);
    if (ticks < 0 || rhythm < 0 || first < 0 || idle_peak < 0) worst->incomplete = true;
    worst->idle_peak_kb = std::max(worst->idle_peak_kb, idle_peak);
    worst->rung_peak_kb = std::max(worst->rung_peak_kb, box.own_peak_kb);
    worst->idle_ticks = std::max(worst->idle_ticks, ticks);
    worst->idle_threads = std::max(worst->idle_threads, threads);
    worst->idle_first_ms = std::max(worst->idle_first_ms, first);
    worst->idle_rhythm_ms = std::max(worst->idle_rhythm_ms, rhythm);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: link_bench PATH_TO_PEALWIRE [RUNS [IDLE_SECONDS [idle|two]]]\n");
        return 2;
    }
    if (access(mosquitto_program, X_OK) != 0 || access(pub_program, X_OK) != 0) {
        std::printf("link_bench: no mosquitto broker and clients; nothing measured\n");
        return 0;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // An idle box's quiet: a minute unless given.
    const int idle_s = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    // "idle" or "two" after them: that figure alone.
    const std::string only = argc > 4 ? argv[4] : "";
    mosquitto_lib_init();
    Worst worst;
    {
        ring::TempDir dir;
        const Broker broker(dir.path());
        for (int r = 1; r <= runs; ++r) {
            std::printf("Run %d (load average %s)\n", r, load_average().c_str());
            if (only == "two") {
                two_senders_run(program, broker, static_cast<unsigned>(r), 0, &worst);
                two_senders_run(program, broker, static_cast<unsigned>(r), two_senders_lag_ms,
                                &worst);
                continue;
            }
            if (only.empty()) {
                jitter_run(program, broker, static_cast<unsigned>(r), 200, &worst);
                jitter_run(program, broker, static_cast<unsigned>(r), 1500, &worst);
                latency_run(program, broker, static_cast<unsigned>(r), &worst);
                round_trip_run(broker, &worst);
                receipt_run(program, broker, static_cast<unsigned>(r), &worst);
                two_senders_run(program, broker, static_cast<unsigned>(r), 0, &worst);
                two_senders_run(program, broker, static_cast<unsigned>(r), two_senders_lag_ms,
                                &worst);
                bridge_run(program, &worst);
                instrument_run(program, broker, &worst);
                flood_run(program, broker, dir.path(), &worst);
            }
            idle_run(program, broker, static_cast<unsigned>(r), idle_s, &worst);
        }
    }
    std::printf("Worst of %d runs (load average %s)%s\n", runs, load_average().c_str(),
                worst.incomplete ? ", some strikes missing" : "");
    std::printf("  largest deviation, playout %d ms: %.3f ms; on arrival: %.3f ms\n", playout_ms,
                worst.playout, worst.arrival);
    std::printf("  largest deviation 1.5 s after the boxes' start: %.3f ms\n", worst.settled);
    std::printf("  send to far strike beyond the playout delay: %.3f ms\n", worst.beyond_ms);
    std::printf("  connect+publish+PUBACK %.3f ms; publish to delivery %.3f ms\n", worst.connect_ms,
                worst.delivery_ms);
    std::printf(
        "  receipt heard %.3f ms after the send; rung %.3f ms after the last strike was due; "
        "/TO: until rung %.1f ms, %.1f ms beyond the code and playout\n",
        worst.heard_ms, worst.rung_ms, worst.send_ms, worst.send_beyond_ms);
    std::printf("  two senders to one box: at once %.3f ms; the second %d ms after %.3f ms\n",
                worst.two_at_once, two_senders_lag_ms, worst.two_staggered);
    std::printf(
        "  bridge cut to unknown at every box: %.0f ms (bound %d ms); healed to present %.0f ms\n",
        worst.cut_unknown_ms, presence_every_s * 1000 + 1000, worst.heal_present_ms);
    std::printf("  commutator turned at one box to the repeater moved at the other: %.3f ms\n",
                worst.instrument_ms);
    std::printf("  flood of 10 000: %.1f ms to send, box peak %ld kB\n", worst.flood_ms,
                worst.flood_kb);
    std::printf(
        "  idle box, %d s: %lld ticks (%.3f %% of a core), %d threads of SDL; the next code's "
        "first strike %.3f ms beyond send and playout, its rhythm %.3f ms; its own peak memory "
        "(VmHWM) %ld kB idle, %ld kB once it rang\n",
        idle_s, worst.idle_ticks, 100.0 * worst.idle_ticks / sysconf(_SC_CLK_TCK) / idle_s,
        worst.idle_threads, worst.idle_first_ms, worst.idle_rhythm_ms, worst.idle_peak_kb,
        worst.rung_peak_kb);
    mosquitto_lib_cleanup();
    return 0;
}
