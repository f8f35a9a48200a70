// SPDX-License-Identifier: MIT
// terminalbench: what the terminal display costs. Times the reduction of the
// first frame into a 160x50 terminal, then runs cutcube on a pseudo-terminal
// of that size and counts the bytes it writes for the first frame and for one
// arrow key, beside the cells that changed; with --idle, also the CPU time it
// uses over 10 s of waiting for a key.
//   terminalbench [--idle] [--term TERM]
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/reduce.h"
#include "tests/recorder.h"
#include "tests/support.h"

namespace {

constexpr int columns = 160, rows = 50;

std::vector<pixel> screen_after(std::vector<uint8_t> keys) {
    run_viewer(std::move(keys));
    return last_screen();
}

cell_shape shape = braille_cells;  // as cutcube chooses it in a UTF-8 locale

std::vector<cell> reduced(const std::vector<pixel>& pixels) {
    std::vector<cell> cells;
    reduce(pixels.data(), screen_width, screen_height, place_picture(screen_width, screen_height, columns, rows, shape),
           cells);
    return cells;
}

size_t differing(const std::vector<cell>& a, const std::vector<cell>& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += !(a[i] == b[i]);
    return count;
}

void time_reduce(const std::vector<pixel>& frame) {
    picture where = place_picture(screen_width, screen_height, columns, rows, braille_cells);
    std::vector<cell> cells;
    std::vector<double> times;
    for (int run = 0; run < 2000; ++run) {
        auto start = std::chrono::steady_clock::now();
        reduce(frame.data(), screen_width, screen_height, where, cells);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("reduce 640x480 -> %dx%d braille: median %.1f us, fastest %.1f us\n", columns, rows,
                times[times.size() / 2], times[0]);
}

// Everything the program writes until it has been quiet for a while.
size_t quiet_after(int master, int quiet_ms = 300) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, quiet_ms) <= 0) return total;
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return total;
        total += size_t(got);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool idle = false;
    std::string term = "xterm-256color";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0)
            idle = true;
        else if (std::strcmp(argv[i], "--term") == 0 && i + 1 < argc)
            term = argv[++i];
        else
            return std::fprintf(stderr, "usage: terminalbench [--idle] [--term TERM]\n"), 2;
    }
    std::vector<pixel> first = screen_after({uint8_t(key_esc)}),
                       turned = screen_after({0, uint8_t(key_left), uint8_t(key_esc)});
    time_reduce(first);
    if (term.rfind("linux", 0) == 0) shape = half_block_cells;  // the console has no braille
    std::vector<cell> before = reduced(first), after = reduced(turned), blank(before.size());

    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        setenv("TERM", term.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(VIEWER, VIEWER, nullptr);
        _exit(127);
    }
    size_t first_bytes = quiet_after(master);
    size_t first_cells = differing(blank, before);
    std::printf("first frame (TERM=%s): %zu bytes for %zu cells, %.1f bytes a cell\n", term.c_str(), first_bytes,
                first_cells, double(first_bytes) / double(first_cells));
    if (write(master, "\033[D", 3) != 3) return 1;
    size_t left_bytes = quiet_after(master);
    size_t left_cells = differing(before, after);
    std::printf("Left arrow: %zu bytes for %zu changed cells, %.1f bytes a cell\n", left_bytes, left_cells,
                double(left_bytes) / double(left_cells));
    if (idle) {
        double start = cpu_seconds(child);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::printf("idle for 10 s: %.2f s of CPU\n", cpu_seconds(child) - start);
    }
    if (write(master, "\033", 1) != 1) return 1;
    quiet_after(master);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
