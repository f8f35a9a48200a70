// SPDX-License-Identifier: MIT
// Midpoint (Bresenham) line drawing, reduced to the one case 0 <= slope <= 1
// and mapped back per plotted point. Every sum and difference wraps at 16
// bits, as the original 16-bit arithmetic did; the conversions to int16_t
// below are where that wrap happens (well defined since C++20).
#include "raster/line.h"

#include <utility>

#include "platform/platform.h"

namespace {

// The inner loop, once per case, so that no case test runs per pixel. u runs
// along the major axis up to `end`, so it never leaves the 16-bit range. v is
// the minor coordinate as it is plotted: on a falling line the reflection
// about the middle of the rise, which counts down where v would count up. It
// is wrapped where it is plotted, which is the same as wrapping every step.
template <bool steep, int vstep>
inline void walk(int u, int v, int end, int16_t d, int16_t ince, int16_t incne, int16_t color) {
    for (;;) {
        if constexpr (steep) {
            putpixel(int16_t(v), int16_t(u), color);  // transposed back
        } else {
            putpixel(int16_t(u), int16_t(v), color);
        }
        if (u == end) return;
        if (d < 0) {
            d = int16_t(d + ince);  // straight step
        } else {
            d = int16_t(d + incne);  // diagonal step, the tie d == 0 included
            v += vstep;
        }
        ++u;
    }
}

}  // namespace

// flatten: putpixel, defined in the platform, inlines here under link-time
// optimisation. noinline: the loops keep this file's own optimisation options
// (see CMakeLists.txt) rather than taking those of the caller.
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
    const int16_t d = int16_t(2 * dy - dx);
    const int16_t ince = int16_t(2 * dy);
    const int16_t incne = int16_t(2 * (dy - dx));
    const int16_t ysum = int16_t(oy1 + oy2);  // a falling line plots ysum - v, or xsum - v when steep
    const int16_t xsum = int16_t(ox1 + ox2);
    if (shallow && !mirror) {
        walk<false, 1>(x1, y1, x2, d, ince, incne, color);
    } else if (shallow) {
        walk<false, -1>(x1, ysum - y1, x2, d, ince, incne, color);
    } else if (!mirror) {
        walk<true, 1>(x1, y1, x2, d, ince, incne, color);
    } else {
        walk<true, -1>(x1, xsum - y1, x2, d, ince, incne, color);
    }
}
