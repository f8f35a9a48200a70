// SPDX-License-Identifier: MIT
// The integer line rasterizer: every edge of the figure is drawn through it.
#pragma once

#include <cstdint>

// Draws the line from (x1, y1) to (x2, y2) in `color` as one putpixel call per
// pixel would: dx + 1 pixels along the major axis, both endpoints included.
// Shallow lines run left to right, steep ones top to bottom, whichever
// endpoint comes first. All arithmetic is 16-bit with wrap-around.
//
// While the platform traces pixel calls, those calls are made, in that order,
// on the screen or off it. Otherwise the pixels before the screen are stepped
// over, those on it are stored straight into the framebuffer, and the walk
// stops where the line leaves the screen: the framebuffer, and the rectangle
// counted as drawn, end as the calls would have left them, an optimisation
// that no caller can see. A single point is clipped only in putpixel.
void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t color);
