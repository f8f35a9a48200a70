// SPDX-License-Identifier: MIT
// The Wayland window's own title bar, drawn into plain memory: its font, its
// scaling by whole dots, its clipping and its colours.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/wayland/title_bar.h"

namespace {

// Each test renders a bar through `draw` into a `bar_picture`, then judges it by its pixels alone,
// either by the set of colours in some columns or by comparing it whole with another rendering.
// `close_button_box` supplies the border between title and button, so a check can look at one
// without the other. Only the test of the area's edges calls `draw_title_bar` directly, because it
// needs a buffer larger than the bar.
constexpr uint32_t blue = 0x0000AA, white = 0xFFFFFF, dark_grey = 0x555555, light_grey = 0xAAAAAA, red = 0xAA0000;

// Rows lie one after another with no gap, so the pitch equals `width`; `at` checks no bounds and
// callers must stay inside.
struct bar_picture {
    int width, height;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

// `width` is in pixels, not dots, while the height follows from `dot`. The buffer starts as
// 0xDEADBEEF, which is none of the colours above, so a pixel left unpainted shows up as a foreign
// colour in `colours_in`.
bar_picture draw(int width, int dot, std::string_view title, bool focused = true, bool lit = false) {
    bar_picture bar{width, title_bar_dots * dot, {}};
    bar.pixels.assign(size_t(bar.width * bar.height), 0xDEADBEEF);
    draw_title_bar(bar.pixels.data(), size_t(width), width, dot, title, focused, lit);
    return bar;
}

// Covers the full height of columns `x0` up to but not including `x1`.
std::set<uint32_t> colours_in(const bar_picture& bar, int x0, int x1) {
    std::set<uint32_t> found;
    for (int y = 0; y < bar.height; ++y)
        for (int x = x0; x < x1; ++x) found.insert(bar.at(x, y));
    return found;
}

TEST(titlebar, everyPrintableGlyphIsDrawnAndNoTwoAreAlike) {
    const int width = 100;
    // The search for white ends where the button begins, since the button of a focused bar has
    // white of its own and would make even a space seem drawn.
    const int text_end = close_button_box(width, 1).x0;
    const bar_picture empty = draw(width, 1, "");
    std::vector<std::vector<uint32_t>> seen;
    for (char code = 0x20; code <= 0x7E; ++code) {
        const bar_picture bar = draw(width, 1, std::string(1, code));
        const std::set<uint32_t> text = colours_in(bar, 0, text_end);
        EXPECT_EQ(text.count(white), code == ' ' ? 0u : 1u) << "'" << code << "'";
        // `seen[i]` holds the picture of character 0x20 + i, so index 0 is the space and index 33
        // is 'A'. Comparing with all earlier pictures covers each pair once.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_FALSE(bar.pixels == seen[i]) << "'" << code << "' looks like '" << char(0x20 + i) << "'";
        seen.push_back(bar.pixels);
    }
    EXPECT_TRUE(seen[0] == empty.pixels) << "a space draws nothing";
}

TEST(titlebar, twoDotsAreEachPixelOfOneDotDoubled) {
    struct scaled_case {
        const char* title;
        int width;  // in dots
    };
    const scaled_case cases[] = {
        {"cutcube", 80},
        {"a title far too long for a bar this narrow, cut short", 70},
        {"caf\xC3\xA9 gjpqy_", 100},
        {"", 30},
        {"W", 12},  // narrower than the button
    };
    for (const scaled_case& c : cases) {
        // The two bits of `look` run through the four states: 1 is focused only, 2 is lit only, 3
        // is both.
        for (int look = 0; look < 4; ++look) {
            const bool focused = look & 1, lit = look & 2;
            const bar_picture one = draw(c.width, 1, c.title, focused, lit);
            const bar_picture two = draw(c.width * 2, 2, c.title, focused, lit);
            int differing = 0;
            // Halving with integer division maps each 2x2 block to one pixel: (4, 2), (5, 2), (4,
            // 3) and (5, 3) all compare with (2, 1).
            for (int y = 0; y < two.height; ++y)
                for (int x = 0; x < two.width; ++x) differing += two.at(x, y) != one.at(x / 2, y / 2);
            EXPECT_EQ(differing, 0) << c.title << " at " << c.width << " dots, look " << look;
        }
        const bar_box one = close_button_box(c.width, 1), two = close_button_box(c.width * 2, 2);
        EXPECT_EQ(two.x0, one.x0 * 2);
        EXPECT_EQ(two.y0, one.y0 * 2);
        EXPECT_EQ(two.x1, one.x1 * 2);
        EXPECT_EQ(two.y1, one.y1 * 2);
    }
}

TEST(titlebar, writesEveryPixelOfItsAreaAndNoneAroundIt) {
    const std::string far_too_long(500, 'M');
    // A border of this many pixels on all four sides catches writes past any edge; the pitch is
    // wider than the bar, so confusing the two also shows.
    const int guard = 7;
    for (int dot : {1, 3}) {
        // 601 is no multiple of 3: at dot 3 it is 200 dots and one pixel over, and that last
        // column must be painted too.
        for (int width : {8 * dot, 200 * dot, 601}) {
            const int height = title_bar_dots * dot, pitch = width + 2 * guard;
            std::vector<uint32_t> buffer(size_t(pitch * (height + 2 * guard)), 0xDEADBEEF);
            draw_title_bar(buffer.data() + guard * pitch + guard, size_t(pitch), width, dot, far_too_long, true, true);
            int outside = 0, unwritten = 0;
            for (int y = 0; y < height + 2 * guard; ++y)
                for (int x = 0; x < pitch; ++x) {
                    const bool inside = x >= guard && x < guard + width && y >= guard && y < guard + height;
                    const bool untouched = buffer[size_t(y * pitch + x)] == 0xDEADBEEF;
                    outside += !inside && !untouched;
                    unwritten += inside && untouched;
                }
            EXPECT_EQ(outside, 0) << width << " pixels wide at dot " << dot;
            EXPECT_EQ(unwritten, 0) << width << " pixels wide at dot " << dot;
        }
    }
}

TEST(titlebar, theTitleStopsShortOfTheCloseButton) {
    const std::string far_too_long(200, 'W');
    for (int dot : {1, 2}) {
        // Stepping one dot at a time moves the place where the title is cut, so a glyph that would
        // straddle the border is not missed.
        for (int dots_wide = 30; dots_wide <= 100; ++dots_wide) {
            const int width = dots_wide * dot;
            const bar_box box = close_button_box(width, dot);
            for (bool lit : {false, true}) {
                const bar_picture bare = draw(width, dot, "", true, lit);
                const bar_picture titled = draw(width, dot, far_too_long, true, lit);
                int changed = 0;
                for (int y = 0; y < titled.height; ++y)
                    for (int x = box.x0; x < width; ++x) changed += titled.at(x, y) != bare.at(x, y);
                EXPECT_EQ(changed, 0) << dots_wide << " dots wide at dot " << dot << (lit ? ", lit" : "");
            }
        }
        const int width = 90 * dot;
        // Guards the comparison above from passing emptily: a title that was never drawn would
        // also leave the button unchanged.
        EXPECT_EQ(colours_in(draw(width, dot, far_too_long), 0, close_button_box(width, dot).x0).count(white), 1u);
        // Cut short, the title's tail never shows.
        EXPECT_TRUE(draw(width, dot, far_too_long + "ab").pixels == draw(width, dot, far_too_long + "yz").pixels);
    }
}

TEST(titlebar, anythingButPrintableAsciiIsAQuestionMark) {
    struct text_case {
        const char* title;
        const char* drawn_as;
    };
    const text_case cases[] = {
        {"\xC3\xA9", "?"},             // e acute, two bytes
        {"\xFF", "?"},                 // a byte no sequence starts with
        {"\xE2\x82\xAC", "?"},         // the euro sign, three bytes
        {"\xF0\x9F\x98\x80", "?"},     // four bytes
        {"a\tb\x7F", "a?b?"},          // controls
        {"a\xC3\xA9z", "a?z"},         // in the middle of a title
        {"\xC3z", "?z"},               // a sequence cut short
        {"\xE2\x82", "??"},            // a sequence cut short by the end
        {"\xC0\xAF", "??"},            // an overlong slash
        {"\xED\xA0\x80", "???"},       // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\x80\xBF", "??"},            // continuation bytes alone
    };
    for (const text_case& c : cases)
        EXPECT_TRUE(draw(120, 1, c.title).pixels == draw(120, 1, c.drawn_as).pixels) << "drawn as " << c.drawn_as;
}

TEST(titlebar, coloursForFocusAndTheLitButton) {
    struct look_case {
        bool focused, lit;
        uint32_t background;
        // `bar` is the exact set for the whole bar, button included; `button` is the exact set
        // inside the box alone.
        std::set<uint32_t> bar, button;
    };
    // The sets are compared for equality, so a missing colour fails as well as an extra one. A lit
    // box holds no background colour, meaning red must fill it to its edges, and on an unfocused
    // bar white can come only from the lit button.
    const look_case cases[] = {
        {true, false, blue, {blue, white}, {blue, white}},
        {true, true, blue, {blue, white, red}, {red, white}},
        {false, false, dark_grey, {dark_grey, light_grey}, {dark_grey, light_grey}},
        {false, true, dark_grey, {dark_grey, light_grey, red, white}, {red, white}},
    };
    for (int dot : {1, 2}) {
        const int width = 120 * dot;
        const bar_box box = close_button_box(width, dot);
        // At least four dots stay free between the button and the right end.
        EXPECT_LE(box.x1, width - 4 * dot);
        for (const look_case& c : cases) {
            const bar_picture bar = draw(width, dot, "cutcube", c.focused, c.lit);
            EXPECT_EQ(colours_in(bar, 0, width), c.bar) << c.focused << c.lit;
            EXPECT_EQ(bar.at(0, 0), c.background);
            EXPECT_EQ(colours_in(bar, width - 1, width), std::set<uint32_t>{c.background});
            std::set<uint32_t> in_box;
            for (int y = box.y0; y < box.y1; ++y)
                for (int x = box.x0; x < box.x1; ++x) in_box.insert(bar.at(x, y));
            EXPECT_EQ(in_box, c.button) << c.focused << c.lit;
        }
    }
}

}  // namespace
