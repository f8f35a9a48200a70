// SPDX-License-Identifier: MIT
// padbench: what starting the gamepad costs a display, on this machine with
// whatever pads it has (none, on the machines this runs on). Each run is a
// process of its own, so that SDL's libraries load as they would in
// cutcube: SDL's event queue started first, as the window's video does, and
// then the pad subsystem, timed, with the memory and the threads it added.
//   padbench           median of nine runs: "pad ms M rss_kB K threads T"
//   padbench --once    one run, the same line
#include "platform/pad/pad.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int threads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* each = tasks ? readdir(tasks) : nullptr)
        if (each->d_name[0] != '.') ++count;
    if (tasks) closedir(tasks);
    return count;
}

int once() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return 1;
    const long before = resident_kb();
    const int threads_before = threads();
    const auto start = std::chrono::steady_clock::now();
    start_pad();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("pad ms %.3f rss_kB %ld threads %d\n", took.count(), resident_kb() - before,
                threads() - threads_before);
    stop_pad();
    SDL_Quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return once();
    std::vector<double> times, memory, added;
    for (int run = 0; run < 9; ++run) {
        int out[2];
        if (pipe(out) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl("/proc/self/exe", argv[0], "--once", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char line[128]{};
        const ssize_t got = read(out[0], line, sizeof line - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double ms = 0, kb = 0, extra = 0;
        if (got <= 0 || std::sscanf(line, "pad ms %lf rss_kB %lf threads %lf", &ms, &kb, &extra) != 3) return 1;
        times.push_back(ms);
        memory.push_back(kb);
        added.push_back(extra);
    }
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + 4, values.end());
        return values[4];
    };
    std::printf("pad ms %.3f rss_kB %.0f threads %.0f\n", median(times), median(memory), median(added));
    return 0;
}
