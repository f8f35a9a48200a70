// SPDX-License-Identifier: MIT
// cutcube where the machine is against it: no display and no terminal,
// standard output not the terminal, a terminal of one cell or of ten thousand
// columns or of no size at all, TERM unset or unknown. Each run either works
// (its picture, then Esc ends it with status 0) or ends with status 1 having
// printed nothing; none hangs or crashes, and the terminal's settings are as
// they were. The terminal is a pseudo-terminal of the test's own, so that any
// size can be set; every run is made with DISPLAY unset and again with a
// DISPLAY that leads nowhere, which must fall through the same way. And the
// terminal may go away under it, as when its window is closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "program.h"
#include "xserver.h"

namespace {

enum class stream { terminal, nothing, file, pipe, closed };

struct setting {
    const char* what;
    stream in = stream::terminal, out = stream::terminal;
    unsigned short columns = 80, rows = 24;
    std::vector<std::string> environment = {"TERM=xterm-256color"};
    int status = 0;  // 0: it works and Esc ends it
};

// A pseudo-terminal of a given size, its output collected as it comes.
struct pseudo_terminal {
    int master = -1, slave = -1;
    std::string name;
    std::mutex lock;
    std::string output;
    std::atomic<bool> reading{true};
    std::thread reader;

    pseudo_terminal(unsigned short columns, unsigned short rows) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ioctl(master, TIOCSWINSZ, &size);
        reader = std::thread([this] {  // never let the program block on a full terminal
            char buffer[65536];
            while (reading) {
                pollfd ready{master, POLLIN, 0};
                if (poll(&ready, 1, 20) <= 0) continue;
                ssize_t got = read(master, buffer, sizeof buffer);
                if (got <= 0) continue;
                std::lock_guard<std::mutex> held(lock);
                output.append(buffer, size_t(got));
            }
        });
    }
    ~pseudo_terminal() {
        hangup();
        close(slave);
    }
    // As when the terminal's window is closed: the master side goes.
    void hangup() {
        reading = false;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
        master = -1;
    }
    std::string shown() {
        std::lock_guard<std::mutex> held(lock);
        return output;
    }
    termios settings() {
        termios now{};
        tcgetattr(slave, &now);
        return now;
    }
};

bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct ended {
    int status = -1;  // -1: still running after the deadline, and killed
    std::string terminal, out, err;
    bool settings_alike = false;
};

// What is done once cutcube shows something on the terminal.
enum class ending { esc, hangup, hangup_while_drawing };

