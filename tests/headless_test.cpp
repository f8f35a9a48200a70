// The headless driver's contract, end to end.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>

#include "program.h"

namespace {

struct call {
    int x, y, color;
};

std::vector<call> parsetrace(const std::string& text) {
    std::vector<call> calls;
    std::istringstream lines(text);
    for (call c; lines >> c.x >> c.y >> c.color;) calls.push_back(c);
    return calls;
}

// The screen a trace leaves behind on a 640x480 display: lit pixels by position.
std::map<std::pair<int, int>, int> screenof(const std::vector<call>& calls) {
    std::map<std::pair<int, int>, int> lit;
    for (const call& c : calls) {
        if (c.x < 0 || c.y < 0 || c.x >= 640 || c.y >= 480) continue;
        if (c.color) lit[{c.x, c.y}] = c.color;
        else lit.erase({c.x, c.y});
    }
    return lit;
}

finished headless(const std::string& keys, std::vector<std::string> args = {"--trace", "-"}) {
    return runprogram(HEADLESS, args, keys);
}

TEST(headless, escAloneTracesTheFirstFrameAndLeavesItOnScreen) {
    finished run = headless("\033");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<call> calls = parsetrace(run.out);
    ASSERT_EQ(calls.size(), 1263u);
    EXPECT_EQ(run.out.substr(0, 10), "225 316 4\n");
    EXPECT_EQ(screenof(calls).size(), 1204u);
}

TEST(headless, endOfInputReadsAsEsc) {
    EXPECT_EQ(parsetrace(headless("").out).size(), 1263u);
}

TEST(headless, letterKeyRedrawsTheSameFigure) {
    std::vector<call> calls = parsetrace(headless("a").out);
    ASSERT_EQ(calls.size(), 2 * 1263u);
    for (size_t i = 0; i < 1263; ++i) {
        EXPECT_EQ(calls[i].x, calls[i + 1263].x);
        EXPECT_EQ(calls[i].y, calls[i + 1263].y);
        EXPECT_EQ(calls[i + 1263].color, 4);
    }
}

TEST(headless, unclaimedExtendedKeyErasesAndRedraws) {
    std::vector<call> calls = parsetrace(headless(extended(64) + "\033").out);
    ASSERT_EQ(calls.size(), 3 * 1263u);
    for (size_t i = 0; i < 1263; ++i) {
        EXPECT_EQ(calls[1263 + i].color, 0);
        EXPECT_EQ(calls[1263 + i].x, calls[i].x);
        EXPECT_EQ(calls[2 * 1263 + i].color, 4);
    }
    EXPECT_EQ(screenof(calls), screenof({calls.begin(), calls.begin() + 1263}));
}

TEST(headless, extendedKey27EndsWithTheScreenEmpty) {
    finished run = headless(extended(27) + "more keys that are never read");
    EXPECT_EQ(run.status, 0);
    std::vector<call> calls = parsetrace(run.out);
    EXPECT_EQ(calls.size(), 2 * 1263u);
    EXPECT_TRUE(screenof(calls).empty());
}

TEST(headless, noDisplayExitsWith1AndPrintsNothing) {
    finished run = headless("\033", {"--no-display", "--trace", "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(headless, badOptionsExitWith2AndOneLineOfUsage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--size"}, {"--size", "0x480"}, {"--size", "8193x1"}, {"--size", "640"},
        {"--size", "64x48x2"}, {"--size", "-5x5"}, {"--trace"}, {"--frame", "/nonexistent/dir/f.png"},
    };
    for (const auto& args : bad) {
        finished run = headless("\033", args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

// Width and height from the PNG's header chunk.
std::pair<uint32_t, uint32_t> pngsize(const std::string& png) {
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return png.size() < 24 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{word(16), word(20)};
}

TEST(headless, sizeSetsTheDisplay) {
    for (auto [size, width, height] : {std::tuple{"1x1", 1u, 1u}, {"8192x3", 8192u, 3u}, {"2x3", 2u, 3u}}) {
        finished run = headless("\033", {"--size", size, "--frame", "-"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(pngsize(run.out), std::pair(width, height)) << size;
    }
}

TEST(headless, frameIsAPngOfTheScreen) {
    finished run = headless("\033", {"--frame", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(1, 3), "PNG");
    EXPECT_EQ(pngsize(run.out), std::pair(640u, 480u));
}

TEST(viewer, withNoDisplayToOpenExitsWith1Silently) {
    finished run = runprogram(VIEWER, {}, "\033", {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out + run.err, "");
}

}  // namespace
