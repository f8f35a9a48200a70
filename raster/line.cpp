// SPDX-License-Identifier: MIT
// Midpoint (Bresenham) line drawing, reduced to the one case 0 <= slope <= 1
// and mapped back per plotted point. Every sum and difference wraps at 16
// bits, as the original 16-bit arithmetic did; the conversions to int16_t
// below are where that wrap happens (well defined since C++20).
//
// While a trace is set every point goes to putpixel, on the screen or not.
// Otherwise only the pixels of the line that fall on the screen are walked,
// and stored straight into the framebuffer as putpixel would have stored
// them. Where no sum of d can wrap, the first and the last of those pixels,
// and d at the first, follow from a closed form; where one can, d is stepped
// to them without drawing.
#include "raster/line.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace {

// The traced walk, once per case, so that no case test runs per pixel. u runs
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

// The decision value at the first pixel and its two increments.
struct decisions {
    int16_t d, ince, incne;
};

// Columns x0 to x1 - 1 of rows y0 to y1 - 1 of the screen.
struct box {
    int x0, y0, x1, y1;
};

// The line reduced to its own frame on the screen. Pixel i of the line, i = 0
// at its first endpoint, has its major coordinate i past the first endpoint's.
// Its minor coordinate is given as p, its distance from the screen's edge that
// it moves away from (the first row or column when it rises, the last when it
// falls), so that p rises by one on every diagonal step whichever way the line
// runs. Kept in 16 bits, p wraps with the coordinate.
struct track {
    uint8_t* pixels;
    ptrdiff_t origin;    // where the framebuffer holds pixel 0 at p = 0
    ptrdiff_t straight;  // what a straight step adds to the place
    ptrdiff_t sideways;  // what a diagonal step adds besides
    int first, last;     // the pixels whose major coordinate is on the screen
    int height;          // p is on the screen from 0 to height - 1
    uint16_t p;          // at pixel 0
};

// The clipped inner loop: `count` pixels from `at`, all of them on the
// screen. No sum of d wraps here, so it is kept in a plain int. Out of line,
// so that the loop has the registers to itself.
[[gnu::noinline]] void run(uint8_t* at, int count, int d, int up, int down, ptrdiff_t straight, ptrdiff_t diagonal,
                           uint8_t color) {
    *at = color;
    for (int i = 1; i < count; ++i) {
        if (d >= 0) {
            d -= down;  // diagonal step, the tie d == 0 included
            at += diagonal;
        } else {
            d += up;
            at += straight;
        }
        *at = color;
    }
}

// The decision value when none of its sums wrap: each straight step adds `up`,
// each diagonal step takes `down` away, both >= 0.
struct unwrapped {
    long long d, up, down;
};

// Sums wrap nowhere when ince >= 0 >= incne (d < 0 plus up, or d >= 0 minus
// down, stays within 16 bits), nor when d stays on one side of 0 for good with
// an increment of 0: the other increment, which may wrap, is then never used.
std::optional<unwrapped> withoutwrap(decisions m) {
    if (m.d < 0 && m.ince == 0) return unwrapped{m.d, 0, 1};
    if (m.d >= 0 && m.incne == 0) return unwrapped{m.d, 1, 0};
    if (m.ince >= 0 && m.incne <= 0) return unwrapped{m.d, m.ince, -m.incne};
    return std::nullopt;
}

