// SPDX-License-Identifier: MIT
// Midpoint (Bresenham) line drawing, reduced to the one case 0 <= slope <= 1
// and mapped back per plotted point. Every sum and difference wraps at 16
// bits, as the original 16-bit arithmetic did; the conversions to int16_t
// below are where that wrap happens (well defined since C++20).
//
// While a trace is set every point goes to putpixel, on the screen or not.
// Otherwise only the stretch of the line that is on the screen is walked,
// and stored straight into the framebuffer as putpixel would have stored it.
// Where no sum of the decision value can wrap, where that stretch begins and
// ends follows from a closed form; where one can, the decision value is
// stepped there without drawing.
#include "raster/line.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace {

// A 16-bit value that has moved on by this much is back where it was.
constexpr int period = 65536;

// The traced walk, once per case, so that no case test runs per pixel. u runs
// along the major axis up to `end`, so it never leaves the 16-bit range. v is
// the minor coordinate as it is plotted: on a falling line the reflection
// about the middle of the rise, which counts down where v would count up. It
// is wrapped where it is plotted, which is the same as wrapping every step.
template <bool steep, int v_step>
inline void walk(int u, int v, int end, int16_t decision, int16_t straight, int16_t diagonal, int16_t color) {
    for (;;) {
        if constexpr (steep) {
            putpixel(int16_t(v), int16_t(u), color);  // transposed back
        } else {
            putpixel(int16_t(u), int16_t(v), color);
        }
        if (u == end) return;
        if (decision < 0) {
            decision = int16_t(decision + straight);
        } else {
            decision = int16_t(decision + diagonal);  // the tie, 0, steps diagonally
            v += v_step;
        }
        ++u;
    }
}

// The decision value at the first pixel, and what a straight and a diagonal
// step add to it.
struct decision_steps {
    int16_t first, straight, diagonal;
};

// Columns x0 to x1 - 1 of rows y0 to y1 - 1 of the screen.
struct box {
    int x0, y0, x1, y1;
};

// The reduced line in the framebuffer. Pixel i of the line, i = 0 at its
// first endpoint, is i past the first endpoint along the major axis. Across
// it, its `rise` is its distance from the edge of the screen it moves away
// from (the first row or column when it rises, the last when it falls), so
// that the rise grows by one on every diagonal step whichever way the line
// runs. Kept in 16 bits, the rise wraps with the coordinate.
struct screen_line {
    uint8_t* pixels;
    ptrdiff_t origin;     // where the framebuffer holds pixel 0 at rise 0
    ptrdiff_t straight;   // what a straight step adds to the place
    ptrdiff_t sideways;   // what a diagonal step adds besides
    int first, last;      // the pixels whose major coordinate is on the screen
    int across;           // the rise is on the screen from 0 to across - 1
    uint16_t first_rise;  // at pixel 0
};

// Stores `count` pixels from `at`, all of them on the screen, stepping as
// the decision value says. No sum wraps here, so the value is a plain int;
// out of line, so that the loop has the registers to itself.
[[gnu::noinline]] void fill_run(uint8_t* at, int count, int decision, int up, int down, ptrdiff_t straight,
                                ptrdiff_t diagonal, uint8_t color) {
    *at = color;
    for (int i = 1; i < count; ++i) {
        if (decision >= 0) {
            decision -= down;  // diagonal step, the tie included
            at += diagonal;
        } else {
            decision += up;
            at += straight;
        }
        *at = color;
    }
}

// The decision value when none of its sums wrap: each straight step adds
// `up`, each diagonal step takes `down` away, both >= 0.
struct steady_decision {
    long long first, up, down;
};

