// SPDX-License-Identifier: MIT
// Runs an executable with bytes on its standard input and collects its
// standard output, standard error and exit status, or starts one in the
// background and waits for it to end; and reads what the end-to-end tests
// look at besides: a file, a process's line in /proc.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "viewer/viewer.h"

// The status of a waited-for child as a shell gives it: the exit status, or
// 128 + the signal that ended it.
inline int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

struct finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

inline std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    close(fd);
    return text;
}

// In a forked child: sets the extra environment and becomes the program,
// with SIGPIPE back to its default whatever the test ignores.
[[noreturn]] inline void become_program(const std::string& path, const std::vector<std::string>& args,
                                        const std::vector<std::string>& environment = {}) {
    signal(SIGPIPE, SIG_DFL);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

// As run_program below, but standard output goes to `take` as it comes instead
// of into the result: for outputs too large to keep.
inline finished run_program(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                            const std::vector<std::string>& environment,
                            const std::function<void(const char* bytes, size_t count)>& take) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    signal(SIGPIPE, SIG_IGN);  // a program that ends before reading all its input is no fault of the test
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        become_program(path, args, environment);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    finished result;
    std::thread feeder([&] {
        for (size_t sent = 0; sent < input.size();) {
            ssize_t wrote = write(in[1], input.data() + sent, input.size() - sent);
            if (wrote <= 0) break;
            sent += size_t(wrote);
        }
        close(in[1]);
    });
    std::thread errors([&] { result.err = drain(err[0]); });
    char buffer[65536];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) take(buffer, size_t(got));
    close(out[0]);
    errors.join();
    feeder.join();
    int status = 0;
    waitpid(child, &status, 0);
    result.status = exit_status(status);
    return result;
}

inline finished run_program(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                            const std::vector<std::string>& environment = {}) {
    std::string out;
    finished result =
        run_program(path, args, input, environment, [&](const char* bytes, size_t count) { out.append(bytes, count); });
    result.out = std::move(out);
    return result;
}

// A program running in the background, its standard input /dev/null.
struct started {
    pid_t pid = -1;
    int output = -1;  // the read end of its standard output and error, or -1 when they go to /dev/null
};

inline started start(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {}, bool capture = true) {
    int out[2];
    if (pipe(out)) return {};
    pid_t child = fork();
    if (child == 0) {
        // As a desktop starts a program, whatever this test run inherited
        // (a background job ignores SIGINT, for one).
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(capture ? out[1] : null, 1);
        dup2(capture ? out[1] : null, 2);
        close(null);
        close(out[0]);
        close(out[1]);
        become_program(path, args, environment);
    }
    close(out[1]);
    if (!capture) {
        close(out[0]);
        return {child, -1};
    }
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    return {child, out[0]};
}

// A descriptor that becomes readable when process `pid` ends, or -1 when
// there is no such process. (Through syscall: glibc 2.36's declaration of
// pidfd_open lacks C linkage.)
inline int process_descriptor(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// A picture in `folder` that is not among `known`, once one is there
// whole (renamed into place, so never half written); "" when none comes
// within `limit`.
inline std::filesystem::path new_picture(const std::filesystem::path& folder, std::vector<std::filesystem::path>& known,
                                         std::chrono::milliseconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".png" || std::count(known.begin(), known.end(), entry.path())) continue;
            known.push_back(entry.path());
            return entry.path();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Waits until `ready` is readable or `limit` has passed: true in the first
// case. With `meanwhile`, it is called every 5 ms in between and returns
// false to give up.
inline bool wait_for(int ready, std::chrono::milliseconds limit, const std::function<bool()>& meanwhile = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd wait{ready, POLLIN, 0};
        if (poll(&wait, 1, int(meanwhile ? std::min<long>(left.count(), 5) : left.count())) > 0) return true;
        if (meanwhile && !meanwhile()) return false;
    }
}

// Waits for any process, child or not, to end: false if it still ran after
// `limit`. The process's descriptor becomes readable when it ends, so the
// wait takes no longer than the process.
inline bool wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
    int process = process_descriptor(pid);
    if (process < 0) return errno == ESRCH;  // already gone
    bool ended = wait_for(process, limit);
    close(process);
    return ended;
}

// Waits for a child: its exit status (128 + signal for a death by signal), or
// -1 if it was still running after `limit`, or when `meanwhile` gave up on it,
// and had to be killed. `meanwhile` is called every 5 ms while the child
// runs, to act on the program; it returns false to give up.
inline int finish(pid_t pid, std::chrono::milliseconds limit, const std::function<bool()>& meanwhile = {}) {
    int process = process_descriptor(pid);
    bool ended = process >= 0 && wait_for(process, limit, meanwhile);
    if (process >= 0) close(process);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return ended ? exit_status(status) : -1;
}

// A started program's status, by finish, and its output, each taken once:
// the program is not waited for, nor its output closed, a second time.
inline int take_status(started& run, std::chrono::milliseconds limit) {
    int status = finish(run.pid, limit);
    run.pid = -1;
    return status;
}
inline std::string take_output(started& run) {
    std::string text = drain(run.output);
    run.output = -1;
    return text;
}

// A fresh folder for one test's files, removed with everything in it.
struct scratch {
    std::filesystem::path path;
    scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "cutcube-test-XXXXXX").string();
        path = mkdtemp(name.data()) ? name : "";
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    ~scratch() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    // The names in it, in order.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path)) found.insert(entry.path().filename());
        return found;
    }
};

// The bytes of a file from `offset` on; "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path, std::streamoff offset = 0) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The fields of /proc/PID/stat after the command's name, the state first; ""
// when the process is gone or is a zombie waiting to be reaped.
inline std::string process_fields(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');  // the name may hold any character, ')' too
    if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z') return "";
    return stat.substr(end + 2);
}

// Every signal whose default action ends the process, with a core dump or
// without. SIGKILL and SIGSTOP, which cannot be caught, are not among them;
// MIPS has no SIGSTKFLT.
inline std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

// An extended key: 0 and its scan code.
inline std::string extended(int scancode, int times = 1) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += {'\0', char(scancode)};
    return keys;
}
