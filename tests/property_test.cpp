// SPDX-License-Identifier: MIT
// Properties of the erase-and-redraw protocol over thousands of seeded random
// key scripts, on in-memory displays of several sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "program.h"
#include "recorder.h"
#include "scripts.h"

namespace {

struct watch {
    bool second_code = false;  // the next getch reads the scan code of an extended key
    bool erasing = false;      // between that scan code and the first pixel of the redraw
    size_t checks = 0;         // one a code read: the screen between keys, or after an erase
    std::vector<pixel> fresh;
};
watch watching;

bool blank() {
    const framebuffer& screen = current_screen();
    const size_t size = size_t(screen.width) * size_t(screen.height);
    return std::all_of(screen.pixels, screen.pixels + size, [](pixel p) { return p == pixel{0}; });
}

void on_pixel(int16_t, int16_t, int c);

// The screen must be what the current state draws on an empty screen.
bool one_copy() {
    const framebuffer& screen = current_screen();
    const size_t size = size_t(screen.width) * size_t(screen.height);
    watching.fresh.assign(size, pixel{0});
    set_trace(nullptr);
    draw_elsewhere(watching.fresh.data(), [] {
        drawfigure(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
                   figure[9], color);
    });
    set_trace(on_pixel);
    return std::memcmp(watching.fresh.data(), screen.pixels, size) == 0;
}

void on_wait() {
    if (watching.second_code) {
        watching.second_code = false;
        watching.erasing = true;
        return;
    }
    EXPECT_TRUE(one_copy()) << "between keys";
    ++watching.checks;
    const std::vector<uint8_t>& script = memory_display.script;
    watching.second_code = script[script_codes_read()] == 0;
}

void on_pixel(int16_t, int16_t, int c) {
    if (watching.erasing && c != 0) {
        watching.erasing = false;
        EXPECT_TRUE(blank()) << "after an erase";
        ++watching.checks;
    }
}

constexpr uint32_t property_shard = 500;

class seeded : public testing::TestWithParam<uint32_t> {};

TEST_P(seeded, everyEraseBlanksAndEveryKeySeesOneCopyOfTheFigure) {
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {320, 200}, {640, 480}, {1024, 768}};
    for (uint32_t seed = GetParam(); seed < GetParam() + property_shard; ++seed) {
        auto [width, height] = sizes[seed % 5];
        std::vector<uint8_t> script = random_script(seed);
        watching = watch{};
        memory_display = memory_settings{};
        memory_display.width = width;
        memory_display.height = height;
        memory_display.script = script;
        memory_display.waiting = on_wait;
        memory_display.closed = [] {
            if (watching.erasing) {
                EXPECT_TRUE(blank()) << "after the last erase";
                ++watching.checks;
            }
        };
        set_trace(on_pixel);
        set_displays(memory_only);
        viewer();
        set_trace(nullptr);
        ASSERT_EQ(script_codes_read(), end_of(script)) << "seed " << seed;
        // Each code read is checked once: a key's first code by the wait for
        // it, a scan code by the redraw after it, or by the close after the
        // extended 27. Fewer, and some screen went unseen.
        ASSERT_EQ(watching.checks, end_of(script)) << "seed " << seed;
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " on " << width << "x" << height;
    }
}

INSTANTIATE_TEST_SUITE_P(property, seeded, testing::Range(0u, seeded_script_count, property_shard), seeds_from);

// Without the caps, storms run into faults; a run then ends with a fault
// message and status 1, and otherwise only on Esc or the extended 27.
TEST(property, uncappedStormsEndOnlyOnEscOrAFault) {
    for (uint32_t seed = 0; seed < 60; ++seed) {
        finished run = run_program(HEADLESS, {"--size", "64x48"}, storm_script(seed));
        EXPECT_TRUE((run.status == 0 && run.err.empty()) ||
                    (run.status == 1 && run.err == "Floating point error: Domain.\n"))
            << "seed " << seed << ": status " << run.status << " " << run.err;
    }
}

}  // namespace
