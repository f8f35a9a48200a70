// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "raster/line.h"
#include "recorder.h"

namespace {

// Checks line and pixel drawing in two ways: by the points a trace receives, and by what ends up
// in the framebuffer. The first line tests install a trace, draw, remove it and compare the
// recorded points. The later ones draw the same line on an open in-memory screen with and without
// a trace and require equal results. Trace, recording and screen are shared state, so the trace
// comes off after each use, and a screen must be open before the framebuffer is read.
struct line_case {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;  // in plotting order
};

// record() empties the shared list as well as installing the trace, so the points returned belong
// to this one line.
std::vector<std::pair<int, int>> drawn(int x1, int y1, int x2, int y2) {
    record();
    drawline(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), 7);
    set_trace(nullptr);
    std::vector<std::pair<int, int>> points;
    for (const plotted& p : recording()) {
        EXPECT_EQ(p.colour, 7);
        points.push_back({p.x, p.y});
    }
    return points;
}

TEST(drawline, plotsEachOctantInOrderWhicheverEndpointComesFirst) {
    // The first row follows from d = 2 dy - dx = -1. A negative d steps along x alone and adds 2
    // dy = 4; otherwise the step is diagonal and adds 2 (dy - dx) = -6. So d runs -1, 3, -3, 1,
    // -5, and y rises on the second and fourth steps.
    const line_case cases[] = {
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
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
        EXPECT_EQ(drawn(c.x1, c.y1, c.x2, c.y2), c.pixels);
        // Swapping the ends must change neither the pixels nor their order: shallow lines are
        // plotted from the smaller x, steep ones from the smaller y.
        EXPECT_EQ(drawn(c.x2, c.y2, c.x1, c.y1), c.pixels);
    }
}

TEST(drawline, longLinesHaveTheMajorExtentPlusOnePixels) {
    EXPECT_EQ(drawn(-32768, -32768, 32767, -32768).size(), 1u);  // extent -1 after wrapping
    // Both extents still fit in 16 bits: 32000 across gives 32001 pixels, and 2 * 16383 = 32766
    // down gives 32767.
    EXPECT_EQ(drawn(-16000, 100, 16000, -200).size(), 32001u);
    EXPECT_EQ(drawn(5, -16383, -7, 16383).size(), 32767u);
}

TEST(putpixel, clipsNegativeCoordinatesOnAScreenWiderThanTheirRange) {
    // The width has to exceed 35536, or a column misread as unsigned would be clipped anyway and
    // the test would pass without proving anything.
    const open_screen display(40000, 2);
    const framebuffer& screen = current_screen();
    for (bool traced : {false, true}) {
        blank_screen();
        if (traced) set_trace([](int16_t, int16_t, int) {});
        putpixel(-30000, 0, 15);  // would be column 35536 if read as unsigned
        putpixel(0, -1, 15);
        putpixel(32767, 1, 15);
        set_trace(nullptr);
        EXPECT_EQ(lit_pixels({screen.pixels, screen.pixels + 80000}), 1u) << (traced ? "traced" : "untraced");
        // Row 1 starts at offset 40000, so this is the pixel at (32767, 1), the one call of the
        // three that lies on the screen.
        EXPECT_EQ(screen.pixels[40000 + 32767], pixel{15});
    }
}

TEST(putpixel, clipsEverythingOffTheScreen) {
    const open_screen display(4, 3);
    const framebuffer& screen = current_screen();
    // Each point is out of range in one coordinate only, so a single missing bound shows. Without
    // the right-hand check, for instance, (4, 0) would land at offset 4, which is the pixel (0,
    // 1).
    const int16_t outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-32768, 1}, {32767, 2}, {1, 32767}};
    for (auto [x, y] : outside) putpixel(x, y, 15);
    EXPECT_EQ(lit_pixels({screen.pixels, screen.pixels + 12}), 0u);
    // The last pixel, at 2 * 4 + 3 = 11, must still light: clipping that rejected everything would
    // pass the check above.
    putpixel(3, 2, 15);
    EXPECT_EQ(screen.pixels[11], pixel{15});
}

