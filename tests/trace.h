// SPDX-License-Identifier: MIT
// A trace of putpixel calls: what the recorder collects in the test's own
// process, and what cutcube-headless --trace writes, one "x y colour" line a
// call.
#pragma once

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// The first frame: the initial figure drawn once, in this many putpixel
// calls, lighting this many pixels.
constexpr size_t first_frame_calls = 1263;
constexpr size_t first_frame_pixels = 1204;

struct plotted {
    int x, y, colour;
    bool operator==(const plotted&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const plotted& p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.colour << ")";
}

// The calls of a trace, up to the first line that is not one.
inline std::vector<plotted> parse_trace(const std::string& text) {
    std::vector<plotted> calls;
    std::istringstream lines(text);
    for (plotted p; lines >> p.x >> p.y >> p.colour;) calls.push_back(p);
    return calls;
}
