// A TCP relay on 127.0.0.1 between a test's two brokers: what a bridge between two clubs runs
// over, which the test can cut (every connection closed, new ones refused) and heal again, as a
// line between the clubs' networks fails and comes back.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace ring {

class TcpRelay {
  public:
    // Relays every connection to its port on to 127.0.0.1:`to_port`.
    explicit TcpRelay(int to_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;
    int port() const { return port_; }
    bool up() const { return listener_ >= 0; }
    // Closes what it relays and refuses new connections until healed.
    void cut();
    void heal();

  private:
    void run();

    int to_port_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte here makes the relay look at its state again
    std::atomic<bool> cut_{false};
    std::atomic<bool> ending_{false};
    std::atomic<unsigned> cuts_{0};
    std::thread thread_;
};

}  // namespace ring
