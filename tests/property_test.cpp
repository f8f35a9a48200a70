// SPDX-License-Identifier: MIT
// Properties of the erase-and-redraw protocol over thousands of seeded random
// key scripts, on in-memory displays of several sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "program.h"
#include "recorder.h"

namespace {

struct watch {
    bool secondcode = false;  // the next getch reads the scan code of an extended key
    bool erasing = false;     // between that scan code and the first pixel of the redraw
    size_t checks = 0;
    std::vector<pixel> fresh;
};
watch watching;

bool blank() {
    const size_t size = size_t(screen.width) * size_t(screen.height);
    return std::all_of(screen.pixels, screen.pixels + size, [](pixel p) { return p == pixel{0}; });
}

// The screen must be what the current state draws on an empty screen.
bool onecopy() {
    const size_t size = size_t(screen.width) * size_t(screen.height);
    watching.fresh.assign(size, pixel{0});
    framebuffer kept = screen;
    screen.pixels = watching.fresh.data();
    settrace(nullptr);
    drawfigure(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
               figure[9], color);
    screen = kept;
    return std::memcmp(watching.fresh.data(), screen.pixels, size) == 0;
}

void onwait() {
    if (watching.secondcode) {
        watching.secondcode = false;
        watching.erasing = true;
        return;
    }
    EXPECT_TRUE(onecopy()) << "between keys";
    ++watching.checks;
    const std::vector<uint8_t>& script = memorydisplay.script;
    watching.secondcode = script[memoryscriptread()] == 0;
}

void onpixel(int16_t, int16_t, int c) {
    if (watching.erasing && c != 0) {
        watching.erasing = false;
        EXPECT_TRUE(blank()) << "after an erase";
        ++watching.checks;
    }
}

// Where the viewer must stop: the first Esc, or the first extended 27.
size_t endof(const std::vector<uint8_t>& script) {
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == 0) {
            if (++i < script.size() && script[i] == 27) return i + 1;
        } else if (script[i] == 27) {
            return i + 1;
        }
    }
    return script.size();
}

// Random codes of every kind, with storms of the zoom, angle and arrow keys.
// Zoom and angle presses are capped so that no run reaches a fault here, and
// so that frames stay small enough to check thousands of runs.
std::vector<uint8_t> randomscript(uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const uint8_t stormkeys[] = {60, 61, 62, 63, 72, 75, 77, 80, 59};
    std::vector<uint8_t> script;
    int zoom = 0, alpha = 0, beta = 0;
    auto allowed = [&](int code) {
        int& count = code == 60 || code == 61 ? zoom : code == 62 ? alpha : beta;
        if (code < 60 || code > 63) return true;
        int next = count + (code == 61 ? -1 : 1);
        if (next > 14) return false;  // well past the screen edges
        count = next;
        return true;
    };
    for (int tokens = 1 + below(40); tokens > 0; --tokens) {
        int kind = below(10);
        if (kind < 3) {  // an ordinary code
            script.push_back(uint8_t(1 + below(255)));
        } else if (kind < 7) {  // any extended code
            int code = below(256);
            if (allowed(code)) script.insert(script.end(), {0, uint8_t(code)});
        } else {  // a storm of one key
            uint8_t code = stormkeys[below(9)];
            for (int n = 2 + below(12); n > 0 && allowed(code); --n) script.insert(script.end(), {0, code});
        }
    }
    script.push_back(27);
    return script;
}

TEST(property, everyEraseBlanksAndEveryKeySeesOneCopyOfTheFigure) {
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {320, 200}, {640, 480}, {1024, 768}};
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        auto [width, height] = sizes[seed % 5];
        std::vector<uint8_t> script = randomscript(seed);
        watching = watch{};
        memorydisplay = memorysettings{};
        memorydisplay.width = width;
        memorydisplay.height = height;
        memorydisplay.script = script;
        memorydisplay.waiting = onwait;
        memorydisplay.closed = [] {
            if (watching.erasing) {
                EXPECT_TRUE(blank()) << "after the last erase";
            }
        };
        settrace(onpixel);
        viewer();
        settrace(nullptr);
        ASSERT_EQ(memoryscriptread(), endof(script)) << "seed " << seed;
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " on " << width << "x" << height;
    }
}

// Without the caps, storms run into faults; a run then ends with a fault
// message and status 1, and otherwise only on Esc or the extended 27.
TEST(property, uncappedStormsEndOnlyOnEscOrAFault) {
    for (uint32_t seed = 0; seed < 60; ++seed) {
        std::mt19937 random(seed);
        std::string keys;
        for (int storms = 0; storms < 6; ++storms) {
            const int code = int(59 + random() % 22);
            keys += extended(code, int(random() % 120));
        }
        keys += "\033";
        finished run = runprogram(HEADLESS, {"--size", "64x48"}, keys);
        EXPECT_TRUE((run.status == 0 && run.err.empty()) ||
                    (run.status == 1 && run.err == "Floating point error: Domain.\n"))
            << "seed " << seed << ": status " << run.status << " " << run.err;
    }
}

}  // namespace
