// The real program rendering into a file: what it leaves when writing fails or a signal ends
// it, a valid file on standard output, a render much faster than the ring, memory that does not
// grow with the ring, and no sound device touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ring_capture.h"
#include "tests/support/wav_corpus.h"

namespace {

namespace fs = std::filesystem;

const std::string program = PEALWIRE_PROGRAM;
// The program's own peak for a render, measured at 1.2-4.2 MB (30-35.5 MB with the sanitizers)
// over this file's cases; a sound file read whole once took 200 MB, a ring held whole 300 MB.
const long render_peak_kb = ring::peak_bound_kb(16 * 1024, 80 * 1024);

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const std::string& b, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// "7 5 5": 17 strikes of 260 ms, three gaps of 375 ms, then 100 + 500 ms: 6.145 s.
const std::uint32_t close_frames = 294960;

ring::Run pealwire(std::vector<std::string> args, std::vector<std::string> env = {},
                   const std::string& copy = program) {
    ring::Launch launch;
    launch.program = copy;
    launch.args = std::move(args);
    launch.set_env = std::move(env);
    return ring::run(launch);
}

// Whether process `pid` has a file in `folder` open, named or not (an unnamed temporary shows
// as the folder's path and a number).
bool writes_into(pid_t pid, const std::string& folder) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.compare(0, folder.size() + 1, folder + "/") == 0) return true;
    }
    return false;
}

// The names in `folder`, sorted.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file of the program's 16-bit mono 48 kHz sound format, "7 5 5" long.
void expect_close_file(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 24), 48000u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), close_frames * 2);
    EXPECT_EQ(bytes.size(), 44 + close_frames * 2);
}

