// Runs an executable with bytes on its standard input and collects its
// standard output, standard error and exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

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
[[noreturn]] inline void becomeprogram(const std::string& path, const std::vector<std::string>& args,
                                       const std::vector<std::string>& environment = {}) {
    signal(SIGPIPE, SIG_DFL);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

inline finished runprogram(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                           const std::vector<std::string>& environment = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    signal(SIGPIPE, SIG_IGN);  // a program that ends before reading all its input is no fault of the test
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        becomeprogram(path, args, environment);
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
    result.out = drain(out[0]);
    errors.join();
    feeder.join();
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// An extended key: 0 and its scan code.
inline std::string extended(int scancode, int times = 1) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += {'\0', char(scancode)};
    return keys;
}