// a / b rounded down, for b > 0.
long long floordiv(long long a, long long b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

// The count k of diagonal steps before pixel i. By then d has become
// d + up * i - (up + down) * k. Once in [-down, up), d stays there (below 0 it
// rises by up, from 0 it falls by down), and k is the one count that puts it
// there: k = floor((d + down + up * i) / (up + down)). A d below that range
// rises into it by straight steps, one above it falls into it by diagonal
// steps, and the same formula, clamped to 0..i, counts those steps too.
long long diagonalsbefore(const unwrapped& w, long long i) {
    return std::clamp(floordiv(w.d + w.down + w.up * i, w.up + w.down), 0LL, i);
}

constexpr long long never = 65536;  // past the last pixel of any line

// The first pixel with at least k diagonal steps before it: the inverse of
// diagonalsbefore, from its formula.
long long firstwith(const unwrapped& w, long long k) {
    if (k <= 0) return 0;
    const long long need = (w.up + w.down) * k - w.down - w.d;  // what up * i must reach
    if (w.up == 0) return need <= 0 ? k : never;
    return std::max(k, -floordiv(-need, w.up));
}

// In closed form. k, below 65536, puts p on the screen in two runs at most:
// the one that begins where p is 0 and, after p has wrapped, the next. Each
// run holds the pixels from the first with that many diagonal steps before it.
bool drawclosed(const track& t, const unwrapped& w, uint8_t color) {
    bool drawn = false;
    for (long long lowest = -t.p; lowest < 65536; lowest += 65536) {  // k where p is 0
        const long long from = std::max<long long>(firstwith(w, lowest), t.first);
        const long long to = std::min<long long>(firstwith(w, lowest + t.height) - 1, t.last);
        if (from > to) continue;
        const long long k = diagonalsbefore(w, from);
        const long long p = k - lowest;
        const int d = int(w.d + w.up * from - (w.up + w.down) * k);
        run(t.pixels + (t.origin + from * t.straight + p * t.sideways), int(to - from + 1), d, int(w.up), int(w.down),
            t.straight, t.straight + t.sideways, color);
        drawn = true;
    }
    return drawn;
}

// Steps d and p over `count` pixels without drawing.
void skip(int count, int16_t& d, uint16_t& p, decisions m) {
    for (int i = 0; i < count; ++i) {
        if (d < 0) {
            d = int16_t(d + m.ince);
        } else {
            d = int16_t(d + m.incne);
            ++p;
        }
    }
}

// Where d's sums wrap there is no closed form: d is stepped from the first
// pixel. No pixel can be on the screen before both coordinates can have
// reached it, p by one diagonal step at a time, so that many are skipped
// without a test; the walk ends where no later pixel can be on the screen.
bool drawstepped(const track& t, decisions m, uint8_t color) {
    int16_t d = m.d;
    uint16_t p = t.p;
    bool drawn = false;
    for (int i = 0;;) {
        const int gap = std::max(t.first - i, p < t.height ? 0 : 65536 - p);
        if (gap > t.last - i) return drawn;
        skip(gap, d, p, m);
        i += gap;
        if (p >= t.height) continue;  // fewer diagonal steps than there might have been
        drawn = true;
        for (ptrdiff_t at = t.origin + i * t.straight + p * t.sideways;; ++i) {
            t.pixels[at] = color;
            if (i == t.last) return true;
            if (d < 0) {
                d = int16_t(d + m.ince);
                at += t.straight;
            } else {
                d = int16_t(d + m.incne);
                at += t.straight + t.sideways;
                if (++p == t.height) break;
            }
        }
        ++i;
    }
}

// The reduced line from u1 to u2 along the major axis, its minor coordinate
// starting at v1 and moving by vstep on a diagonal step, drawn straight into
// the framebuffer. Coordinates of 32768 and more cannot occur, so a larger
// screen is clipped as one of that size.
void drawclipped(surface s, bool steep, int u1, int u2, int v1, int vstep, std::optional<box> ends, decisions m,
                 uint8_t color) {
    const int along = std::min(steep ? s.height : s.width, 32768);
    const int across = std::min(steep ? s.width : s.height, 32768);
    const ptrdiff_t major = steep ? s.width : 1;
    const ptrdiff_t minor = steep ? 1 : s.width;
    track t{s.pixels,
            u1 * major + (vstep > 0 ? 0 : (across - 1) * minor),
            major,
            vstep * minor,
            std::max(0, -u1),
            std::min(u2, along - 1) - u1,
            across,
            uint16_t(vstep > 0 ? v1 : across - 1 - v1)};
    if (t.first > t.last) return;
    const std::optional<unwrapped> w = withoutwrap(m);
    if (!(w ? drawclosed(t, *w, color) : drawstepped(t, m, color))) return;
    // With nothing wrapped the line stays in its ends' box; otherwise in
    // the columns (rows, when steep) of its major coordinate, anywhere across.
    const int first = u1 + t.first, last = u1 + t.last + 1;
    const box band = steep ? box{0, first, across, last} : box{first, 0, last, across};
    const box part = w && ends ? *ends : band;
    markdrawn(part.x0, part.y0, part.x1, part.y1);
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
    const decisions m{int16_t(2 * dy - dx), int16_t(2 * dy), int16_t(2 * (dy - dx))};
    // A falling line plots ysum - v, or xsum - v when steep: v1 is where it starts.
    const int v1 = !mirror ? y1 : shallow ? int16_t(oy1 + oy2) - y1 : int16_t(ox1 + ox2) - y1;
    const surface s = drawingsurface();
    if (s.pixels) {
        const bool plain = int(x2) - int(x1) == dx && int(y2) - int(y1) == dy;  // neither extent wrapped
        const box ends{ox1, std::min(oy1, oy2), ox2 + 1, std::max(oy1, oy2) + 1};
        drawclipped(s, !shallow, x1, x2, v1, mirror ? -1 : 1, plain ? std::optional(ends) : std::nullopt, m,
                    uint8_t(color));
    } else if (shallow && !mirror) {
        walk<false, 1>(x1, v1, x2, m.d, m.ince, m.incne, color);
    } else if (shallow) {
        walk<false, -1>(x1, v1, x2, m.d, m.ince, m.incne, color);
    } else if (!mirror) {
        walk<true, 1>(x1, v1, x2, m.d, m.ince, m.incne, color);
    } else {
        walk<true, -1>(x1, v1, x2, m.d, m.ince, m.incne, color);
    }
}