TEST(RenderFile, IsWrittenFastWithoutASoundDevice) {
    ring::TempDir dir;
    const std::string target = dir.path() + "/close.wav";
    // A sound service that cannot open would have SDL complain or the ring take its time.
    ring::Run run = pealwire({"7", "5", "5", "/WAV:" + target},
                             {"SDL_AUDIODRIVER=nonexistent", "PULSE_SERVER=/nonexistent"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The ring takes 6.1 s; a wide margin for a loaded machine and the sanitizers (there a run
    // took 1 s with two other builds going).
    EXPECT_LT(run.wall_ms, 3000);
    expect_close_file(file_text(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RenderFile, GoesToStandardOutputWithTextOnStandardError) {
    ring::Run run = pealwire({"7", "5", "5", "/ECHO", "/WAV:-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "7 5 5\n");
    expect_close_file(run.out);
}

TEST(RenderFile, FailuresLeaveNothingBehind) {
    ring::TempDir dir;
    const std::string copy = dir.path() + "/pealwire";
    fs::copy_file(program, copy);
    const fs::path sounds = fs::path(program).parent_path();
    for (const char* name : {"ding.wav", "Tap.WAV"})
        fs::copy_file(sounds / name, dir.path() + "/" + name);
    std::ofstream(dir.path() + "/Tap.WAV", std::ios::binary) << "RIFF....WAVEjunk";
    const std::string locked = dir.path() + "/locked";
    fs::create_directory(locked);
    const std::string existing = dir.path() + "/existing.wav";
    std::ofstream(existing) << "kept";
    struct Case {
        std::vector<std::string> args;
        std::string command;  // through the shell when not empty
        std::string message;
        bool needs_permissions;
        bool message_on_stderr = false;  // the WAV file is standard output
    };
    const Case cases[] = {
        {{"2", "/WAV:" + dir.path() + "/none/x.wav"},
         "",
         "Error: Can't write WAV file " + dir.path() + "/none/x.wav",
         false},
        {{"2", "/WAV:" + locked + "/x.wav"},
         "",
         "Error: Can't write WAV file " + locked + "/x.wav",
         true},
        {{}, "'" + copy + "' 2 /WAV:- > /dev/full", "Error: Can't write WAV file -", false, true},
        // The disk fills (here, the file size limit is reached: 50 kB) after the header and the
        // first blocks are out: the half-written file goes.
        {{},
         "ulimit -f 100; exec '" + copy + "' 2 /WAV:" + existing,
         "Error: Can't write WAV file " + existing + " (File too large)\n",
         false},
        {{"/TAP", "2", "/WAV:" + existing},
         "",
         "Error: Can't decode audio file " + dir.path() + "/Tap.WAV",
         false},
        {{"2", "/WAV:"}, "", "Error: No WAV file given", false},
    };
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (const Case& c : cases) {
        // Root writes anywhere.
        if (c.needs_permissions && geteuid() == 0) continue;
        ring::Run run = c.command.empty() ? pealwire(c.args, {}, copy)
                                          : pealwire({"-c", c.command}, {}, "/bin/sh");
        EXPECT_EQ(run.status, 2) << c.message;
        const std::string& text = c.message_on_stderr ? run.err : run.out;
        EXPECT_EQ(text.compare(0, c.message.size(), c.message), 0) << text;
        EXPECT_EQ(file_text(existing), "kept");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5)
            << "a file left by: " << c.message;
        EXPECT_TRUE(fs::is_empty(locked));
    }
    fs::permissions(locked, fs::perms::owner_all);
}

// A bell that is no file: refused at once, neither waited on nor read for ever.
TEST(RenderFile, RefusesASoundThatIsNotARegularFile) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    } const cases[] = {
        {"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"Device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring::TempDir dir;
        const std::string copy = dir.path() + "/pealwire";
        fs::copy_file(program, copy);
        c.make(dir.path() + "/ding.wav");
        ring::Run run = pealwire({"2", "/WAV:" + dir.path() + "/out.wav"}, {}, copy);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "Error: Can't decode audio file " + dir.path() + "/ding.wav\n");
        EXPECT_FALSE(fs::exists(dir.path() + "/out.wav"));
    }
}

TEST(RenderFile, ReplacesAnExistingFileWhole) {
    ring::TempDir dir;
    const std::string target = dir.path() + "/out.wav";
    std::ofstream(target) << std::string(2000000, 'x');
    ring::Run run = pealwire({"/CLOSE", "/WAV:" + target});
    EXPECT_EQ(run.status, 0);
    expect_close_file(file_text(target));
}

// "2000 2000": 4000 strikes, 17 minutes, a 100 MB file. Held whole in memory, its samples
// would take three times that; mixed and written block by block, a few MB, to a file or to
// standard output alike.
TEST(RenderFile, MemoryDoesNotGrowWithTheRing) {
    ring::TempDir dir;
    const std::string target = dir.path() + "/long.wav";
    const std::uint64_t frames = 49984800;  // 4000 x 260 ms, a gap of 375 ms, then 600 ms
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string program;
    } cases[] = {
        {"file", {"2000", "2000", "/WAV:" + target}, program},
        {"standard output",
         {"-c", "exec '" + program + "' 2000 2000 /WAV:- > /dev/null"},
         "/bin/sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring::Run run = pealwire(c.args, {}, c.program);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_GT(run.own_peak_kb, 0);
        EXPECT_LT(run.own_peak_kb, render_peak_kb);
    }
    EXPECT_EQ(fs::file_size(target), 44 + frames * 2);
    std::ifstream in(target, std::ios::binary);
    std::string header(44, '\0');
    in.read(&header[0], 44);
    EXPECT_EQ(le32(header, 4), 36 + frames * 2);
    EXPECT_EQ(le32(header, 40), frames * 2);
}

// Ctrl-C, a kill, a closed terminal, a timer, a CPU limit in the middle of a long render: the
// process ends by the signal, as it would have, and takes its half-written file with it; an
// older file stays. Written into an unnamed temporary, not even a kill leaves anything; where
// the file system has no unnamed files (here: /proc/self/fd hidden in a private mount
// namespace, so the file could not be named later), a named temporary, which every signal the
// program holds while writing takes away.
TEST(RenderFile, ASignalLeavesNothingBehind) {
    const int every_ending[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGKILL};
    // Every ending signal but KILL, which nothing can catch.
    const int held[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                        SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};
    struct Case {
        const char* name;
        bool named;
        std::vector<int> signals;
    } const cases[] = {
        {"unnamed temporary", false, {std::begin(every_ending), std::end(every_ending)}},
        {"named temporary", true, {std::begin(held), std::end(held)}},
    };
    for (const Case& c : cases) {
        if (c.named && geteuid() != 0) {
            std::printf("skipped the %s: only root may hide /proc/self/fd\n", c.name);
            continue;
        }
        for (int sig : c.signals) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
            ring::TempDir dir;
            const std::string target = dir.path() + "/long.wav";
            std::ofstream(target) << "kept";
            const std::string empty = dir.path() + "/empty";
            fs::create_directory(empty);
            std::vector<std::string> texts = {program, "2000", "2000", "/WAV:" + target};
            std::string command = program;
            if (c.named) {
                // The shell becomes the program: the process signalled is the one spawned.
                texts = {"unshare", "-m", "sh", "-c",
                         "mount --bind '" + empty + "' /proc/$$/fd && exec '" + program +
                             "' 2000 2000 '/WAV:" + target + "'"};
                command = "/usr/bin/unshare";
            }
            std::vector<char*> argv;
            for (std::string& t : texts) argv.push_back(&t[0]);
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            // The signals come as they would to a program started from a shell.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t defaults;
            sigfillset(&defaults);
            posix_spawnattr_setsigdefault(&attributes, &defaults);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
            pid_t pid = 0;
            ASSERT_EQ(
                posix_spawn(&pid, command.c_str(), &actions, &attributes, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            // Sent once the program has its file open, while the ring is being written into it.
            int status = 0;
            bool temporary = false;
            while (!temporary && waitpid(pid, &status, WNOHANG) == 0) {
                temporary = writes_into(pid, dir.path()) &&
                            fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") == program;
                if (!temporary) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(temporary) << "the render ended before the signal, status " << status;
            kill(pid, sig);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(file_text(target), "kept");
            EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"empty", "long.wav"}));
        }
    }
}

}  // namespace

namespace {

// A FIFO's reader in a thread of its own: what the render wrote into it.
struct FifoReader {
    explicit FifoReader(const std::string& fifo)
        : path(fifo), done(std::async(std::launch::async, [fifo] { return file_text(fifo); })) {}
    // A reader whose writer never came is let go by one, once it has opened the FIFO.
    ~FifoReader() {
        while (done.valid() &&
               done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    }
    std::string bytes() {
        return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? done.get()
                                                                                    : "";
    }
    std::string path;
    std::future<std::string> done;
};

struct TargetCase {
    const char* name;
    // Makes what the target names in the test's folder; returns the /WAV: path.
    std::function<std::string(const std::string& dir)> make;
    const char* reason;  // the system's reason for a refusal; null for a ring written
    // What else must hold once the program is done.
    std::function<void(const std::string& dir, const std::string& target)> check;
    bool needs_root = false;
};

const std::string long_ring = "32767";  // four groups of it: 3.3 GB, 19 s of mixing

}  // namespace

// What a /WAV: path may name. A folder is refused before anything is mixed; what is no regular
// file is written into as it is (a FIFO's reader gets the ring), never replaced; a file that
// is replaced keeps its permissions; any name the folder takes serves. Nothing else is ever
// left in the folder.
TEST(RenderFile, Targets) {
    const auto refused_in_place = [](const std::string& dir, const std::string&) {
        EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    };
    const std::string name254 = std::string(250, 'n') + ".wav";
    std::map<std::string, std::unique_ptr<FifoReader>> readers;
    const TargetCase cases[] = {
        {"Folder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/folder");
             return dir + "/folder";
         },
         "Is a directory", refused_in_place},
        {"FolderWithSeparator",
         [](const std::string& dir) {
             fs::create_directory(dir + "/folder");
             return dir + "/folder/";
         },
         "Is a directory", refused_in_place},
        {"MissingWithSeparator", [](const std::string& dir) { return dir + "/d.wav/"; },
         "Is a directory", nullptr},
        {"Dot", [](const std::string& dir) { return dir + "/."; }, "Is a directory", nullptr},
        {"DotDot", [](const std::string& dir) { return dir + "/.."; }, "Is a directory", nullptr},
        {"Root", [](const std::string&) { return std::string("/"); }, "Is a directory",
         [](const std::string&, const std::string&) {
             for (const std::string& name : listing("/"))
                 EXPECT_EQ(name.find(".pealwire-"), std::string::npos) << name;
         }},
        {"NameTooLong", [](const std::string& dir) { return dir + "/" + std::string(256, 'n'); },
         "File name too long", nullptr},
        {"Socket",
         [](const std::string& dir) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = dir + "/socket";
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
             return path;
         },
         "No such device or address",
         [](const std::string&, const std::string& target) { EXPECT_TRUE(fs::is_socket(target)); }},
        {"Fifo",
         [&readers](const std::string& dir) {
             const std::string path = dir + "/fifo";
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             readers["Fifo"] = std::make_unique<FifoReader>(path);
             return path;
         },
         nullptr,
         [&readers](const std::string&, const std::string& target) {
             EXPECT_TRUE(fs::is_fifo(target));
             expect_close_file(readers["Fifo"]->bytes());
         }},
        {"LinkToAFifo",
         [&readers](const std::string& dir) {
             const std::string path = dir + "/fifo";
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             fs::create_symlink("fifo", dir + "/link");
             readers["LinkToAFifo"] = std::make_unique<FifoReader>(path);
             return dir + "/link";
         },
         nullptr,
         [&readers](const std::string& dir, const std::string& target) {
             EXPECT_TRUE(fs::is_symlink(target));
             EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
             expect_close_file(readers["LinkToAFifo"]->bytes());
         }},
        // A device node of its own, so no shared one is put at risk (root only: mknod).
        {"Device",
         [](const std::string& dir) {
             const std::string path = dir + "/null";
             EXPECT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return path;
         },
         nullptr,
         [](const std::string&, const std::string& target) {
             EXPECT_TRUE(fs::is_character_file(target));
         },
         true},
        {"PrivateFile",
         [](const std::string& dir) {
             const std::string path = dir + "/private.wav";
             std::ofstream(path) << "old";
             EXPECT_EQ(chmod(path.c_str(), 0600), 0);
             return path;
         },
         nullptr,
         [](const std::string&, const std::string& target) {
             struct stat info {};
             ASSERT_EQ(stat(target.c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0600u);
             expect_close_file(file_text(target));
         }},
        // Bits the umask would take from a new file are kept on the one replaced.
        {"GroupWritableFile",
         [](const std::string& dir) {
             const std::string path = dir + "/shared.wav";
             std::ofstream(path) << "old";
             EXPECT_EQ(chmod(path.c_str(), 0664), 0);
             return path;
         },
         nullptr,
         [](const std::string&, const std::string& target) {
             struct stat info {};
             ASSERT_EQ(stat(target.c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0664u);
             expect_close_file(file_text(target));
         }},
        // The link stays and the file it names is replaced, as a shell's redirection writes.
        {"LinkToAFile",
         [](const std::string& dir) {
             std::ofstream(dir + "/real.wav") << "old";
             EXPECT_EQ(chmod((dir + "/real.wav").c_str(), 0640), 0);
             fs::create_symlink("real.wav", dir + "/link.wav");
             return dir + "/link.wav";
         },
         nullptr,
         [](const std::string& dir, const std::string& target) {
             EXPECT_TRUE(fs::is_symlink(target));
             struct stat info {};
             ASSERT_EQ(stat((dir + "/real.wav").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0640u);
             expect_close_file(file_text(dir + "/real.wav"));
         }},
        {"LongestName", [name254](const std::string& dir) { return dir + "/" + name254; }, nullptr,
         [](const std::string&, const std::string& target) {
             expect_close_file(file_text(target));
         }},
    };
    // The usual umask, whatever the caller's, so a mode it would narrow shows.
    const mode_t caller_umask = umask(022);
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) {
            std::printf("skipped %s: only root makes a device node\n", c.name);
            continue;
        }
        ring::TempDir dir;
        const std::string target = c.make(dir.path());
        const std::vector<std::string> before = listing(dir.path());
        std::vector<std::string> args = {"7", "5", "5", "/WAV:" + target};
        if (c.reason != nullptr) args = {long_ring, long_ring, long_ring, long_ring, args.back()};
        ring::Run run = pealwire(args);
        if (c.reason != nullptr) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "Error: Can't write WAV file " + target + " (" + c.reason + ")\n");
            // Refused before mixing: what was asked for takes 19 s and 3.3 GB.
            EXPECT_LT(run.wall_ms, 10000);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.err, "");
        std::vector<std::string> after = listing(dir.path());
        if (c.reason == nullptr && before.size() + 1 == after.size()) {
            // The one new name is the target's.
            EXPECT_NE(std::find(after.begin(), after.end(), fs::path(target).filename().string()),
                      after.end());
        } else {
            EXPECT_EQ(after, before);
        }
        if (c.check) c.check(dir.path(), target);
    }
    umask(caller_umask);
}