// Untraced, drawline stores only the part of the line on the screen itself;
// traced, it hands every point to putpixel. The two must leave the
// framebuffer, and the rectangle counted as drawn into, exactly alike; and
// each must count every pixel it lit as drawn, which the next present looks
// at.
struct drawing {
    std::vector<pixel> pixels;
    // In the order x0, y0, x1, y1; x1 and y1 lie one past the last column and row.
    std::array<int, 4> drawn;
    bool changed;
    bool operator==(const drawing&) const = default;
};

drawing drawn_with(bool traced, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const framebuffer& screen = current_screen();
    // Blanking first keeps the previous line's pixels out of this comparison.
    blank_screen();
    if (traced) set_trace([](int16_t, int16_t, int) {});
    drawline(x1, y1, x2, y2, 9);
    set_trace(nullptr);
    const area drawn = drawn_since_present();
    size_t outside = 0;
    for (int y = 0; y < screen.height; ++y) {
        const pixel* row = screen.pixels + size_t(y) * size_t(screen.width);
        for (int x = 0; x < screen.width; ++x)
            outside += row[x] != pixel{0} && (x < drawn.x0 || x >= drawn.x1 || y < drawn.y0 || y >= drawn.y1);
    }
    EXPECT_EQ(outside, 0u) << "lit outside " << drawn.x0 << "," << drawn.y0 << " to " << drawn.x1 << "," << drawn.y1
                           << (traced ? ", traced" : "") << " (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
                           << ") on " << screen.width << "x" << screen.height;
    // The pixels are copied out, because the next call blanks and redraws the same framebuffer.
    return {{screen.pixels, screen.pixels + size_t(screen.width) * size_t(screen.height)},
            {drawn.x0, drawn.y0, drawn.x1, drawn.y1},
            !drawn.empty()};
}

// Both ways, and the pixels lit by the clipped walk.
size_t compare_paths(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const drawing clipped = drawn_with(false, x1, y1, x2, y2);
    const drawing per_pixel = drawn_with(true, x1, y1, x2, y2);
    EXPECT_TRUE(clipped == per_pixel) << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") on "
                                      << current_screen().width << "x" << current_screen().height;
    // A line that misses the screen must leave the drawn rectangle empty, and one that lights even
    // a single pixel must not.
    EXPECT_EQ(clipped.changed, lit_pixels(clipped.pixels) > 0);
    return lit_pixels(clipped.pixels);
}

// A coordinate anywhere in the 16-bit range, but mostly near what matters:
// the screen's edges, the 16-bit wrap, and the screen itself.
int16_t coordinate(std::mt19937& random, int size) {
    const int near = int(random() % 9) - 4;
    const int edges[] = {0, size - 1, size, -1};
    const int wraps[] = {-32768, 32767, -16384, 16384, 16383, -16385};
    switch (random() % 4) {
        case 0: return int16_t(random());
        // The sum is made in int and then cut to 16 bits: on a 40000 wide screen the edge 40000
        // becomes -25536.
        case 1: return int16_t(edges[random() % 4] + near);
        case 2: return int16_t(wraps[random() % 6] + near);
        // From 4 before the screen to 3 past its last valid coordinate plus one, that is -4 to
        // size + 3.
        default: return int16_t(int(random() % uint32_t(size + 8)) - 4);
    }
}

// The second end: as far again from the first as the extents where dx, dy
// or a decision increment (2 dy, 2 (dy - dx)) wraps, or anywhere.
int16_t far_end(std::mt19937& random, int16_t from, int size) {
    // These sit on either side of a wrap. Twice 16383 is 32766 and fits, while twice 16384 does
    // not. 49151 wraps to -16385, whose double wraps again, but 49152 wraps to -16384, whose
    // double just fits.
    const int extents[] = {16383, 16384, 32767, 32768, 49151, 49152, 65535};
    if (random() % 3) return coordinate(random, size);
    const int extent = extents[random() % 7] + int(random() % 9) - 4;
    return int16_t(from + (random() % 2 ? extent : -extent));
}

