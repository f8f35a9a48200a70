// SPDX-License-Identifier: MIT
// The reduction of the screen to terminal cells.
#include "platform/terminal/reduce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct frame_fixture {
    int width, height;
    std::vector<pixel> pixels;
    frame_fixture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
    void set(int x, int y, int colour) { pixels[size_t(y) * size_t(width) + size_t(x)] = pixel(colour); }
};

// A 2x4 frame of these colours, row by row, reduced into the cells of `where`.
std::vector<cell> reduce_two_by_four(const int (&colours)[8], const picture& where) {
    frame_fixture frame(2, 4);
    for (int i = 0; i < 8; ++i) frame.set(i % 2, i / 2, colours[i]);
    std::vector<cell> cells;
    reduce(frame.pixels.data(), 2, 4, where, cells);
    return cells;
}

// Braille cells as the text a terminal would show, one line per cell row.
std::string braille(const std::vector<cell>& cells, int columns) {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        unsigned point = 0x2800u + cells[i].dots;
        text += char(0xe0 | point >> 12);
        text += char(0x80 | (point >> 6 & 0x3f));
        text += char(0x80 | (point & 0x3f));
        if (int(i % size_t(columns)) == columns - 1) text += '\n';
    }
    return text;
}

// Every field of a placed picture, the terminal's size named on a mismatch.
void expect_placed(const picture& got, const picture& want, int columns, int rows) {
    const std::string where = std::to_string(columns) + "x" + std::to_string(rows);
    EXPECT_EQ(got.shape.dots_wide, want.shape.dots_wide) << where;
    EXPECT_EQ(got.shape.dots_high, want.shape.dots_high) << where;
    EXPECT_EQ(got.shape.colour_per_dot, want.shape.colour_per_dot) << where;
    EXPECT_EQ(got.left, want.left) << where;
    EXPECT_EQ(got.top, want.top) << where;
    EXPECT_EQ(got.columns, want.columns) << where;
    EXPECT_EQ(got.rows, want.rows) << where;
    EXPECT_EQ(got.dots_wide, want.dots_wide) << where;
    EXPECT_EQ(got.dots_high, want.dots_high) << where;
}

