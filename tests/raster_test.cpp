// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "raster/line.h"
#include "recorder.h"

namespace {

struct linecase {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;  // in plotting order
};

std::vector<std::pair<int, int>> drawn(int x1, int y1, int x2, int y2) {
    record();
    drawline(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), 7);
    settrace(nullptr);
    std::vector<std::pair<int, int>> points;
    for (const plotted& p : recording()) {
        EXPECT_EQ(p.color, 7);
        points.push_back({p.x, p.y});
    }
    return points;
}

TEST(drawline, plotsEachOctantInOrderWhicheverEndpointComesFirst) {
    const linecase cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // d starts at 0: the tie steps diagonally
        {0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
        {0, 5, 2, 0, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}, {0, 5}}},                 // steep, falling
        {0, 0, 6, -3, {{0, 0}, {1, -1}, {2, -1}, {3, -2}, {4, -2}, {5, -3}, {6, -3}}},  // shallow, falling
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {0, 0, 0, -4, {{0, -4}, {0, -3}, {0, -2}, {0, -1}, {0, 0}}},
        {3, 3, 3, 3, {{3, 3}}},
        {-30000, 0, 30000, 0, {{-30000, 0}}},  // the extent wraps to -5536: steep, one pixel
    };
    for (const linecase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
        EXPECT_EQ(drawn(c.x1, c.y1, c.x2, c.y2), c.pixels);
        EXPECT_EQ(drawn(c.x2, c.y2, c.x1, c.y1), c.pixels);
    }
}

TEST(drawline, longLinesHaveTheMajorExtentPlusOnePixels) {
    EXPECT_EQ(drawn(-32768, -32768, 32767, -32768).size(), 1u);  // extent -1 after wrapping
    EXPECT_EQ(drawn(-16000, 100, 16000, -200).size(), 32001u);
    EXPECT_EQ(drawn(5, -16383, -7, 16383).size(), 32767u);
}

TEST(putpixel, clipsEverythingOffTheScreen) {
    runviewer({27}, 4, 3);  // the 4x3 framebuffer stays behind after closegraph
    std::vector<pixel> cleared(12, pixel{0});
    std::copy(cleared.begin(), cleared.end(), screen.pixels);
    const int16_t outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-32768, 1}, {32767, 2}, {1, 32767}};
    for (auto [x, y] : outside) putpixel(x, y, 15);
    EXPECT_EQ(litpixels({screen.pixels, screen.pixels + 12}), 0u);
    putpixel(3, 2, 15);
    EXPECT_EQ(screen.pixels[11], pixel{15});
}

}  // namespace
