// SPDX-License-Identifier: MIT
// The animation's encoder, read back by giflib's decoder: every frame as it
// was given, each only what changed, the delays, the loop and the crop; and
// the headless driver's animation, frame for frame what --frames writes.
#include "platform/picture/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "readgif.h"
#include "support.h"

namespace {

using screen_pixels = std::vector<pixel>;

// A screen of noise, which fills the encoder's string table many times over.
screen_pixels noise(int width, int height, uint32_t seed) {
    screen_pixels pixels(size_t(width) * size_t(height));
    for (pixel& p : pixels) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same screen on every run and
        // a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give a colour from 0 to 15. The low bits would be poor noise: with an
        // odd factor and an odd addend the lowest one merely alternates.
        p = pixel(seed >> 28);
    }
    return pixels;
}

// The far edges are excluded: {100, 50, 140, 60} sets 40 by 10 pixels. Nothing is clipped, so the
// part must lie within the screen.
void paint(screen_pixels& pixels, int width, const area& part, int colour) {
    for (int y = part.y0; y < part.y1; ++y)
        for (int x = part.x0; x < part.x1; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = pixel(colour);
}

// Reads the screen's storage as bytes, one for each pixel, so it holds only while a pixel is one
// byte wide.
std::vector<uint8_t> indices(const screen_pixels& pixels) {
    return {(const uint8_t*)pixels.data(), (const uint8_t*)pixels.data() + pixels.size()};
}

std::string file_of(const gif_animation& gif) { return {gif.bytes.begin(), gif.bytes.end()}; }

// Each frame must hold width * height pixels, since add_gif_frame is handed a bare pointer and
// cannot check the length.
struct sequence {
    const char* name;
    int width, height;
    std::vector<screen_pixels> frames;
};

// Neighbouring frames in a run must differ: a repeated screen lengthens the frame before instead
// of adding one, and the count of decoded frames would then fall short.
std::vector<sequence> sequences() {
    std::vector<sequence> all;
    screen_pixels blank(640 * 480, pixel{0});
    screen_pixels box = blank;
    paint(box, 640, {100, 50, 140, 60}, 15);
    screen_pixels corners = box;
    paint(corners, 640, {0, 0, 1, 1}, 4);
    // With (0, 0) set as well, the two changed pixels lie in opposite corners, so the rectangle
    // that changed is the whole screen. Going back to box afterwards has to draw colour 0 over
    // both.
    paint(corners, 640, {639, 479, 640, 480}, 9);
    all.push_back({"blankThenBoxThenCorners", 640, 480, {blank, box, corners, box}});
    all.push_back({"noiseOverNoise", 640, 480, {noise(640, 480, 1), noise(640, 480, 2)}});
    all.push_back({"onePixel", 1, 1, {screen_pixels{pixel{7}}, screen_pixels{pixel{12}}}});
    screen_pixels odd = noise(3, 5, 9);
    screen_pixels odder = odd;
    // Flipping the lowest bit always changes the pixel and keeps it within 0 to 15. Index 7 in
    // rows of 3 is x 1, y 2, so a single inner pixel differs.
    odder[7] = pixel(int(odder[7]) ^ 1);
    all.push_back({"oddSize", 3, 5, {odd, odder}});
    return all;
}

TEST(gif, everyFrameDecodesAsGiven) {
    for (const sequence& run : sequences()) {
        SCOPED_TRACE(run.name);
        gif_animation gif;
        start_gif(gif, run.width, run.height);
        for (const screen_pixels& frame : run.frames) add_gif_frame(gif, frame.data(), 35);
        // The delay given here takes the place of the last frame's 35, which is why the expected
        // list ends in 150.
        end_gif(gif, 150);
        const decoded_gif got = decode_gif(file_of(gif));
        ASSERT_TRUE(got.read);
        EXPECT_EQ(got.width, run.width);
        EXPECT_EQ(got.height, run.height);
        // Stops the test on a wrong count, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.frames.size(), run.frames.size());
        for (size_t i = 0; i < run.frames.size(); ++i)
            EXPECT_EQ(got.frames[i], indices(run.frames[i])) << "frame " << i;
        std::vector<int> delays(run.frames.size(), 35);
        delays.back() = 150;
        EXPECT_EQ(got.delays, delays);
        // Each frame has to stay on the canvas, because the next one may cover only the rectangle
        // that changed.
        EXPECT_EQ(got.disposals, std::vector<int>(run.frames.size(), DISPOSE_DO_NOT));
        EXPECT_EQ(got.loops, 0);
    }
}

TEST(gif, holdsThePcPalette) {
    gif_animation gif;
    start_gif(gif, 2, 2);
    add_gif_frame(gif, screen_pixels(4, pixel{1}).data(), 10);
    end_gif(gif, 10);
    // Listed in the order of the pixel values, all 16 expected although the frame uses only colour
    // 1. Entry 6 is brown, AA5500, where the pattern of its neighbours would give AAAA00.
    const std::vector<uint32_t> colours = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    EXPECT_EQ(decode_gif(file_of(gif)).colours, colours);
}

// After the whole first screen, a frame is the rectangle that changed; a
// screen that did not change shows the frame before for longer.
TEST(gif, framesAreWhatChanged) {
    screen_pixels blank(640 * 480, pixel{0});
    screen_pixels one = blank;
    paint(one, 640, {100, 50, 140, 60}, 15);
    screen_pixels two = one;
    // Overlaps the box in rows 55 to 59 and runs on below it, so the expected rectangle is 1 wide
    // and 200 - 55 = 145 high.
    paint(two, 640, {120, 55, 121, 200}, 3);
    gif_animation gif;
    start_gif(gif, 640, 480);
    // The second showing of one adds no frame; its 20 goes onto the frame before, giving 20 + 20 =
    // 40.
    for (const screen_pixels* frame : {&blank, &one, &one, &two}) add_gif_frame(gif, frame->data(), 20);
    end_gif(gif, 100);
    const decoded_gif got = decode_gif(file_of(gif));
    ASSERT_TRUE(got.read);
    EXPECT_EQ(got.lefts, (std::vector<int>{0, 100, 120}));
    EXPECT_EQ(got.tops, (std::vector<int>{0, 50, 55}));
    EXPECT_EQ(got.widths, (std::vector<int>{640, 40, 1}));
    EXPECT_EQ(got.heights, (std::vector<int>{480, 10, 145}));
    EXPECT_EQ(got.delays, (std::vector<int>{20, 40, 100}));
}

// Cut to the box of every pixel that any frame set, and a margin within the screen.
TEST(gif, cropsToWhatAnyFrameSet) {
    screen_pixels first(640 * 480, pixel{0});
    paint(first, 640, {3, 40, 50, 60}, 2);
    screen_pixels second = first;
    // Clears the first bar, so the second frame alone would give a smaller box; the crop must
    // still count what the first frame set.
    paint(second, 640, {3, 40, 50, 60}, 0);
    paint(second, 640, {200, 100, 210, 300}, 14);
    gif_animation gif;
    start_gif(gif, 640, 480);
    add_gif_frame(gif, first.data(), 30);
    add_gif_frame(gif, second.data(), 30);
    end_gif(gif, 90, true, 8);
    const decoded_gif got = decode_gif(file_of(gif));
    ASSERT_TRUE(got.read);
    // The two bars together span x 3 to 210 and y 40 to 300. The margin of 8 makes that 0 to 218
    // and 32 to 308, hence a height of 276.
    const area box{0, 32, 218, 308};  // x from 3 - 8, held at 0
    EXPECT_EQ(got.width, 218);
    EXPECT_EQ(got.height, 276);
    ASSERT_EQ(got.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const screen_pixels& frame = i ? second : first;
        std::vector<uint8_t> want;
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) want.push_back(uint8_t(frame[size_t(y) * 640 + size_t(x)]));
        EXPECT_EQ(got.frames[i], want) << "frame " << i;
    }
    EXPECT_EQ(got.delays, (std::vector<int>{30, 90}));
}

