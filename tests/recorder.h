// SPDX-License-Identifier: MIT
// Test fixtures: a recorder of putpixel calls, an in-memory screen to draw
// on, and a run of the whole viewer on an in-memory display with a key script
// that aborts when it runs out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/for_programs.h"
#include "platform/memory/memory.h"
#include "platform/platform.h"
#include "trace.h"
#include "viewer/viewer.h"

inline std::vector<plotted>& recording() {
    static std::vector<plotted> calls;
    return calls;
}

// Records every putpixel call from here on.
inline void record() {
    recording().clear();
    set_trace([](int16_t x, int16_t y, int colour) { recording().push_back({x, y, colour}); });
}

inline std::set<std::pair<int, int>> distinct(const std::vector<plotted>& calls) {
    std::set<std::pair<int, int>> points;
    for (const plotted& p : calls) points.insert({p.x, p.y});
    return points;
}

inline const backend* const memory_only[] = {&memory_backend};

// A width x height in-memory screen, cleared, opened through initgraph for
// as long as this lives and given back with closegraph after.
struct open_screen {
    open_screen(int width, int height) {
        set_displays(memory_only);
        memory_display = memory_settings{};
        memory_display.width = width;
        memory_display.height = height;
        int driver = 0, mode = 0;
        initgraph(&driver, &mode, "");
        if (graphresult() != 0) {  // another still open
            std::fprintf(stderr, "openscreen: no %dx%d screen\n", width, height);
            std::abort();
        }
    }
    ~open_screen() { closegraph(); }
    open_screen(const open_screen&) = delete;
    open_screen& operator=(const open_screen&) = delete;
};

// The screen as it stood when the display was given back.
inline std::vector<pixel>& last_screen() {
    static std::vector<pixel> pixels;
    return pixels;
}

// Runs the viewer on a width x height memory display with these key codes.
inline void run_viewer(std::vector<uint8_t> keys, int width = screen_width, int height = screen_height) {
    memory_display = memory_settings{};
    memory_display.width = width;
    memory_display.height = height;
    memory_display.script = std::move(keys);
    memory_display.closed = [] {
        const framebuffer& screen = current_screen();
        last_screen().assign(screen.pixels, screen.pixels + screen.width * screen.height);
    };
    set_displays(memory_only);
    viewer();
}

inline size_t lit_pixels(const std::vector<pixel>& pixels) {
    size_t lit = 0;
    for (pixel p : pixels) lit += p != pixel{0};
    return lit;
}
