// The broker process and the loopback sockets, on POSIX.
#include "tests/support/broker_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

// Runs a mosquitto process for a test and offers the loopback sockets used to find a port for it
// and probe it. Constructing a broker picks a port, writes the configuration and starts the
// program; start() then polls the port through accepts() until a connection succeeds. The port and
// configuration are fixed at construction, so stop() followed by start() brings the broker back at
// the same address. The process id ties these together: it is above zero only between a successful
// spawn and the next stop().
extern char** environ;

namespace ring {

const char* const mosquitto_program = "/usr/sbin/mosquitto";
const char* const pub_program = "/usr/bin/mosquitto_pub";
const char* const sub_program = "/usr/bin/mosquitto_sub";

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 has the kernel pick an unused port at bind; getsockname then reads the number back.
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

int connect_loopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool accepts(int port) {
    const int fd = connect_loopback(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int listen_loopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // `*port` is written only when all three calls succeed; on failure it keeps the caller's
    // value.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int spawn(const std::vector<std::string>& args, const std::string& err) {
    // argv needs writable char pointers, so they point into this copy, which must not be resized
    // or destroyed before posix_spawn returns.
    std::vector<std::string> texts = args;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not search PATH, so argv[0] has to be a
    // path.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

int wait_status(int pid) {
    int status = 0;
    // A signal handled during the wait interrupts waitpid, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BrokerProcess::BrokerProcess(const std::string& dir, const std::string& more)
    : dir_(dir), port_(free_port()) {
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete before start() has the broker read it.
    std::ofstream(dir + "/mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                           << "persistence false\nmax_queued_messages 20000\n"
                                           << (more.empty() ? "allow_anonymous true\n" : more);
    start();
}

BrokerProcess::~BrokerProcess() {
    stop();
}

void BrokerProcess::start() {
    pid_ = spawn({mosquitto_program, "-c", dir_ + "/mosquitto.conf"}, dir_ + "/mosquitto.log");
    // At most 500 sleeps of 10 ms, about 5 s; running out raises no error, so up() tells whether
    // the broker answers.
    for (int i = 0; i < 500 && pid_ > 0 && !accepts(port_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BrokerProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_status(pid_);
    }
    // Makes a second stop(), such as the destructor's after an explicit one, do nothing.
    pid_ = -1;
}

bool BrokerProcess::up() const {
    return pid_ > 0 && accepts(port_);
}

}  // namespace ring
