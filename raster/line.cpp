// SPDX-License-Identifier: MIT
// Midpoint (Bresenham) line drawing, reduced to the one case 0 <= slope <= 1
// and mapped back per plotted point. Every sum and difference wraps at 16
// bits, as the original 16-bit arithmetic did; the conversions to int16_t
// below are where that wrap happens (well defined since C++20).
//
// One loop, walk, steps the decision value; what becomes of each pixel is
// up to the sink it is handed to. While a trace is set, every pixel goes to
// putpixel. Otherwise the pixels before the first one on the screen are
// stepped over without being drawn, the pixels from there on are stored
// straight into the framebuffer, and the walk stops where the line leaves
// the screen, since it cannot come back.
#include "raster/line.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/platform.h"

namespace {

// A 16-bit value that has moved on by this much is back where it was.
constexpr int period = 65536;

// What a straight and a diagonal step add to the decision value.
struct decision_steps {
    int16_t straight, diagonal;
};

// Hands the sink the pixel it is at, then steps to the next pixel and hands
// it that one, `count` times, or until the sink's diagonal() returns false
// to end the walk before the pixel it stepped to. Returns the sink as it
// ended. The sink is taken by value: a pixel stored in the framebuffer is a
// byte, which may alias anything, so a sink reached through a reference
// would be read again after every store.
template <class Sink>
Sink walk(int16_t& decision, decision_steps steps, int count, Sink sink) {
    int16_t value = decision;
    for (int left = count;; --left) {
        sink.plot();
        if (left == 0) break;
        if (value < 0) {
            value = int16_t(value + steps.straight);
            sink.straight();
        } else {
            value = int16_t(value + steps.diagonal);  // the tie, 0, steps diagonally
            if (!sink.diagonal()) break;
        }
    }
    decision = value;
    return sink;
}

// Every pixel to putpixel. u runs along the major axis and never leaves the
// 16-bit range; v is the minor coordinate as it is plotted: on a falling
// line the reflection about the middle of the rise, which counts down where
// v would count up. It is wrapped where it is plotted, which is the same as
// wrapping every step.
template <bool steep, int v_step>
struct putpixel_sink {
    int u, v;
    int16_t colour;
    void plot() const {
        if constexpr (steep) {
            putpixel(int16_t(v), int16_t(u), colour);  // transposed back
        } else {
            putpixel(int16_t(u), int16_t(v), colour);
        }
    }
    void straight() { ++u; }
    bool diagonal() {
        ++u;
        v += v_step;
        return true;
    }
};

// Pixels off the screen: nothing is drawn, and the diagonal steps are
// counted, since they bring the line across towards the screen.
struct skip_sink {
    uint16_t rise;
    void plot() const {}
    void straight() {}
    bool diagonal() {
        ++rise;
        return true;
    }
};

// Pixels on the screen, stored at their place in the framebuffer, which
// moves by one of two strides. The walk stops when a diagonal step leaves
// the screen.
struct screen_sink {
    uint8_t* pixels;
    ptrdiff_t at, straight_stride, diagonal_stride;
    int rows_left;  // diagonal steps until the line is off the screen
    uint8_t colour;
    void plot() const { pixels[at] = colour; }
    void straight() { at += straight_stride; }
    bool diagonal() {
        at += diagonal_stride;
        return --rows_left != 0;
    }
};

// The reduced line from u1 to u2 along the major axis, drawn straight into
// the framebuffer. Across the line, its rise is its distance from the edge
// of the screen it moves away from (the first row or column when it rises,
// the last when it falls), so that a diagonal step adds one to it whichever
// way the line runs. Kept in 16 bits, the rise wraps with the coordinate.
// Coordinates of 32768 and more cannot occur, so a larger screen is clipped
// as one of that size.
void draw_clipped(surface s, bool steep, int u1, int u2, int v1, int v_step, int16_t decision, decision_steps steps,
                  uint8_t colour) {
    const int along = std::min(steep ? s.height : s.width, period / 2);
    const int across = std::min(steep ? s.width : s.height, period / 2);
    // Pixels first to last have their major coordinate on the screen.
    const int first = std::max(0, -u1), last = std::min(u2, along - 1) - u1;
    uint16_t rise = uint16_t(v_step > 0 ? v1 : across - 1 - v1);
    int i = 0;
    // No pixel is on the screen before both coordinates can have reached it,
    // the rise at one diagonal step a pixel at most, so that many pixels are
    // skipped before looking again. The line stays off the screen if the
    // pixels left are too few.
    for (;;) {
        const int gap = std::max(first - i, rise < across ? 0 : period - rise);
        if (gap > last - i) return;
        if (gap == 0) break;
        rise = walk(decision, steps, gap, skip_sink{rise}).rise;
        i += gap;
    }
    // On the screen from pixel i. Once the line has left it across, coming
    // back would take period - across more diagonal steps, more pixels than
    // the screen is long: so the line is on the screen in one stretch.
    const ptrdiff_t major = steep ? s.width : 1;
    const ptrdiff_t minor = steep ? 1 : s.width;
    const ptrdiff_t origin = v_step > 0 ? 0 : (across - 1) * minor;
    const screen_sink on{.pixels = s.pixels,
                         .at = origin + (u1 + i) * major + rise * v_step * minor,
                         .straight_stride = major,
                         .diagonal_stride = major + v_step * minor,
                         .rows_left = across - rise,
                         .colour = colour};
    const screen_sink off = walk(decision, steps, last - i, on);
    // The line's place in the framebuffer at its first and last pixels on
    // the screen gives their columns and rows. The last is the line's last
    // on the screen, or the one before its step off the screen.
    const ptrdiff_t start = on.at, end = off.rows_left == 0 ? off.at - off.diagonal_stride : off.at;
    const int x0 = int(start % s.width), y0 = int(start / s.width);
    const int x1 = int(end % s.width), y1 = int(end / s.width);
    mark_drawn(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
}

}  // namespace

// flatten: putpixel, defined in the platform, inlines into the traced walks
// under link-time optimisation. noinline: the loops keep this file's own
// optimisation options (see CMakeLists.txt) rather than taking those of the
// caller.
[[gnu::flatten, gnu::noinline]] void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t color) {
    if (x1 > x2) {  // run left to right
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int16_t ox1 = x1, ox2 = x2, oy1 = y1, oy2 = y2;
    const bool mirror = y1 > y2;  // falling line: reflect y so that it rises
    if (mirror) std::swap(y1, y2);
    const bool shallow = int16_t(y2 - y1) <= int16_t(x2 - x1);  // 45 degrees counts as shallow
    if (!shallow) {                                             // transpose steep lines so that u is the major axis
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    const int16_t dx = int16_t(x2 - x1);
    const int16_t dy = int16_t(y2 - y1);
    int16_t decision = int16_t(2 * dy - dx);
    const decision_steps steps{int16_t(2 * dy), int16_t(2 * (dy - dx))};
    // A falling line plots ysum - v, or xsum - v when steep: v1 is where it starts.
    const int v1 = !mirror ? y1 : shallow ? int16_t(oy1 + oy2) - y1 : int16_t(ox1 + ox2) - y1;
    const int count = x2 - x1;  // the steps to the last pixel; u runs up to x2 and never wraps
    const surface s = drawing_surface();
    if (s.pixels) {
        draw_clipped(s, !shallow, x1, x2, v1, mirror ? -1 : 1, decision, steps, uint8_t(color));
    } else if (shallow && !mirror) {
        walk(decision, steps, count, putpixel_sink<false, 1>{x1, v1, color});
    } else if (shallow) {
        walk(decision, steps, count, putpixel_sink<false, -1>{x1, v1, color});
    } else if (!mirror) {
        walk(decision, steps, count, putpixel_sink<true, 1>{x1, v1, color});
    } else {
        walk(decision, steps, count, putpixel_sink<true, -1>{x1, v1, color});
    }
}
