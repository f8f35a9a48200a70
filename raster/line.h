// SPDX-License-Identifier: MIT
// The integer line rasterizer: every edge of the figure is drawn through it.
#pragma once

#include <cstdint>

// Draws the line from (x1, y1) to (x2, y2) in `color` with one putpixel call
// per pixel: dx + 1 pixels along the major axis, both endpoints included.
// Shallow lines run left to right, steep ones top to bottom, whichever
// endpoint comes first. All arithmetic is 16-bit with wrap-around.
void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t color);
