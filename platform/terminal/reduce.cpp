// SPDX-License-Identifier: MIT
// The reduction of the framebuffer to cells. Almost every pixel is
// background, so the scan skips eight of them at a time and does real work
// only for lit ones; colours are counted per cell row and cleared only where
// something was counted.
#include "platform/terminal/reduce.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Unicode braille numbers its dots down the left column, then the right,
// then the bottom row: (column, row) -> bit.
constexpr uint8_t braille_dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

uint8_t dot_bit(const cell_shape& shape, int column, int row) {
    if (shape.dots_wide == 2 && shape.dots_high == 4) return braille_dot[row][column];
    return uint8_t(1 << (row * shape.dots_wide + column));
}

// Which cell column and which dot within it each pixel column falls in (and
// the same for rows): dot = pixel * dots / pixels.
struct axis {
    std::vector<int> cell;
    std::vector<int> dot;
};

axis map_axis(int pixels, int dots, int dots_per_cell) {
    axis map{std::vector<int>(size_t(pixels)), std::vector<int>(size_t(pixels))};
    for (int i = 0; i < pixels; ++i) {
        int dot = int(int64_t(i) * dots / pixels);
        map.cell[size_t(i)] = dot / dots_per_cell;
        map.dot[size_t(i)] = dot % dots_per_cell;
    }
    return map;
}

uint8_t most_frequent(const std::array<uint32_t, 16>& counts) {
    uint8_t best = 0;
    for (int colour = 1; colour < 16; ++colour)
        if (counts[size_t(colour)] > counts[best]) best = uint8_t(colour);
    return best;
}

// The colour counts of one row of cells, kept only where something was lit.
struct tally {
    const picture& where;
    int units;  // colours a cell holds: 1, or one a dot
    axis across, down;
    std::vector<std::array<uint32_t, 16>> counts;  // by unit: cell * units + dot
    std::vector<uint8_t> listed;                   // already in counted
    std::vector<int> counted;                      // units with a count, to choose from and clear
};

void count_line(tally& t, const uint8_t* line, int width, int dot_y, cell* cell_row) {
    const cell_shape& shape = t.where.shape;
    auto count = [&](int x) {
        int colour = line[x] & 15;
        if (colour == 0) return;
        int column = t.across.cell[size_t(x)];
        int dot_x = t.across.dot[size_t(x)];
        cell_row[column].dots |= dot_bit(shape, dot_x, dot_y);
        size_t unit = size_t(column * t.units + (t.units > 1 ? dot_y * shape.dots_wide + dot_x : 0));
        if (!t.listed[unit]) {
            t.listed[unit] = 1;
            t.counted.push_back(int(unit));
        }
        ++t.counts[unit][size_t(colour)];
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {  // background comes in long runs: skip them a word at a time
        uint64_t eight;
        std::memcpy(&eight, line + x, 8);
        if (eight != 0)
            for (int k = 0; k < 8; ++k) count(x + k);
    }
    for (; x < width; ++x) count(x);
}

// A row of cells is complete: each counted cell or dot takes its colour.
void settle_row(tally& t, cell* cell_row) {
    for (int unit : t.counted) {
        cell_row[unit / t.units].colours[unit % t.units] = most_frequent(t.counts[size_t(unit)]);
        t.counts[size_t(unit)].fill(0);
        t.listed[size_t(unit)] = 0;
    }
    t.counted.clear();
}

}  // namespace

picture place_picture(int width, int height, int columns, int rows, cell_shape shape) {
    picture where;
    where.shape = shape;
    if (width < 1 || height < 1 || columns < 1 || rows < 1) return where;
    int64_t widest = int64_t(columns) * shape.dots_wide;
    int64_t highest = int64_t(rows) * shape.dots_high;
    int64_t wide = widest, high = highest;
    if (widest * height <= highest * width)
        high = widest * height / width;  // width-bound
    else
        wide = highest * width / height;  // height-bound
    if (wide > width) {                   // more dots than pixels would leave dots without a pixel
        wide = width;
        high = height;
    }
    where.dots_wide = int(std::max<int64_t>(wide, 1));
    where.dots_high = int(std::max<int64_t>(high, 1));
    where.columns = (where.dots_wide + shape.dots_wide - 1) / shape.dots_wide;
    where.rows = (where.dots_high + shape.dots_high - 1) / shape.dots_high;
    where.left = (columns - where.columns) / 2;
    where.top = (rows - where.rows) / 2;
    return where;
}

picture place_on_terminal(int width, int height, int columns, int rows, cell_shape shape) {
    picture where = place_picture(width, height, columns, rows, shape);
    if (rows >= rows_for_key_line && where.top + where.rows == rows)
        where = place_picture(width, height, columns, rows - 1, shape);
    return where;
}

void reduce(const pixel* pixels, int width, int height, const picture& where, std::vector<cell>& cells) {
    cells.assign(size_t(where.columns) * size_t(where.rows), cell{});
    if (cells.empty() || width < 1 || height < 1) return;
    const cell_shape& shape = where.shape;
    int units = shape.colour_per_dot ? shape.dots_wide * shape.dots_high : 1;
    tally t{where,
            units,
            map_axis(width, where.dots_wide, shape.dots_wide),
            map_axis(height, where.dots_high, shape.dots_high),
            {},
            {},
            {}};
    t.counts.resize(size_t(where.columns) * size_t(units));
    t.listed.resize(t.counts.size());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y) {
        int row = t.down.cell[size_t(y)];
        cell* cell_row = &cells[size_t(row) * size_t(where.columns)];
        count_line(t, bytes + size_t(y) * size_t(width), width, t.down.dot[size_t(y)], cell_row);
        if (y + 1 == height || t.down.cell[size_t(y + 1)] != row) settle_row(t, cell_row);
    }
}