// Relative names of a folder, from inside it.
TEST(RenderFile, RefusesTheCurrentFolder) {
    ring::TempDir dir;
    for (const char* name : {".", "..", "./"}) {
        SCOPED_TRACE(name);
        ring::Run run =
            pealwire({"-c", "cd '" + dir.path() + "' && exec '" + program + "' 2 /WAV:" + name}, {},
                     "/bin/sh");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out,
                  std::string("Error: Can't write WAV file ") + name + " (Is a directory)\n");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// The system's own devices, root's to replace: in a private mount namespace over a /dev of the
// test's own, so that a fault could replace nothing shared. Where the namespace cannot be had
// (not root, no unshare), skipped.
TEST(RenderFile, WritesIntoTheSystemsDevicesInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may replace /dev/null";
    const std::string script =
        "mount --make-rprivate / && mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 && "
        "ln -s /proc/self/fd/1 /dev/stdout || exit 77; '" +
        program +
        "' 7 5 5 /WAV:/dev/null || exit 1; "
        "[ -c /dev/null ] || exit 2; '" +
        program +
        "' 7 5 5 /WAV:/dev/stdout | cat; [ -c /dev/null ] && [ -L /dev/stdout ] || exit 3";
    ring::Run run = pealwire({"-m", "sh", "-c", script}, {}, "/usr/bin/unshare");
    if (run.status == 77 || (run.status == 1 && run.out.empty() && !run.err.empty()))
        GTEST_SKIP() << "no private mount namespace here: " << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    expect_close_file(run.out);
}

namespace {

struct SoundCase {
    std::string name;
    std::function<void(const std::string& bell)> make;
    int status;
    std::string out;  // what the program says, "%s" standing for the sound file's path
    std::string err;
    bool as_another_user = false;  // root reads any file: the program runs as nobody
};

std::string with_path(std::string text, const std::string& path) {
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

}  // namespace

// The render reads its sound as the live ring does, through the one reader: every file of the
// malformed corpus, which a live ring plays as silence, is refused before anything is written;
// a long recording is read as its first seconds; an unreadable one is reported with the
// system's reason. Each run within a memory bound that no file's claims can move, nothing left
// in the target's folder but a whole ring.
TEST(RenderFile, SoundFiles) {
    std::vector<SoundCase> cases;
    for (const wav_corpus::Case& c : wav_corpus::malformed()) {
        const std::string bytes = c.bytes;
        cases.push_back(
            {c.name,
             [bytes](const std::string& bell) { std::ofstream(bell, std::ios::binary) << bytes; },
             2, "Error: Can't decode audio file %s\n", ""});
    }
    // 200 MB of which a strike sounds the first 2 s: the rest is never read (a sparse file).
    cases.push_back({"LongRecording",
                     [](const std::string& bell) {
                         std::string sound;
                         for (int i = 0; i < 48000; ++i)
                             sound += wav_corpus::le(static_cast<unsigned>(i % 64) * 256, 2);
                         const std::uint64_t data = 200000000;
                         std::string bytes = wav_corpus::wav_file({1, 1, 48000, 16}, sound);
                         bytes.replace(4, 4, wav_corpus::le(36 + data, 4));
                         bytes.replace(40, 4, wav_corpus::le(data, 4));
                         std::ofstream(bell, std::ios::binary) << bytes;
                         fs::resize_file(bell, 44 + data);
                     },
                     0, "", ""});
    cases.push_back({"Unreadable",
                     [](const std::string& bell) {
                         std::ofstream(bell, std::ios::binary)
                             << wav_corpus::wav_file({1, 1, 48000, 16}, std::string(9600, 'x'));
                         ASSERT_EQ(chmod(bell.c_str(), 0), 0);
                     },
                     2, "", "Error: Can't read audio file %s (Permission denied)\n", true});
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        ring::TempDir dir;
        const std::string copy = dir.path() + "/pealwire";
        std::error_code linked;
        fs::create_hard_link(program, copy, linked);
        if (linked) fs::copy_file(program, copy);
        const std::string bell = dir.path() + "/ding.wav";
        c.make(bell);
        const std::string folder = dir.path() + "/out";
        fs::create_directory(folder);
        std::vector<std::string> args = {"7", "5", "5", "/WAV:" + folder + "/out.wav"};
        std::string launched = copy;
        if (c.as_another_user && geteuid() == 0) {
            if (access("/usr/bin/setpriv", X_OK) != 0) {
                std::printf("skipped %s: root, and no setpriv\n", c.name.c_str());
                continue;
            }
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", copy});
            launched = "/usr/bin/setpriv";
        }
        ring::Run run = pealwire(args, {}, launched);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, with_path(c.out, bell));
        EXPECT_EQ(run.err, with_path(c.err, bell));
        // A refusal may end the program before its first sample: then there is no peak to see.
        if (c.status == 0) {
            EXPECT_GT(run.own_peak_kb, 0);
        }
        EXPECT_LT(run.own_peak_kb, render_peak_kb);
        if (c.status == 0) {
            EXPECT_EQ(listing(folder), std::vector<std::string>{"out.wav"});
            expect_close_file(file_text(folder + "/out.wav"));
        } else {
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}

// The ring goes out in large writes, to a file or to standard output: a C library's buffer of
// its own block size would cut it into thousands of them. Counted by strace where it is there
// and may trace.
TEST(RenderFile, WritesInLargeBlocks) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
    ring::TempDir dir;
    const std::string log = dir.path() + "/writes";
    // A sanitizer build's leak check cannot run under a tracer; the rest of it can.
    const std::string trace =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
        "strace -f -qq -e trace=write -e signal=none -o '" +
        log + "' '";
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"file", trace + program + "' 7 5 5 /WAV:'" + dir.path() + "/out.wav'"},
        {"standard output", trace + program + "' 7 5 5 /WAV:- > '" + dir.path() + "/out.wav'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring::Run run = pealwire({"-c", c.command}, {}, "/bin/sh");
        if (run.status != 0 && run.err.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "strace may not trace here: " << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = file_text(dir.path() + "/out.wav");
        expect_close_file(bytes);
        std::ifstream in(log);
        size_t writes = 0;
        for (std::string line; std::getline(in, line);)
            writes += line.find("write(") != std::string::npos;
        // 590 kB: a few writes of 64 kB or more, not 145 of 4 kB.
        EXPECT_GT(writes, 0u);
        EXPECT_LE(writes, bytes.size() / 65536 + 2);
    }
}
