// SPDX-License-Identifier: MIT
// Watches a windowed program start, from outside and the same way for any
// program: the time from its start until its window first shows something
// other than black, its peak resident memory after that, and, if asked, the
// CPU time it uses while left alone.
//   firstframe IDLESECONDS PROGRAM [ARGUMENTS...]
// prints "first_frame_s", "peak_rss_mb" and, for IDLESECONDS > 0, "idle_cpu_s".
// The program is ended with SIGTERM afterwards. Needs DISPLAY.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support.h"
#include "tests/xserver.h"

namespace {

using clock_type = std::chrono::steady_clock;

bool shows_something(Display* x, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes)) return false;
    XImage* image =
        XGetImage(x, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool lit = false;
    for (int y = 0; y < image->height && !lit; ++y)
        for (int x0 = 0; x0 < image->width && !lit; ++x0) lit = XGetPixel(image, x0, y) & 0xFFFFFF;
    XDestroyImage(image);
    return lit;
}

long peak_kilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: firstframe IDLESECONDS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const double idle = std::atof(argv[1]);
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "firstframe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    const auto begin = clock_type::now();
    pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    double firstframe = -1;
    for (Window window = 0; clock_type::now() - begin < std::chrono::seconds(10);) {
        if (!window) window = window_of(x, child);
        if (window && shows_something(x, window)) {
            firstframe = std::chrono::duration<double>(clock_type::now() - begin).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // leave the CPU to the program
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it settle
    std::printf("first_frame_s %.3f\npeak_rss_mb %.1f\n", firstframe, double(peak_kilobytes(child)) / 1024);
    if (idle > 0) {
        double before = cpu_seconds(child);
        std::this_thread::sleep_for(std::chrono::duration<double>(idle));
        std::printf("idle_cpu_s %.4f\n", cpu_seconds(child) - before);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(x);
    return firstframe < 0;
}