// Runs cutcube in a session of its own, the pseudo-terminal its controlling
// terminal unless it has no terminal at all.
ended run(const setting& how, const std::string& display, ending end = ending::esc) {
    pseudo_terminal terminal(how.columns, how.rows);
    if (terminal.slave < 0) return {};
    termios before = terminal.settings();
    char name[] = "/tmp/cutcube-environment-XXXXXX";
    int file = mkstemp(name);
    unlink(name);
    int out[2], err[2];
    if (file < 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    bool any_terminal = how.in == stream::terminal || how.out == stream::terminal;
    pid_t child = fork();
    if (child == 0) {
        setsid();
        if (any_terminal) ioctl(terminal.slave, TIOCSCTTY, 0);
        int nothing = open("/dev/null", O_RDWR);
        auto source = [&](stream kind, int pipe_end) {
            return kind == stream::terminal ? terminal.slave
                   : kind == stream::file   ? file
                   : kind == stream::pipe   ? pipe_end
                                            : nothing;
        };
        dup2(source(how.in, nothing), 0);
        dup2(source(how.out, out[1]), 1);
        dup2(err[1], 2);
        for (int fd : {terminal.master, terminal.slave, file, nothing, out[0], out[1], err[0], err[1]}) close(fd);
        if (how.in == stream::closed) close(0);
        if (how.out == stream::closed) close(1), close(2);
        std::vector<std::string> kept;  // what the sanitizer builds are told
        for (const char* option : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(option)) kept.push_back(std::string(option) + "=" + value);
        clearenv();
        for (std::string& variable : kept) putenv(variable.data());
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        become_program(VIEWER, {}, how.environment);
    }
    close(out[1]);
    close(err[1]);
    ended result;
    std::thread errors([&] { result.err = drain(err[0]); });
    std::thread output([&] { result.out = drain(out[0]); });
    bool pressed = false;  // once the terminal shows something, the ending is acted out
    result.status = finish(child, std::chrono::seconds(10), [&] {
        if (pressed || terminal.shown().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the rest of the frame
        pressed = true;
        std::string keys = end == ending::esc ? "\033" : end == ending::hangup ? "" : "\033[C";
        if (end == ending::hangup_while_drawing)
            for (int i = 0; i < 10; ++i) keys += keys;
        if (!keys.empty() && write(terminal.master, keys.data(), keys.size()) != ssize_t(keys.size())) return false;
        if (end != ending::esc) {
            if (end == ending::hangup_while_drawing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            terminal.hangup();
        }
        return true;
    });
    output.join();
    errors.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last bytes through the reader
    result.terminal = terminal.shown();
    lseek(file, 0, SEEK_SET);
    result.out += drain(file);
    result.settings_alike = end != ending::esc || same(before, terminal.settings());  // a hung-up terminal has none
    return result;
}

TEST(environment, eachEitherWorksOrEndsWith1Silently) {
    const setting cases[] = {
        {"no terminal at all", stream::nothing, stream::pipe, 80, 24, {"TERM=xterm-256color"}, 1},
        {"standard output a file", stream::terminal, stream::file, 80, 24, {"TERM=xterm-256color"}, 1},
        {"standard output a pipe", stream::terminal, stream::pipe, 80, 24, {"TERM=xterm-256color"}, 1},
        {"standard input not the terminal", stream::nothing, stream::terminal, 80, 24, {"TERM=xterm-256color"}, 1},
        {"the standard streams closed", stream::closed, stream::closed, 80, 24, {"TERM=xterm-256color"}, 1},
        {"a terminal of 1x1", stream::terminal, stream::terminal, 1, 1},
        {"a terminal of 10000x50", stream::terminal, stream::terminal, 10000, 50},
        {"a terminal of 10000x1", stream::terminal, stream::terminal, 10000, 1},
        {"a terminal that reports no size", stream::terminal, stream::terminal, 0, 0},
        {"a terminal of 32768x24", stream::terminal, stream::terminal, 32768, 24},
        {"a terminal of 1x32768", stream::terminal, stream::terminal, 1, 32768},
        {"a terminal of 65535x65535", stream::terminal, stream::terminal, 65535, 65535},
        {"COLUMNS and LINES of 40000",
         stream::terminal,
         stream::terminal,
         80,
         24,
         {"TERM=xterm-256color", "COLUMNS=40000", "LINES=40000"}},
        {"no size but COLUMNS and LINES of 65536",
         stream::terminal,
         stream::terminal,
         0,
         0,
         {"TERM=xterm-256color", "COLUMNS=65536", "LINES=65536"}},
        {"TERM unset", stream::terminal, stream::terminal, 80, 24, {}, 1},
        {"TERM unknown", stream::terminal, stream::terminal, 80, 24, {"TERM=nonexistent-term"}, 1},
        {"a terminal that cannot move its cursor", stream::terminal, stream::terminal, 80, 24, {"TERM=dumb"}, 1},
    };
    for (const std::string display : {"", ":99999"}) {
        for (const setting& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (display.empty() ? ", DISPLAY unset" : ", DISPLAY=" + display));
            ended result = run(c, display);
            EXPECT_EQ(result.status, c.status) << result.err;
            EXPECT_TRUE(result.settings_alike);
            EXPECT_EQ(result.err, "");
            if (c.status == 0) {
                size_t entered = result.terminal.find("\033[?1049h"), left = result.terminal.rfind("\033[?1049l");
                EXPECT_NE(entered, std::string::npos);
                EXPECT_TRUE(left != std::string::npos && left > entered) << "still on the alternate screen";
            } else {
                EXPECT_EQ(result.terminal + result.out, "");
            }
        }
    }
}

// With no descriptors free for catching signals it takes no display: one
// line, and status 2. Only descriptor 3 is free, for the loader.
TEST(environment, withoutDescriptorsForSignalsItDoesNotStart) {
    finished run = run_program(
        "/bin/bash",
        {"-c",
         "for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ $fd -le 2 ] || exec {fd}>&-; done; ulimit -n 4 && exec \"$0\"",
         VIEWER},
        "", {"DISPLAY=", "TERM=xterm-256color"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cutcube: cannot catch signals: Too many open files\n");
    EXPECT_EQ(run.out, "");
}

// SDL cannot draw on an 8-bit X server: the terminal is used instead, and
// nothing of X is printed.
TEST(environment, anEightBitXServerFallsBackToTheTerminal) {
    x_server eight_bit = start_xvfb(XVFB, "1280x1024x8");
    ASSERT_NE(eight_bit.display, "") << "Xvfb did not start: " XVFB;
    ended result = run({"a terminal"}, eight_bit.display);
    kill(eight_bit.pid, SIGTERM);
    finish(eight_bit.pid, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.terminal.find("\033[?1049h"), std::string::npos) << "not on the terminal";
}

TEST(environment, theTerminalGoingAwayEndsItAsAHangup) {
    const setting terminal{"a terminal"};
    for (ending end : {ending::hangup, ending::hangup_while_drawing}) {
        SCOPED_TRACE(end == ending::hangup ? "waiting for a key" : "while drawing");
        ended result = run(terminal, "", end);
        EXPECT_EQ(result.status, 128 + SIGHUP) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
