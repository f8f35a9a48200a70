// SPDX-License-Identifier: MIT
// The framebuffer reduced to text cells: each cell is a small grid of dots
// (braille 2x4, half blocks 1x2) and a dot lights when any pixel under it is
// lit, so one-pixel lines never vanish. Pure: no terminal is involved.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"

// How a cell divides into dots, and whether each dot has its own colour or
// the whole cell takes one.
struct cell_shape {
    int dots_wide;
    int dots_high;
    bool colour_per_dot;
};

constexpr cell_shape braille_cells{2, 4, false};    // Unicode braille, one colour a cell
constexpr cell_shape half_block_cells{1, 2, true};  // the upper half block, each half its own colour
constexpr cell_shape solid_cells{1, 2, false};      // coloured spaces, where no block glyph can be shown

// Where the picture lies on a terminal: the largest area of the screen's
// aspect ratio that fits, centred, with square dots (a cell is taken to be
// twice as high as wide) and never more dots than pixels.
struct picture {
    cell_shape shape{braille_cells};
    int left = 0, top = 0;             // the picture's first cell on the terminal
    int columns = 0, rows = 0;         // cells it covers
    int dots_wide = 0, dots_high = 0;  // its size in dots
};

picture place_picture(int width, int height, int columns, int rows, cell_shape shape);

// A terminal of at least this many rows keeps its bottom row for the line of
// keys, so that the way out always shows: a picture that would reach that
// row is placed in the rows above it. A smaller one is all picture.
constexpr int rows_for_key_line = 10;

// Where the picture lies on a terminal with its line of keys.
picture place_on_terminal(int width, int height, int columns, int rows, cell_shape shape);

struct cell {
    // The lit dots. Braille: the bits of the pattern's code point U+2800 + dots
    // (dot 1 = 0x01 ... dot 8 = 0x80). Other shapes: bit (row * dots_wide + column).
    uint8_t dots = 0;
    // The most frequent lit colour of the cell, in colours[0]; with a colour
    // per dot, that of each dot (upper half 0, lower half 1). 0 where unlit.
    uint8_t colours[2] = {};
    bool operator==(const cell&) const = default;
};

// Reduces a width x height framebuffer into where.columns * where.rows cells,
// row by row, in one pass over the pixels. Ties between colours go to the
// lower palette index.
void reduce(const pixel* pixels, int width, int height, const picture& where, std::vector<cell>& cells);
