// SPDX-License-Identifier: MIT
// A rectangle of the screen, the one shape in which the platform and the
// displays pass a part of it around.
#pragma once

#include <algorithm>
#include <climits>

// Columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct area {
    int x0, y0, x1, y1;
    constexpr bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Empty, and as wide apart as can be, so that joining it to an area gives
// that area: what is drawn when nothing is.
constexpr area nothing_drawn{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

// The smallest area that holds both, when each is either nothing_drawn or
// not empty; without a test, for it widens the drawn area at every pixel.
constexpr area join(area a, area b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// What lies in both; empty when they do not meet.
constexpr area intersect(area a, area b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
