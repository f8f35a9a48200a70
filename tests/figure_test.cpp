// SPDX-License-Identifier: MIT
#include "figure/figure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "recorder.h"

namespace {

// The result is the low 16 bits of the truncated value, read as signed: 40000 gives 40000 - 65536
// = -25536, and 98304.5 drops its fraction, then 65536, leaving 32768, which reads as -32768.
TEST(tocoord, truncatesTowardZeroAndWrapsAt16Bits) {
    const std::pair<float, int> cases[] = {
        {225.56f, 225}, {-0.7f, 0},         {0.999f, 0},  {-3.9f, -3},   {40000.0f, -25536},
        {65536.0f, 0},  {-32769.0f, 32767}, {0x1p40f, 0}, {-0x1p63f, 0}, {98304.5f, -32768},
    };
    for (auto [value, coordinate] : cases) EXPECT_EQ(tocoord(value), coordinate) << value;
}

struct projected {
    double screenx, screeny;  // as tabled, to four decimals
    // What tocoord makes of the two values above, cut and not rounded: 261.5258 gives 261.
    int x, y;
};

TEST(project, initialFigureLandsOnTheTabledPoints) {
    const projected table[10] = {
        {225.5603, 316.2541, 225, 316}, {286.3040, 261.5258, 286, 261}, {412.4397, 287.8816, 412, 287},
        {351.6960, 342.6098, 351, 342}, {225.5603, 190.1184, 225, 190}, {286.3040, 135.3902, 286, 135},
        {351.6960, 216.4741, 351, 216}, {382.0678, 189.1100, 382, 189}, {349.3719, 148.5681, 349, 148},
        {412.4397, 224.8138, 412, 224},
    };
    // project takes its scale, angles and centre from the shared view and leaves its result there,
    // so each point is checked before the next call overwrites it.
    view = initial_view;
    view.centerx = 319;
    view.centery = 239;
    for (int i = 0; i < 10; ++i) {
        project(initial_figure[i].x, initial_figure[i].y, initial_figure[i].z);
        // Both sides become whole ten-thousandths, 225.5603 being 2255603, so float error below
        // the table's precision does not count.
        EXPECT_EQ(std::lround(view.screenx * 1e4), std::lround(table[i].screenx * 1e4)) << "V" << i;
        EXPECT_EQ(std::lround(view.screeny * 1e4), std::lround(table[i].screeny * 1e4)) << "V" << i;
        EXPECT_EQ(tocoord(view.screenx), table[i].x) << "V" << i;
        EXPECT_EQ(tocoord(view.screeny), table[i].y) << "V" << i;
    }
}

TEST(project, originLandsOnTheCentreForAnyViewAndScale) {
    for (float angle : {0.0f, 0.44879895f, 1.0f, 3.5f, 100.0f, -7.25f}) {
        for (float scale : {0.0f, 1e-30f, 70.0f, 1e12f}) {
            // screenx and screeny start at 0, so a project that stored nothing would fail here.
            view = viewstate{scale, angle, angle * 0.5f, 319, 239, 0, 0};
            project(0, 0, 0);
            EXPECT_EQ(view.screenx, 319.0f);
            EXPECT_EQ(view.screeny, 239.0f);
        }
    }
}

TEST(viewer, firstFrameIsTheFigureOnceInColour4) {
    record();
    // Esc is the only key, so the viewer draws one frame and ends.
    run_viewer({27});
    set_trace(nullptr);
    const std::vector<plotted> calls = recording();
    // An assertion, since front() below needs a call to look at.
    ASSERT_EQ(calls.size(), first_frame_calls);
    EXPECT_EQ(calls.front(), (plotted{225, 316, 4}));
    for (const plotted& p : calls) ASSERT_EQ(p.colour, 4);
    EXPECT_EQ(distinct(calls).size(), first_frame_pixels);
    EXPECT_EQ(lit_pixels(last_screen()), first_frame_pixels);  // Esc leaves the figure on the screen
}

TEST(drawfigure, scaleZeroDrawsOnlyTheCentrePixel) {
    view = initial_view;
    view.scale = 0;
    view.centerx = 319;
    view.centery = 239;
    record();
    drawfigure(initial_figure[0], initial_figure[1], initial_figure[2], initial_figure[3], initial_figure[4],
               initial_figure[5], initial_figure[6], initial_figure[7], initial_figure[8], initial_figure[9], 4);
    set_trace(nullptr);
    // With every vertex on the centre, each of the 15 lines shrinks to a single plot of the same
    // pixel.
    EXPECT_EQ(recording().size(), 15u);
    EXPECT_EQ(distinct(recording()), (std::set<std::pair<int, int>>{{319, 239}}));
}

}  // namespace
