// SPDX-License-Identifier: MIT
// An animated GIF of screens of palette indices, in the 16-colour palette,
// built in memory so that every build (node and the page included) has the
// same one.
// Does: one frame a call, each only the rectangle that changed since the one
//   before (the first the whole screen), drawn over the last (nothing
//   disposed); a delay of its own for each frame; a loop without end; an
//   unchanged screen lengthens the frame before; a crop, at the end, to the
//   box of every pixel any frame set, with a margin.
// Does not: transparency, interlacing, local colour tables, comments, or
//   write a file: the caller writes `bytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/backend.h"

struct gif_animation {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // the file as far as it is made
    size_t ready = 0;            // how many of them no later call changes: all but the last frame's
    std::vector<pixel> shown;    // the screen the frames so far build up
    std::vector<pixel> first;    // the first frame, redrawn over the box when cropped
    std::vector<size_t> placed;  // where each later frame's position is in `bytes`
    area used = nothing_drawn;   // every pixel any frame set or changed
    int frames = 0;
};

// Starts an animation of `width` by `height` pixels: the header, the
// palette and the loop.
void start_gif(gif_animation& gif, int width, int height);

// Adds the screen `pixels`, width * height indices row by row, shown for
// `delay` hundredths of a second.
void add_gif_frame(gif_animation& gif, const pixel* pixels, int delay);

// Drops the first `ready` bytes, once the caller has written them, so that a
// long animation need not be held whole; not when a crop is to come.
void drop_ready(gif_animation& gif);

// Ends the animation with its last frame shown for `last_delay` hundredths of
// a second. With `crop`, every frame is cut to the box of the pixels any
// frame set or changed, grown by `margin` on each side within the screen;
// a crop needs every byte still in `bytes`.
void end_gif(gif_animation& gif, int last_delay, bool crop = false, int margin = 0);