TEST(drawline, clippedAndPerPixelWalksDrawAlikeAtTheEdges) {
    struct edge_case {
        const char* what;
        int width, height;
        int16_t x1, y1, x2, y2;
        // Pixels expected on the screen, whichever end comes first.
        size_t lit;
    };
    // The corner rows differ by one step: points from (-5, 5) to (5, -5) have x + y = 0 and meet
    // the screen only at (0, 0), while those from (-5, 4) to (5, -6) have x + y = -1 and miss it.
    const edge_case cases[] = {
        {"through the top-left corner pixel alone", 64, 48, -5, 5, 5, -5, 1},
        {"through the top-right corner pixel alone", 64, 48, 58, -5, 68, 5, 1},
        {"through the bottom-left corner pixel alone", 64, 48, -5, 42, 5, 52, 1},
        {"through the bottom-right corner pixel alone", 64, 48, 58, 52, 68, 42, 1},
        {"one step outside the top-left corner", 64, 48, -5, 4, 5, -6, 0},
        {"to the corner pixel from 16384 away, where 2 dy wraps", 640, 480, -16384, 16384, 0, 0, 1},
        {"along the top edge and beyond both ends", 64, 48, -1000, 0, 1000, 0, 64},
        {"along the bottom edge", 64, 48, 0, 47, 63, 47, 64},
        {"along the left edge and beyond both ends", 64, 48, 0, -1000, 0, 1000, 48},
        {"along the right edge", 64, 48, 63, 47, 63, 0, 48},
        {"one row above the top edge", 64, 48, -1000, -1, 1000, -1, 0},
        {"one column right of the right edge", 64, 48, 64, -1000, 64, 1000, 0},
        {"one pixel", 64, 48, 10, 20, 10, 20, 1},
        {"one pixel, just off the screen", 64, 48, -1, 20, -1, 20, 0},
        {"one pixel on a 1x1 screen", 1, 1, 0, 0, 0, 0, 1},
        {"across the screen with 2 (dy - dx) wrapped", 640, 480, -5509, 3595, 25362, -24078, 640},
        {"down the screen with 2 dy and 2 (dy - dx) wrapped", 640, 480, -32768, -32768, 16384, 16384, 480},
        // The minor coordinate wraps, before the line reaches the screen or
        // after it leaves; a screen larger than 32768 shows where.
        {"x wraps from -32768 to 32767, then the line comes on", 40000, 2, -30892, 4028, -28132, -18576, 2},
        {"on, then x wraps from 32767 to -32768", 40000, 2, 24367, -9364, 28846, 13701, 2},
        {"y wraps from -32768 to 32767, then the line comes on", 3, 33000, -23583, -27850, 6478, -29483, 3},
        {"on, then y wraps from 32767 to -32768", 3, 33000, -6480, 27579, 21704, 29222, 3},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each screen closes before the next opens; open_screen
        // aborts if another is still open.
        const open_screen display(c.width, c.height);
        EXPECT_EQ(compare_paths(c.x1, c.y1, c.x2, c.y2), c.lit);
        EXPECT_EQ(compare_paths(c.x2, c.y2, c.x1, c.y1), c.lit);
    }
}

TEST(drawline, clippedAndPerPixelWalksDrawAlikeOnRandomLines) {
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {64, 48}, {640, 480}, {200, 900}, {40000, 2}, {3, 33000}};
    for (auto [width, height] : sizes) {
        const open_screen display(width, height);
        // Seeding from the size gives each screen its own sequence, the same on every run, so a
        // reported line number can be reproduced.
        std::mt19937 random(uint32_t(width * 31 + height));
        for (int n = 0; n < 2000; ++n) {
            // Separate initialisers run in order, which fixes which random number goes to which
            // coordinate. As arguments of one call their order would be unspecified.
            const int16_t x1 = coordinate(random, width), y1 = coordinate(random, height);
            const int16_t x2 = far_end(random, x1, width), y2 = far_end(random, y1, height);
            compare_paths(x1, y1, x2, y2);
            // compare_paths only records failures, so this stops at the first bad line instead of
            // reporting up to 2000. The return still closes the screen.
            ASSERT_FALSE(HasFailure()) << "line " << n;
        }
    }
}

}  // namespace
