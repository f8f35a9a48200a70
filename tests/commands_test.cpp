// SPDX-License-Identifier: MIT
// The key commands and the rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recorder.h"

namespace {

struct state {
    viewstate view;
    std::array<vertex, 10> figure;
    int16_t color;
};

// Copies the globals by value, so a later key_command cannot alter a state already taken.
state now() { return {view, figure, color}; }

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals its own copy, so
// even a change of one bit shows.
bool same(const state& a, const state& b) {
    return std::memcmp(&a.view, &b.view, sizeof a.view) == 0 &&
           std::memcmp(a.figure.data(), b.figure.data(), sizeof a.figure) == 0 && a.color == b.color;
}

// key_command works on globals that outlive a test, so a test that calls it starts here. The
// centre is set after initial_view is copied, which would otherwise overwrite it.
void reset() {
    view = initial_view;
    view.centerx = 319;
    view.centery = 239;
    figure = initial_figure;
    color = 4;
}

TEST(keycommand, zoomsByAQuarterAndBackExactly) {
    reset();
    key_command(60);
    EXPECT_EQ(view.scale, 87.5f);
    key_command(61);
    EXPECT_EQ(view.scale, 70.0f);
}

TEST(keycommand, viewAnglesOnlyGrow) {
    reset();
    key_command(62);
    EXPECT_EQ(view.alpha, 0.5609987f);
    key_command(62);
    EXPECT_EQ(view.alpha, 0.70124835f);
    // Starts at 2 because two presses are already made: ten in all multiply the angle by 1.25^10,
    // about 9.31.
    for (int i = 2; i < 10; ++i) key_command(62);
    EXPECT_GT(view.alpha, 4.1f);
    EXPECT_EQ(view.beta, initial_angle);
    key_command(63);
    EXPECT_EQ(view.beta, 0.5609987f);
}

TEST(keycommand, f1StepsTheColourByTwoThroughAllFifteen) {
    reset();
    // Past 15 the colour drops by 15: 14 + 2 = 16 gives 1, and 15 + 2 = 17 gives 2. Colour 0 never
    // comes up, and the fifteenth press is back at the starting 4.
    const int16_t sequence[] = {6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 2, 4};
    for (int16_t expected : sequence) {
        key_command(59);
        EXPECT_EQ(color, expected);
    }
}

TEST(keycommand, codesWithoutACommandChangeNothing) {
    const std::set<int> claimed = {59, 60, 61, 62, 63, 72, 75, 77, 80};
    for (int code = 0; code < 256; ++code) {
        if (claimed.count(code)) continue;
        // Reset for each code, so that one code's change cannot hide or cause another's failure.
        reset();
        state before = now();
        key_command(int16_t(code));
        EXPECT_TRUE(same(before, now())) << code;
    }
}

// Rounding to nearest stops the shrinking at two of the smallest denormal
// steps: 2 / 1.25 = 1.6 rounds back up to 2.
TEST(keycommand, shrinkingGoesOnThroughDenormalsWithoutAFault) {
    reset();
    bool denormal = false;
    // From 70 down to 2^-148 takes about 479 divisions by 1.25, so 600 presses reach the sticking
    // point and stay there.
    for (int i = 0; i < 600; ++i) {
        key_command(61);
        denormal |= std::fpclassify(view.scale) == FP_SUBNORMAL;
    }
    EXPECT_TRUE(denormal);
    EXPECT_EQ(view.scale, 0x1p-148f);
}

TEST(rotate, leftTurnsTheFigureAboutZ) {
    reset();
    key_command(75);
    EXPECT_NEAR(figure[1].x, 1.144123, 5e-7);
    EXPECT_NEAR(figure[1].y, -0.831254, 5e-7);
    EXPECT_NEAR(figure[0].x, -0.831254, 5e-7);
    EXPECT_NEAR(figure[0].y, -1.144123, 5e-7);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(figure[i].z, initial_figure[i].z);
    const std::pair<int, int> expected[10] = {{221, 309}, {301, 259}, {416, 294}, {336, 344}, {221, 183},
                                              {301, 133}, {336, 218}, {376, 193}, {358, 150}, {416, 231}};
    for (int i = 0; i < 10; ++i) {
        // project leaves its result in view.screenx and view.screeny, which must be read before
        // the next vertex overwrites them.
        project(figure[i].x, figure[i].y, figure[i].z);
        EXPECT_EQ(std::pair(int(tocoord(view.screenx)), int(tocoord(view.screeny))), expected[i]) << "V" << i;
    }
}

TEST(rotate, nextFrameAfterLeftIsTheTurnedFigure) {
    record();
    run_viewer({0, 75, 27});
    set_trace(nullptr);
    // Keeps the index below inside the recording: a frame and its erase take first_frame_calls
    // each.
    ASSERT_GT(recording().size(), 2 * first_frame_calls);
    const plotted& first = recording()[2 * first_frame_calls];  // after the first frame and its erase
    EXPECT_EQ(first, (plotted{221, 309, 4}));
}

TEST(rotate, turnsComposeWithRoundingThatIsNeverUndone) {
    const std::pair<int, int> inverses[] = {{75, 77}, {77, 75}, {72, 80}, {80, 72}};
    for (auto [there, back] : inverses) {
        reset();
        key_command(int16_t(there));
        key_command(int16_t(back));
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(figure[i].x, initial_figure[i].x, 4e-7);
            EXPECT_NEAR(figure[i].y, initial_figure[i].y, 4e-7);
            EXPECT_NEAR(figure[i].z, initial_figure[i].z, 4e-7);
        }
    }
    // A turn is 9 degrees (1.144123 is cos 9° + sin 9°), so forty make a full circle. The figure
    // must come back close but not bit for bit, since each turn starts from the rounded result of
    // the last.
    for (int key : {75, 80}) {
        reset();
        for (int i = 0; i < 40; ++i) key_command(int16_t(key));
        bool exact = true;
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(figure[i].x, initial_figure[i].x, 1e-4);
            EXPECT_NEAR(figure[i].y, initial_figure[i].y, 1e-4);
            EXPECT_NEAR(figure[i].z, initial_figure[i].z, 1e-4);
            exact &= figure[i].x == initial_figure[i].x && figure[i].y == initial_figure[i].y &&
                     figure[i].z == initial_figure[i].z;
        }
        EXPECT_FALSE(exact) << key;
    }
}

}  // namespace