// Sums wrap nowhere when straight >= 0 >= diagonal (below 0 plus up, or from
// 0 minus down, stays within 16 bits), nor when the value stays on one side
// of 0 for good because the step it takes there is 0: the other step, which
// may wrap, is then never taken.
std::optional<steady_decision> without_wrap(decision_steps steps) {
    if (steps.first < 0 && steps.straight == 0) return steady_decision{steps.first, 0, 1};
    if (steps.first >= 0 && steps.diagonal == 0) return steady_decision{steps.first, 1, 0};
    if (steps.straight >= 0 && steps.diagonal <= 0)
        return steady_decision{steps.first, steps.straight, -steps.diagonal};
    return std::nullopt;
}

// a / b rounded down, for b > 0.
long long floor_divide(long long a, long long b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

// The diagonal steps before pixel i. After k of them the decision value is
// first + up * i - (up + down) * k. Once in [-down, up) it stays there (below
// 0 it rises by up, from 0 it falls by down), and k is the one count that
// puts it there: k = floor((first + down + up * i) / (up + down)). A value
// below that range rises into it by straight steps, one above it falls into
// it by diagonal steps, and the same formula, held to 0..i, counts those too.
//
// The line from (0, 0) to (5, 2): first = 2 * 2 - 5 = -1, up = 2 * 2 = 4,
// down = 2 * (5 - 2) = 6, so k = floor((5 + 4 i) / 10): 0, 0, 1, 1, 2, 2 for
// i = 0 to 5, and the pixels are (0, 0) (1, 0) (2, 1) (3, 1) (4, 2) (5, 2).
long long diagonals_before(const steady_decision& value, long long i) {
    return std::clamp(floor_divide(value.first + value.down + value.up * i, value.up + value.down), 0LL, i);
}

// The first pixel with at least k diagonal steps before it: diagonals_before
// turned round, the least i with up * i >= (up + down) * k - down - first. In
// the example, k = 1 needs 4 i >= 5: pixel 2. None, for a line that never
// steps diagonally: `period`, past the last pixel of any line.
long long first_with_diagonals(const steady_decision& value, long long k) {
    if (k <= 0) return 0;
    const long long needed = (value.up + value.down) * k - value.down - value.first;
    if (value.up == 0) return needed <= 0 ? k : period;
    return std::max(k, -floor_divide(-needed, value.up));
}

// In closed form. The rise is on the screen while the count of diagonal
// steps, below one period, is within `across` of a count that brings the
// rise to 0: the count -first_rise and, once the rise has wrapped, the one a
// period later. So the line crosses the screen in two runs at most, each from
// the first pixel with its lowest count of diagonal steps.
bool draw_closed_form(const screen_line& line, const steady_decision& value, uint8_t color) {
    bool drawn = false;
    for (long long lowest = -line.first_rise; lowest < period; lowest += period) {
        const long long from = std::max<long long>(first_with_diagonals(value, lowest), line.first);
        const long long to = std::min<long long>(first_with_diagonals(value, lowest + line.across) - 1, line.last);
        if (from > to) continue;
        const long long diagonals = diagonals_before(value, from);
        const long long rise = diagonals - lowest;
        const int decision = int(value.first + value.up * from - (value.up + value.down) * diagonals);
        fill_run(line.pixels + (line.origin + from * line.straight + rise * line.sideways), int(to - from + 1),
                 decision, int(value.up), int(value.down), line.straight, line.straight + line.sideways, color);
        drawn = true;
    }
    return drawn;
}

// Steps the decision value and the rise over `count` pixels without drawing.
void step_over(int count, int16_t& decision, uint16_t& rise, decision_steps steps) {
    for (int i = 0; i < count; ++i) {
        if (decision < 0) {
            decision = int16_t(decision + steps.straight);
        } else {
            decision = int16_t(decision + steps.diagonal);
            ++rise;
        }
    }
}

// Where the decision value's sums wrap there is no closed form: the value is
// stepped from the first pixel. No pixel can be on the screen before both
// coordinates can have reached it, the rise by one diagonal step at a time,
// so that many are stepped over without a test; the walk ends where no later
// pixel can be on the screen.
bool draw_stepped(const screen_line& line, decision_steps steps, uint8_t color) {
    int16_t decision = steps.first;
    uint16_t rise = line.first_rise;
    bool drawn = false;
    for (int i = 0;;) {
        const int gap = std::max(line.first - i, rise < line.across ? 0 : period - rise);
        if (gap > line.last - i) return drawn;
        step_over(gap, decision, rise, steps);
        i += gap;
        if (rise >= line.across) continue;  // fewer diagonal steps than there might have been
        drawn = true;
        for (ptrdiff_t at = line.origin + i * line.straight + rise * line.sideways;; ++i) {
            line.pixels[at] = color;
            if (i == line.last) return true;
            if (decision < 0) {
                decision = int16_t(decision + steps.straight);
                at += line.straight;
            } else {
                decision = int16_t(decision + steps.diagonal);
                at += line.straight + line.sideways;
                if (++rise == line.across) break;
            }
        }
        ++i;
    }
}

// The reduced line from u1 to u2 along the major axis, its minor coordinate
// starting at v1 and moving by v_step on a diagonal step, drawn straight into
// the framebuffer. Coordinates of 32768 and more cannot occur, so a larger
// screen is clipped as one of that size.
void draw_clipped(surface s, bool steep, int u1, int u2, int v1, int v_step, std::optional<box> ends,
                  decision_steps steps, uint8_t color) {
    const int along = std::min(steep ? s.height : s.width, period / 2);
    const int across = std::min(steep ? s.width : s.height, period / 2);
    const ptrdiff_t major = steep ? s.width : 1;
    const ptrdiff_t minor = steep ? 1 : s.width;
    const screen_line line{s.pixels,
                           u1 * major + (v_step > 0 ? 0 : (across - 1) * minor),
                           major,
                           v_step * minor,
                           std::max(0, -u1),
                           std::min(u2, along - 1) - u1,
                           across,
                           uint16_t(v_step > 0 ? v1 : across - 1 - v1)};
    if (line.first > line.last) return;
    const std::optional<steady_decision> value = without_wrap(steps);
    if (!(value ? draw_closed_form(line, *value, color) : draw_stepped(line, steps, color))) return;
    // With nothing wrapped the line stays in its ends' box; otherwise in
    // the columns (rows, when steep) of its major coordinate, anywhere across.
    const int first = u1 + line.first, last = u1 + line.last + 1;
    const box band = steep ? box{0, first, across, last} : box{first, 0, last, across};
    const box part = value && ends ? *ends : band;
    mark_drawn(part.x0, part.y0, part.x1, part.y1);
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
    const decision_steps steps{int16_t(2 * dy - dx), int16_t(2 * dy), int16_t(2 * (dy - dx))};
    // A falling line plots ysum - v, or xsum - v when steep: v1 is where it starts.
    const int v1 = !mirror ? y1 : shallow ? int16_t(oy1 + oy2) - y1 : int16_t(ox1 + ox2) - y1;
    const surface s = drawing_surface();
    if (s.pixels) {
        const bool plain = int(x2) - int(x1) == dx && int(y2) - int(y1) == dy;  // neither extent wrapped
        const box ends{ox1, std::min(oy1, oy2), ox2 + 1, std::max(oy1, oy2) + 1};
        draw_clipped(s, !shallow, x1, x2, v1, mirror ? -1 : 1, plain ? std::optional(ends) : std::nullopt, steps,
                     uint8_t(color));
    } else if (shallow && !mirror) {
        walk<false, 1>(x1, v1, x2, steps.first, steps.straight, steps.diagonal, color);
    } else if (shallow) {
        walk<false, -1>(x1, v1, x2, steps.first, steps.straight, steps.diagonal, color);
    } else if (!mirror) {
        walk<true, 1>(x1, v1, x2, steps.first, steps.straight, steps.diagonal, color);
    } else {
        walk<true, -1>(x1, v1, x2, steps.first, steps.straight, steps.diagonal, color);
    }
}
