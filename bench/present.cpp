// SPDX-License-Identifier: MIT
// The cost of one present of cutcube's window backend: a 640x480 frame of
// palette indices, every pixel changed, scaled into the window surface and
// put on the display.
//   present [FRAMES]    prints "present_ms <median milliseconds per frame>"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/pattern.h"
#include "platform/for_programs.h"
#include "platform/platform.h"
#include "platform/window/window.h"

namespace {

const backend* const displays[] = {&window_backend};

}  // namespace

int main(int argc, char** argv) {
    set_displays(displays);
    int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != 0 || frames < 1) return 1;
    std::vector<double> times;
    for (int frame = 0; frame <= frames; ++frame) {
        for (int y = 0; y <= getmaxy(); ++y)
            for (int x = 0; x <= getmaxx(); ++x) putpixel(int16_t(x), int16_t(y), pattern_colour(x, y, frame));
        auto begin = std::chrono::steady_clock::now();
        window_backend.present(current_screen(), {0, 0, screen_width, screen_height});
        std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
        if (frame > 0) times.push_back(spent.count());  // the first also sets the window up
    }
    closegraph();
    std::nth_element(times.begin(), times.begin() + frames / 2, times.end());
    std::printf("present_ms %.3f\n", times[size_t(frames / 2)]);
}
