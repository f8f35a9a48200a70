// Draws long lines in each octant into the shared framebuffer, for counting
// the rasterizer's instructions per plotted pixel under callgrind:
//   valgrind --tool=callgrind --toggle-collect='drawline*' rasterlines
// It prints the number of pixels it plotted.
#include <cstdio>

#include "platform/backend.h"
#include "platform/memory/memory.h"
#include "platform/platform.h"
#include "raster/line.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}

namespace {

long plotted = 0;

void count(int16_t, int16_t, int) { ++plotted; }

}  // namespace

int main() {
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    // Through the centre of a 640x480 screen, one line per octant, each
    // direction given both ways round.
    const int16_t ends[][4] = {
        {20, 100, 620, 380}, {20, 380, 620, 100}, {180, 10, 460, 470}, {460, 10, 180, 470},
        {620, 380, 20, 100}, {620, 100, 20, 380}, {460, 470, 180, 10}, {180, 470, 460, 10},
    };
    for (int pass = 0; pass < 200; ++pass) {
        for (const auto& e : ends) drawline(e[0], e[1], e[2], e[3], int16_t(1 + pass % 15));
    }
    // Count once more with a trace, outside the measured drawing.
    settrace(count);
    for (const auto& e : ends) drawline(e[0], e[1], e[2], e[3], 1);
    std::printf("%ld\n", plotted * 200);
    closegraph();
}
