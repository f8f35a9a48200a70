// SPDX-License-Identifier: MIT
// The platform services the viewer, the figure and the rasterizer call: a
// 16-colour graphics display, the console keyboard and the floating-point
// environment. Nothing else of the platform is visible to them.
//
// The display and the keyboard are served by whichever backend initgraph
// finds first among those the program handed down (a window, a terminal, or
// an in-memory screen: for_programs.h). All of them draw into one shared
// framebuffer of palette indices, so the calls below behave the same on each.
#pragma once

#include <cstdint>

#include "platform/arithmetic/checked.h"

// Opens the display. With *driver == 0 the backend is chosen automatically;
// *mode is ignored on the way in, and path names where driver files would be
// looked for (none are needed here). On success the screen is cleared to
// colour 0 and graphresult() returns 0; on failure nothing is shown and
// graphresult() returns a negative value.
void initgraph(int* driver, int* mode, const char* path);

// 0 after a successful initgraph, a negative value after a failed one.
int graphresult();

// The largest valid x and y coordinates of the open display: width - 1 and
// height - 1. (0, 0) is the top-left pixel, x grows right, y grows down.
int getmaxx();
int getmaxy();

// Sets pixel (x, y) to palette colour `color` (0..15, 0 is the background).
// Any 16-bit coordinates are accepted; a point outside the display changes
// nothing. This is the only place where a single point is clipped. A trace,
// while one is set, sees every call, on the display or not.
void putpixel(int16_t x, int16_t y, int color);

// The framebuffer behind putpixel, for drawing a run of pixels without a call
// each: width * height palette indices, row by row. Storing colour c at
// pixels[y * width + x], for (x, y) on the display, then calling mark_drawn()
// is what putpixel(x, y, c) does. pixels is nullptr while a trace is set,
// since every pixel must then go through putpixel for the trace to see it,
// and before the display is first opened.
struct surface {
    uint8_t* pixels;
    int width;
    int height;
};
surface drawing_surface();

// Counts the screen as drawn into, as a putpixel on the display does, so
// that the next getch shows what was stored through drawing_surface().
void mark_drawn();

// The same for what was stored in columns x0 to x1 - 1 of rows y0 to y1 - 1
// alone (clipped to the screen): the next present then looks no further.
void mark_drawn(int x0, int y0, int x1, int y1);

// Leaves graphics mode and gives the screen back as it was before initgraph.
// Safe to call when the display is not open.
void closegraph();

// Blocks until a key is available and returns its code, 0..255, without
// echo. An extended key (function keys, arrows) gives 0 first and its PC scan
// code on the next call; Esc gives 27. What was drawn since the last call is
// shown before the call blocks.
int getch();

// The floating-point environment, whose checks are declared in
// arithmetic/checked.h, included above.