TEST(reduce, placesTheLargest4to3PictureCentred) {
    struct {
        int columns, rows;
        cell_shape shape;
        picture expected;  // shape, left, top, columns, rows, dots wide, dots high
    } cases[] = {
        {160, 50, braille_cells, {braille_cells, 13, 0, 133, 50, 266, 200}},
        {160, 50, half_block_cells, {half_block_cells, 13, 0, 133, 50, 133, 100}},
        {80, 24, braille_cells, {braille_cells, 8, 0, 64, 24, 128, 96}},
        {200, 30, braille_cells, {braille_cells, 60, 0, 80, 30, 160, 120}},      // wide: bars left and right
        {40, 60, braille_cells, {braille_cells, 0, 22, 40, 15, 80, 60}},         // tall: bars above and below
        {400, 200, braille_cells, {braille_cells, 40, 40, 320, 120, 640, 480}},  // never more dots than pixels
        {1, 1, braille_cells, {braille_cells, 0, 0, 1, 1, 2, 1}},
        {0, 50, braille_cells, {braille_cells, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        expect_placed(place_picture(640, 480, c.columns, c.rows, c.shape), c.expected, c.columns, c.rows);
}

// From 10 rows the bottom row is the line of keys: a picture that would
// cover it is placed in the rows above. Below 10 rows, and where the picture
// leaves that row free anyway, it lies as on the whole terminal.
TEST(reduce, aTerminalOfTenRowsOrMoreKeepsItsBottomRowFree) {
    struct {
        int columns, rows;
        picture expected;  // shape, left, top, columns, rows, dots wide, dots high
    } cases[] = {
        {160, 50, {braille_cells, 14, 0, 131, 49, 261, 196}}, {80, 24, {braille_cells, 9, 0, 61, 23, 122, 92}},
        {80, 25, {braille_cells, 8, 0, 64, 24, 128, 96}},     {40, 10, {braille_cells, 8, 0, 24, 9, 48, 36}},
        {80, 40, {braille_cells, 0, 5, 80, 30, 160, 120}},  // width-bound: rows free below already
        {40, 9, {braille_cells, 8, 0, 24, 9, 48, 36}},      // too few rows to keep one
        {24, 9, {braille_cells, 0, 0, 24, 9, 48, 36}},
    };
    for (const auto& c : cases)
        expect_placed(place_on_terminal(640, 480, c.columns, c.rows, braille_cells), c.expected, c.columns, c.rows);
}

TEST(reduce, aOnePixelDiagonalLightsEveryDotItCrosses) {
    // Each dot covers 2x2 pixels, and the line never touches a dot's top-left
    // pixel: a reduction that samples one pixel per dot shows nothing.
    frame_fixture frame(8, 8);
    for (int i = 0; i < 7; ++i) frame.set(i + 1, i, 4);
    std::vector<cell> cells;
    reduce(frame.pixels.data(), 8, 8, {braille_cells, 0, 0, 2, 1, 4, 4}, cells);
    EXPECT_EQ(braille(cells, 2), "⠙⢦\n");
    EXPECT_EQ(cells[0].colours[0], 4);
    EXPECT_EQ(cells[1].colours[0], 4);
}

TEST(reduce, aOnePixelLineKeepsEveryDotRowAndColumnOnTheRealScale) {
    frame_fixture frame(640, 480);  // 2.4 pixels a dot across, 2.4 down
    for (int y = 0; y < 480; ++y) frame.set(y * 4 / 3, y, 15);
    picture where = place_picture(640, 480, 160, 50, braille_cells);
    std::vector<cell> cells;
    reduce(frame.pixels.data(), 640, 480, where, cells);
    std::vector<bool> row_lit(size_t(where.dots_high)), column_lit(size_t(where.dots_wide));
    for (int dy = 0; dy < where.dots_high; ++dy)
        for (int dx = 0; dx < where.dots_wide; ++dx) {
            const cell& c = cells[size_t(dy / 4) * size_t(where.columns) + size_t(dx / 2)];
            static constexpr uint8_t bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
            if (c.dots & bit[dy % 4][dx % 2]) row_lit[size_t(dy)] = column_lit[size_t(dx)] = true;
        }
    for (int dy = 0; dy < where.dots_high; ++dy) EXPECT_TRUE(row_lit[size_t(dy)]) << "dot row " << dy;
    for (int dx = 0; dx < where.dots_wide; ++dx) EXPECT_TRUE(column_lit[size_t(dx)]) << "dot column " << dx;
}

TEST(reduce, aCellTakesItsMostFrequentLitColour) {
    struct {
        const char* what;
        int colours[8];  // the 2x4 pixels of one braille cell, row by row
        uint8_t dots, colour;
    } cases[] = {
        {"majority over the rest", {12, 4, 12, 15, 4, 0, 12, 0}, 0x01 | 0x08 | 0x02 | 0x10 | 0x04 | 0x40, 12},
        {"background never counts", {0, 0, 0, 0, 0, 0, 9, 0}, 0x40, 9},
        {"a tie goes to the lower index", {14, 2, 2, 14, 0, 0, 0, 0}, 0x01 | 0x08 | 0x02 | 0x10, 2},
        {"nothing lit", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<cell> cells = reduce_two_by_four(c.colours, {braille_cells, 0, 0, 1, 1, 2, 4});
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].dots, c.dots) << c.what;
        EXPECT_EQ(cells[0].colours[0], c.colour) << c.what;
    }
}

TEST(reduce, halfBlocksGiveEachHalfItsOwnColour) {
    // One cell of two dots, each dot 2 pixels wide and 2 high.
    struct {
        int colours[8];  // 2x4 pixels, row by row
        uint8_t dots, top, bottom;
    } cases[] = {
        {{4, 4, 0, 4, 9, 0, 0, 0}, 3, 4, 9},
        {{0, 0, 0, 0, 1, 14, 14, 0}, 2, 0, 14},
        {{12, 0, 0, 5, 0, 0, 0, 0}, 1, 5, 0},  // a tie in the upper half
    };
    for (const auto& c : cases) {
        std::vector<cell> cells = reduce_two_by_four(c.colours, {half_block_cells, 0, 0, 1, 1, 1, 2});
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].dots, c.dots);
        EXPECT_EQ(cells[0].colours[0], c.top);
        EXPECT_EQ(cells[0].colours[1], c.bottom);
    }
}

TEST(reduce, cellsCoverTheScreenWithoutGapsOrOverlaps) {
    // Every pixel lit in a colour of its own cell: each cell sees exactly its own.
    picture where = place_picture(640, 480, 97, 31, braille_cells);
    frame_fixture frame(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int column = x * where.dots_wide / 640 / 2, row = y * where.dots_high / 480 / 4;
            frame.set(x, y, 1 + (column + row * 3) % 15);
        }
    std::vector<cell> cells;
    reduce(frame.pixels.data(), 640, 480, where, cells);
    ASSERT_EQ(cells.size(), size_t(where.columns) * size_t(where.rows));
    for (int row = 0; row < where.rows; ++row)
        for (int column = 0; column < where.columns; ++column) {
            const cell& c = cells[size_t(row) * size_t(where.columns) + size_t(column)];
            int last_row_dots = where.dots_high - row * 4, last_column_dots = where.dots_wide - column * 2;
            uint8_t full = 0xff;
            if (last_row_dots < 4 || last_column_dots < 2) continue;  // a partial cell at the edge
            EXPECT_EQ(c.dots, full) << column << "," << row;
            EXPECT_EQ(c.colours[0], 1 + (column + row * 3) % 15) << column << "," << row;
        }
}

}  // namespace