// Written out as it is made, the file is the one made whole.
TEST(gif, writtenAsItGoesIsTheSame) {
    // The repeat in the middle matters: it raises the delay of a frame already added from 25 to
    // 50, so bytes counted as ready must be ones that no later call changes.
    const std::vector<screen_pixels> frames = {noise(64, 48, 3), noise(64, 48, 4), noise(64, 48, 4), noise(64, 48, 5)};
    gif_animation whole, streamed;
    start_gif(whole, 64, 48);
    start_gif(streamed, 64, 48);
    std::string written;
    for (const screen_pixels& frame : frames) {
        add_gif_frame(whole, frame.data(), 25);
        add_gif_frame(streamed, frame.data(), 25);
        // Must come before drop_ready, which takes these bytes out of the animation.
        written.append(streamed.bytes.begin(), streamed.bytes.begin() + ptrdiff_t(streamed.ready));
        drop_ready(streamed);
    }
    end_gif(whole, 200);
    end_gif(streamed, 200);
    // What was still held back, and the end of the file, are there only after end_gif.
    written += file_of(streamed);
    EXPECT_EQ(written, file_of(whole));
}

}  // namespace

// ---- The headless driver's --gif --------------------------------------------

namespace {

// An extended key is a zero byte and then its scan code. The zero is built by count because a
// string made from the literal "\0" would be empty.
std::string extended(int scan) { return std::string(1, '\0') + char(scan); }

std::string repeat(const std::string& keys, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += keys;
    return all;
}

image in_colours(const decoded_gif& gif, size_t frame) {
    image picture{gif.width, gif.height, {}};
    // An index beyond the palette throws here and fails the test, where plain indexing would read
    // past the end.
    for (uint8_t index : gif.frames[frame]) picture.rgb.push_back(gif.colours.at(index));
    return picture;
}

image cropped(const image& whole, const area& box) {
    image part{box.x1 - box.x0, box.y1 - box.y0, {}};
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) part.rgb.push_back(whole.at(x, y));
    return part;
}

