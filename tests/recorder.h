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
    settrace([](int16_t x, int16_t y, int colour) { recording().push_back({x, y, colour}); });
}

inline std::set<std::pair<int, int>> distinct(const std::vector<plotted>& calls) {
    std::set<std::pair<int, int>> points;
    for (const plotted& p : calls) points.insert({p.x, p.y});
    return points;
}

// A width x height in-memory screen, cleared, opened through initgraph for
// as long as this lives and given back with closegraph after.
struct openscreen {
    openscreen(int width, int height) {
        memorydisplay = memorysettings{};
        memorydisplay.width = width;
        memorydisplay.height = height;
        int driver = 0, mode = 0;
        initgraph(&driver, &mode, "");
        if (graphresult() != 0) {  // another still open
            std::fprintf(stderr, "openscreen: no %dx%d screen\n", width, height);
            std::abort();
        }
    }
    ~openscreen() { closegraph(); }
    openscreen(const openscreen&) = delete;
    openscreen& operator=(const openscreen&) = delete;
};

// The screen as it stood when the display was given back.
inline std::vector<pixel>& lastscreen() {
    static std::vector<pixel> pixels;
    return pixels;
}

// Runs the viewer on a width x height memory display with these key codes.
inline void runviewer(std::vector<uint8_t> keys, int width = screenwidth, int height = screenheight) {
    memorydisplay = memorysettings{};
    memorydisplay.width = width;
    memorydisplay.height = height;
    memorydisplay.script = std::move(keys);
    memorydisplay.closed = [] { lastscreen().assign(screen.pixels, screen.pixels + screen.width * screen.height); };
    viewer();
}

inline size_t litpixels(const std::vector<pixel>& pixels) {
    size_t lit = 0;
    for (pixel p : pixels) lit += p != pixel{0};
    return lit;
}
