// A mosquitto broker of a test's or a benchmark's own, on a free port of 127.0.0.1 with its own
// configuration file, stopped by its process id; and the process and loopback socket helpers
// around it. Shared by the linked boxes' end-to-end tests and their benchmark.
#pragma once

#include <string>
#include <vector>

namespace ring {

// Where Debian installs the broker and its clients.
extern const char* const mosquitto_program;
extern const char* const pub_program;
extern const char* const sub_program;

// A port of 127.0.0.1 that nobody listens on now.
int free_port();
// A socket connected to 127.0.0.1:`port`, or -1.
int connect_loopback(int port);
// True when something accepts connections on 127.0.0.1:`port`.
bool accepts(int port);
// A socket listening on a free port of 127.0.0.1, its port in `port`; -1 when none could be had.
int listen_loopback(int* port);

// Starts `args` (the program's path first) with standard input and output on /dev/null and its
// standard error in the file `err`: its process id, or -1.
int spawn(const std::vector<std::string>& args, const std::string& err = "/dev/null");
// Waits for the process `pid` to end: its exit status, or -1 when a signal ended it.
int wait_status(int pid);

// A broker on a free port, its configuration and log in `dir`: anonymous clients allowed,
// unless `more` (added to the configuration: a password file, TLS) says otherwise. Started at
// once, stopped when it goes.
class BrokerProcess {
  public:
    explicit BrokerProcess(const std::string& dir, const std::string& more = "");
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;
    // Starts it and waits (bounded) until it accepts connections.
    void start();
    // Ends it (SIGTERM) and waits for it.
    void stop();
    int port() const { return port_; }
    // The switch that names it to the program.
    std::string address() const { return "/BROKER:127.0.0.1:" + std::to_string(port_); }
    bool up() const;

  private:
    std::string dir_;
    int port_;
    int pid_ = -1;
};

}  // namespace ring
