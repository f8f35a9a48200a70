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
constexpr uint8_t brailledot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

uint8_t dotbit(const cellshape& shape, int column, int row) {
    if (shape.dotswide == 2 && shape.dotshigh == 4) return brailledot[row][column];
    return uint8_t(1 << (row * shape.dotswide + column));
}

// Which cell column and which dot within it each pixel column falls in (and
// the same for rows): dot = pixel * dots / pixels.
struct axis {
    std::vector<int> cell;
    std::vector<int> dot;
};

axis mapaxis(int pixels, int dots, int dotspercell) {
    axis map{std::vector<int>(size_t(pixels)), std::vector<int>(size_t(pixels))};
    for (int i = 0; i < pixels; ++i) {
        int dot = int(int64_t(i) * dots / pixels);
        map.cell[size_t(i)] = dot / dotspercell;
        map.dot[size_t(i)] = dot % dotspercell;
    }
    return map;
}

uint8_t mostfrequent(const uint32_t* counts) {
    uint8_t best = 0;
    for (int colour = 1; colour < 16; ++colour)
        if (counts[colour] > counts[best]) best = uint8_t(colour);
    return best;
}

}  // namespace

picture placepicture(int width, int height, int columns, int rows, cellshape shape) {
    picture where;
    where.shape = shape;
    if (width < 1 || height < 1 || columns < 1 || rows < 1) return where;
    int64_t widest = int64_t(columns) * shape.dotswide;
    int64_t highest = int64_t(rows) * shape.dotshigh;
    int64_t wide = widest, high = highest;
    if (widest * height <= highest * width) high = widest * height / width;  // width-bound
    else wide = highest * width / height;                                    // height-bound
    if (wide > width) {  // more dots than pixels would leave dots without a pixel
        wide = width;
        high = height;
    }
    where.dotswide = int(std::max<int64_t>(wide, 1));
    where.dotshigh = int(std::max<int64_t>(high, 1));
    where.columns = (where.dotswide + shape.dotswide - 1) / shape.dotswide;
    where.rows = (where.dotshigh + shape.dotshigh - 1) / shape.dotshigh;
    where.left = (columns - where.columns) / 2;
    where.top = (rows - where.rows) / 2;
    return where;
}

void reduce(const pixel* pixels, int width, int height, const picture& where, std::vector<cell>& cells) {
    const cellshape& shape = where.shape;
    cells.assign(size_t(where.columns) * size_t(where.rows), cell{});
    if (cells.empty() || width < 1 || height < 1) return;
    axis across = mapaxis(width, where.dotswide, shape.dotswide);
    axis down = mapaxis(height, where.dotshigh, shape.dotshigh);
    const int units = shape.colourperdot ? shape.dotswide * shape.dotshigh : 1;  // colours a cell holds
    std::vector<std::array<uint32_t, 16>> counts(size_t(where.columns) * size_t(units));
    std::vector<uint8_t> listed(counts.size());  // already in counted
    std::vector<int> counted;                     // units of the current cell row with a count
    int row = 0;
    for (int y = 0; y <= height; ++y) {
        if (y == height || down.cell[size_t(y)] != row) {  // a cell row is complete
            for (int unit : counted) {
                cell& target = cells[size_t(row) * size_t(where.columns) + size_t(unit / units)];
                target.colours[unit % units] = mostfrequent(counts[size_t(unit)].data());
                counts[size_t(unit)].fill(0);
                listed[size_t(unit)] = 0;
            }
            counted.clear();
            if (y == height) break;
            row = down.cell[size_t(y)];
        }
        const uint8_t* line = reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(width);
        cell* cellrow = &cells[size_t(row) * size_t(where.columns)];
        const int doty = down.dot[size_t(y)];
        for (int x = 0; x < width; ++x) {
            if (x + 8 <= width) {  // background comes in long runs: skip them a word at a time
                uint64_t eight;
                std::memcpy(&eight, line + x, 8);
                if (eight == 0) {
                    x += 7;
                    continue;
                }
            }
            int colour = line[x] & 15;
            if (colour == 0) continue;
            int column = across.cell[size_t(x)];
            int dotx = across.dot[size_t(x)];
            cellrow[column].dots |= dotbit(shape, dotx, doty);
            int unit = column * units + (units > 1 ? doty * shape.dotswide + dotx : 0);
            if (!listed[size_t(unit)]) {
                listed[size_t(unit)] = 1;
                counted.push_back(unit);
            }
            ++counts[size_t(unit)][size_t(colour)];
        }
    }
}
