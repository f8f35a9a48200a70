// SPDX-License-Identifier: MIT
// Draws long lines into the shared framebuffer, untraced, so that drawline
// clips each once and stores its pixels itself, for counting the
// rasterizer's instructions per plotted pixel under callgrind:
//   valgrind --tool=callgrind --toggle-collect='drawline*' rasterlines [OCTANT]
// OCTANT 0 to 7 draws only the line of that octant, any other value or none
// all eight. It prints the octants' names (by compass direction from the
// first endpoint, south being down the screen) and the number of pixels
// plotted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/for_programs.h"
#include "platform/memory/memory.h"
#include "platform/platform.h"
#include "raster/line.h"

namespace {

struct line {
    const char* name;
    int16_t x1, y1, x2, y2;
};

// Through the middle of a 640x480 screen and on it throughout, so that every
// call plots; each direction given both ways round.
constexpr line lines[] = {
    {"ESE", 20, 100, 620, 380}, {"ENE", 20, 380, 620, 100}, {"SSE", 180, 10, 460, 470}, {"SSW", 460, 10, 180, 470},
    {"WNW", 620, 380, 20, 100}, {"WSW", 620, 100, 20, 380}, {"NNW", 460, 470, 180, 10}, {"NNE", 180, 470, 460, 10},
};
constexpr int passes = 200;

// The major extent plus one, as drawline promises.
long pixels_of(const line& l) { return std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1)) + 1; }

}  // namespace

int main(int argc, char** argv) {
    const int only = argc > 1 ? std::atoi(argv[1]) : -1;
    static const backend* const displays[] = {&memory_backend};
    set_displays(displays);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    long plotted = 0;
    std::string names;
    for (int i = 0; i < 8; ++i) {
        if (only >= 0 && only < 8 && only != i) continue;
        for (int pass = 0; pass < passes; ++pass)
            drawline(lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, int16_t(1 + pass % 15));
        plotted += pixels_of(lines[i]) * passes;
        names += names.empty() ? lines[i].name : std::string(",") + lines[i].name;
    }
    std::printf("%s %ld\n", names.c_str(), plotted);
    closegraph();
}