// The box of every pixel not black in any of the pictures, grown by 8 within them.
area lit_box(const std::vector<image>& pictures) {
    area box = nothing_drawn;
    for (const image& picture : pictures)
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.at(x, y))
                    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
    // There must be at least one picture, so callers check for an empty list first.
    const image& any = pictures.front();
    return {std::max(box.x0 - 8, 0), std::max(box.y0 - 8, 0), std::min(box.x1 + 8, any.width),
            std::min(box.y1 + 8, any.height)};
}

struct animated_run {
    finished run;
    decoded_gif gif;
    std::vector<image> frames;  // as --frames wrote them
};

// One run writes both the animation, to standard output, and the PNG files, so the two show the
// same screens. The status is left for the caller to check.
animated_run animate(const std::string& keys, std::vector<std::string> options) {
    // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
    char name[] = "/tmp/cutcube-gif-frames-XXXXXX";
    const std::filesystem::path folder = mkdtemp(name);
    options.insert(options.end(), {"--gif", "-", "--frames", folder.string()});
    animated_run result{run_program(HEADLESS, options, keys), {}, {}};
    result.gif = decode_gif(result.run.out);
    // Frames are numbered from 1 without gaps; the first number that yields no bytes ends the
    // list.
    for (int number = 1;; ++number) {
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "frame-%05d.png", number);
        const std::string png = read_file(folder / leaf);
        if (png.empty()) break;
        result.frames.push_back(decode_png(png));
    }
    std::filesystem::remove_all(folder);
    return result;
}

// Without a box the pictures are compared whole. A failed ASSERT returns from this helper only,
// and the calling test goes on.
void expect_frames(const animated_run& got, const area* box) {
    ASSERT_TRUE(got.gif.read);
    ASSERT_EQ(got.gif.frames.size(), got.frames.size());
    for (size_t i = 0; i < got.frames.size(); ++i) {
        const image want = box ? cropped(got.frames[i], *box) : got.frames[i];
        EXPECT_EQ(picture_difference(in_colours(got.gif, i), want), "") << "frame " << i + 1;
    }
}

// Turns, tilts, zooms and colours, with keys that change nothing between.
const std::string mixed_keys = repeat(extended(75), 3) + extended(72) + "a" + extended(64) + repeat(extended(60), 4) +
                               extended(59) + extended(62) + extended(77) + extended(61) + extended(80) + extended(63);

TEST(gifDriver, everyFrameIsTheOneFramesWrites) {
    const animated_run got = animate(mixed_keys, {});
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.gif.width, 640);
    EXPECT_EQ(got.gif.height, 480);
    // 1 at the start, 3 + 1 for the arrows before the letter, 4 zooms and 6 keys after them: 15.
    EXPECT_EQ(got.frames.size(), 15u);  // the first and one a key, but for the letter and F6
    expect_frames(got, nullptr);
    std::vector<int> delays(got.frames.size(), 35);
    delays.back() = 150;
    EXPECT_EQ(got.gif.delays, delays);
    EXPECT_EQ(got.gif.loops, 0);
}

TEST(gifDriver, croppedToWhatAnyFrameDrew) {
    const animated_run got = animate(mixed_keys, {"--crop", "--delay", "1800"});
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    ASSERT_FALSE(got.frames.empty());
    const area box = lit_box(got.frames);
    // Shows that a crop took place: were the figure to fill the screen, the comparisons with the
    // box would pass without one.
    EXPECT_LT(got.gif.width, 640);
    EXPECT_EQ(got.gif.width, box.x1 - box.x0);
    EXPECT_EQ(got.gif.height, box.y1 - box.y0);
    expect_frames(got, &box);
    EXPECT_EQ(got.gif.delays, std::vector<int>(got.frames.size(), 180));  // longer than the last's 1.5 s
}

// Zoomed in until the fault: the animation is whole, to the last frame drawn.
TEST(gifDriver, endsWithTheFault) {
    const animated_run got = animate(repeat(extended(60), 175), {"--crop"});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_NE(got.run.err.find("Floating point error"), std::string::npos) << got.run.err;
    ASSERT_FALSE(got.frames.empty());
    const area box = lit_box(got.frames);
    // Requires a readable animation with as many frames as there are PNG files, although the run
    // ended with status 1.
    expect_frames(got, &box);
}

}  // namespace
