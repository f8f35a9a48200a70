// SPDX-License-Identifier: MIT
// Writes a screen of palette indices as an indexed PNG in the palette's colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/backend.h"

// One row of `width` pixels as a 4-bit image stores it in (width + 1) / 2
// bytes: two pixels a byte, the left one high, a last odd one beside a 0.
inline void pack_row(const pixel* line, int width, uint8_t* bytes) {
    for (int x = 0; x < width; x += 2) {
        const int right = x + 1 < width ? int(line[x + 1]) & 15 : 0;
        bytes[size_t(x / 2)] = uint8_t((int(line[x]) & 15) << 4 | right);
    }
}

// Returns false when the file could not be written.
bool write_png(std::FILE* file, const pixel* pixels, int width, int height);
