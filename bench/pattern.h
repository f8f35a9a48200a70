// SPDX-License-Identifier: MIT
// The frames the window benchmarks show: every pixel set, all sixteen
// colours, and every pixel different from one frame to the next.
#pragma once

#include <cstdint>

#include "platform/backend.h"

inline int pattern_colour(int x, int y, int frame) { return ((x / 8 ^ y / 8) + frame) & 15; }
