// SPDX-License-Identifier: MIT
// The Wayland window's title bar, drawn whole in device pixels: a font of
// 5x7 dots, the title cut short to fit, and the close button.
#include "platform/wayland/title_bar.h"

#include <array>

#include "platform/palette.h"

namespace {

// Paints the bar into the caller's 32-bit pixels in layers: the background, then the title, then
// the close button. The layout is kept in dots and multiplied by `dot`, the device pixels along a
// dot's side, so one set of numbers serves every scale. All painting ends in fill, which clips, so
// the code above it may work out coordinates beyond the bar. close_button_box places the button
// both for drawing it and for limiting the title. The font is checked at compile time, so glyphs
// are found by index and drawn without checking their rows' lengths.
constexpr int glyph_width = 5;
constexpr int glyph_rows = 9;  // 7 down to the baseline, 2 for descenders
// The glyph's 5 dots and one blank column, so neighbouring letters do not touch.
constexpr int glyph_advance = 6;

// A glyph's rows from the top, "#" lit; rows left out are blank.
struct glyph {
    // draw_title compares this with ' ' to find trailing spaces. The ellipsis has 0, as it stands
    // for no character of the title.
    char code;
    // Rows left out of an initialiser are null pointers, and draw_glyph stops at the first one:
    // 'A' has 7 rows, '_' has 8 and 'g' all 9.
    std::array<const char*, glyph_rows> rows;
};

// Printable ASCII, 0x20 to 0x7E in order.
// clang-format off
constexpr std::array<glyph, 95> font{{
    {' ', {".....",
           ".....",
           ".....",
           ".....",
           ".....",
           ".....",
           "....."}},
    {'!', {"..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           ".....",
           "..#.."}},
    {'"', {".#.#.",
           ".#.#.",
           ".#.#.",
           ".....",
           ".....",
           ".....",
           "....."}},
    {'#', {".#.#.",
           ".#.#.",
           "#####",
           ".#.#.",
           "#####",
           ".#.#.",
           ".#.#."}},
    {'$', {"..#..",
           ".####",
           "#.#..",
           ".###.",
           "..#.#",
           "####.",
           "..#.."}},
    {'%', {"##...",
           "##..#",
           "...#.",
           "..#..",
           ".#...",
           "#..##",
           "...##"}},
    {'&', {".##..",
           "#..#.",
           "#.#..",
           ".#...",
           "#.#.#",
           "#..#.",
           ".##.#"}},
    {'\'', {"..#..",
            "..#..",
            ".#...",
            ".....",
            ".....",
            ".....",
            "....."}},
    {'(', {"...#.",
           "..#..",
           ".#...",
           ".#...",
           ".#...",
           "..#..",
           "...#."}},
    {')', {".#...",
           "..#..",
           "...#.",
           "...#.",
           "...#.",
           "..#..",
           ".#..."}},
    {'*', {".....",
           "..#..",
           "#.#.#",
           ".###.",
           "#.#.#",
           "..#..",
           "....."}},
    {'+', {".....",
           "..#..",
           "..#..",
           "#####",
           "..#..",
           "..#..",
           "....."}},
    {',', {".....",
           ".....",
           ".....",
           ".....",
           ".....",
           ".##..",
           ".##..",
           "..#..",
           ".#..."}},
    {'-', {".....",
           ".....",
           ".....",
           "#####",
           ".....",
           ".....",
           "....."}},
    {'.', {".....",
           ".....",
           ".....",
           ".....",
           ".....",
           ".##..",
           ".##.."}},
    {'/', {".....",
           "....#",
           "...#.",
           "..#..",
           ".#...",
           "#....",
           "....."}},
    {'0', {".###.",
           "#...#",
           "#..##",
           "#.#.#",
           "##..#",
           "#...#",
           ".###."}},
    {'1', {"..#..",
           ".##..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           ".###."}},
    {'2', {".###.",
           "#...#",
           "....#",
           "...#.",
           "..#..",
           ".#...",
           "#####"}},
    {'3', {"#####",
           "...#.",
           "..#..",
           "...#.",
           "....#",
           "#...#",
           ".###."}},
    {'4', {"...#.",
           "..##.",
           ".#.#.",
           "#..#.",
           "#####",
           "...#.",
           "...#."}},
    {'5', {"#####",
           "#....",
           "####.",
           "....#",
           "....#",
           "#...#",
           ".###."}},
    {'6', {"..##.",
           ".#...",
           "#....",
           "####.",
           "#...#",
           "#...#",
           ".###."}},
    {'7', {"#####",
           "....#",
           "...#.",
           "..#..",
           ".#...",
           ".#...",
           ".#..."}},
    {'8', {".###.",
           "#...#",
           "#...#",
           ".###.",
           "#...#",
           "#...#",
           ".###."}},
    {'9', {".###.",
           "#...#",
           "#...#",
           ".####",
           "....#",
           "...#.",
           ".##.."}},
    {':', {".....",
           ".##..",
           ".##..",
           ".....",
           ".##..",
           ".##..",
           "....."}},
    {';', {".....",
           ".##..",
           ".##..",
           ".....",
           ".##..",
           ".##..",
           "..#..",
           ".#..."}},
    {'<', {"...#.",
           "..#..",
           ".#...",
           "#....",
           ".#...",
           "..#..",
           "...#."}},
    {'=', {".....",
           ".....",
           "#####",
           ".....",
           "#####",
           ".....",
           "....."}},
    {'>', {".#...",
           "..#..",
           "...#.",
           "....#",
           "...#.",
           "..#..",
           ".#..."}},
    {'?', {".###.",
           "#...#",
           "....#",
           "...#.",
           "..#..",
           ".....",
           "..#.."}},
    {'@', {".###.",
           "#...#",
           "....#",
           ".##.#",
           "#.#.#",
           "#.#.#",
           ".###."}},
    {'A', {".###.",
           "#...#",
           "#...#",
           "#####",
           "#...#",
           "#...#",
           "#...#"}},
    {'B', {"####.",
           "#...#",
           "#...#",
           "####.",
           "#...#",
           "#...#",
           "####."}},
    {'C', {".###.",
           "#...#",
           "#....",
           "#....",
           "#....",
           "#...#",
           ".###."}},
    {'D', {"###..",
           "#..#.",
           "#...#",
           "#...#",
           "#...#",
           "#..#.",
           "###.."}},
    {'E', {"#####",
           "#....",
           "#....",
           "####.",
           "#....",
           "#....",
           "#####"}},
    {'F', {"#####",
           "#....",
           "#....",
           "####.",
           "#....",
           "#....",
           "#...."}},
    {'G', {".###.",
           "#...#",
           "#....",
           "#.###",
           "#...#",
           "#...#",
           ".####"}},
    {'H', {"#...#",
           "#...#",
           "#...#",
           "#####",
           "#...#",
           "#...#",
           "#...#"}},
    {'I', {".###.",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           ".###."}},
    {'J', {"..###",
           "...#.",
           "...#.",
           "...#.",
           "...#.",
           "#..#.",
           ".##.."}},
    {'K', {"#...#",
           "#..#.",
           "#.#..",
           "##...",
           "#.#..",
           "#..#.",
           "#...#"}},
    {'L', {"#....",
           "#....",
           "#....",
           "#....",
           "#....",
           "#....",
           "#####"}},
    {'M', {"#...#",
           "##.##",
           "#.#.#",
           "#.#.#",
           "#...#",
           "#...#",
           "#...#"}},
    {'N', {"#...#",
           "#...#",
           "##..#",
           "#.#.#",
           "#..##",
           "#...#",
           "#...#"}},
    {'O', {".###.",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           ".###."}},
    {'P', {"####.",
           "#...#",
           "#...#",
           "####.",
           "#....",
           "#....",
           "#...."}},
    {'Q', {".###.",
           "#...#",
           "#...#",
           "#...#",
           "#.#.#",
           "#..#.",
           ".##.#"}},
    {'R', {"####.",
           "#...#",
           "#...#",
           "####.",
           "#.#..",
           "#..#.",
           "#...#"}},
    {'S', {".####",
           "#....",
           "#....",
           ".###.",
           "....#",
           "....#",
           "####."}},
    {'T', {"#####",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#.."}},
    {'U', {"#...#",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           ".###."}},
    {'V', {"#...#",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           ".#.#.",
           "..#.."}},
    {'W', {"#...#",
           "#...#",
           "#...#",
           "#.#.#",
           "#.#.#",
           "#.#.#",
           ".#.#."}},
    {'X', {"#...#",
           "#...#",
           ".#.#.",
           "..#..",
           ".#.#.",
           "#...#",
           "#...#"}},
    {'Y', {"#...#",
           "#...#",
           ".#.#.",
           "..#..",
           "..#..",
           "..#..",
           "..#.."}},
    {'Z', {"#####",
           "....#",
           "...#.",
           "..#..",
           ".#...",
           "#....",
           "#####"}},
    {'[', {".###.",
           ".#...",
           ".#...",
           ".#...",
           ".#...",
           ".#...",
           ".###."}},
    {'\\', {".....",
            "#....",
            ".#...",
            "..#..",
            "...#.",
            "....#",
            "....."}},
    {']', {".###.",
           "...#.",
           "...#.",
           "...#.",
           "...#.",
           "...#.",
           ".###."}},
    {'^', {"..#..",
           ".#.#.",
           "#...#",
           ".....",
           ".....",
           ".....",
           "....."}},
    {'_', {".....",
           ".....",
           ".....",
           ".....",
           ".....",
           ".....",
           ".....",
           "#####"}},
    {'`', {".#...",
           "..#..",
           "...#.",
           ".....",
           ".....",
           ".....",
           "....."}},
    {'a', {".....",
           ".....",
           ".###.",
           "....#",
           ".####",
           "#...#",
           ".####"}},
    {'b', {"#....",
           "#....",
           "#.##.",
           "##..#",
           "#...#",
           "#...#",
           "####."}},
    {'c', {".....",
           ".....",
           ".###.",
           "#....",
           "#....",
           "#...#",
           ".###."}},
    {'d', {"....#",
           "....#",
           ".##.#",
           "#..##",
           "#...#",
           "#...#",
           ".####"}},
    {'e', {".....",
           ".....",
           ".###.",
           "#...#",
           "#####",
           "#....",
           ".###."}},
    {'f', {"..##.",
           ".#..#",
           ".#...",
           "###..",
           ".#...",
           ".#...",
           ".#..."}},
    {'g', {".....",
           ".....",
           ".####",
           "#...#",
           "#...#",
           "#...#",
           ".####",
           "....#",
           ".###."}},
    {'h', {"#....",
           "#....",
           "#.##.",
           "##..#",
           "#...#",
           "#...#",
           "#...#"}},
    {'i', {"..#..",
           ".....",
           ".##..",
           "..#..",
           "..#..",
           "..#..",
           ".###."}},
    {'j', {"...#.",
           ".....",
           "..##.",
           "...#.",
           "...#.",
           "...#.",
           "...#.",
           "#..#.",
           ".##.."}},
    {'k', {"#....",
           "#....",
           "#..#.",
           "#.#..",
           "##...",
           "#.#..",
           "#..#."}},
    {'l', {".##..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           ".###."}},
    {'m', {".....",
           ".....",
           "##.#.",
           "#.#.#",
           "#.#.#",
           "#.#.#",
           "#.#.#"}},
    {'n', {".....",
           ".....",
           "#.##.",
           "##..#",
           "#...#",
           "#...#",
           "#...#"}},
    {'o', {".....",
           ".....",
           ".###.",
           "#...#",
           "#...#",
           "#...#",
           ".###."}},
    {'p', {".....",
           ".....",
           "####.",
           "#...#",
           "#...#",
           "#...#",
           "####.",
           "#....",
           "#...."}},
    {'q', {".....",
           ".....",
           ".####",
           "#...#",
           "#...#",
           "#...#",
           ".####",
           "....#",
           "....#"}},
    {'r', {".....",
           ".....",
           "#.##.",
           "##..#",
           "#....",
           "#....",
           "#...."}},
    {'s', {".....",
           ".....",
           ".####",
           "#....",
           ".###.",
           "....#",
           "####."}},
    {'t', {".#...",
           ".#...",
           "###..",
           ".#...",
           ".#...",
           ".#..#",
           "..##."}},
    {'u', {".....",
           ".....",
           "#...#",
           "#...#",
           "#...#",
           "#..##",
           ".##.#"}},
    {'v', {".....",
           ".....",
           "#...#",
           "#...#",
           "#...#",
           ".#.#.",
           "..#.."}},
    {'w', {".....",
           ".....",
           "#...#",
           "#...#",
           "#.#.#",
           "#.#.#",
           ".#.#."}},
    {'x', {".....",
           ".....",
           "#...#",
           ".#.#.",
           "..#..",
           ".#.#.",
           "#...#"}},
    {'y', {".....",
           ".....",
           "#...#",
           "#...#",
           "#...#",
           "#...#",
           ".####",
           "....#",
           ".###."}},
    {'z', {".....",
           ".....",
           "#####",
           "...#.",
           "..#..",
           ".#...",
           "#####"}},
    {'{', {"...##",
           "..#..",
           "..#..",
           ".#...",
           "..#..",
           "..#..",
           "...##"}},
    {'|', {"..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#.."}},
    {'}', {"##...",
           "..#..",
           "..#..",
           "...#.",
           "..#..",
           "..#..",
           "##..."}},
    {'~', {".....",
           ".....",
           ".#...",
           "#.#.#",
           "...#.",
           ".....",
           "....."}},
}};
// clang-format on

// The mark of a title cut short, one cell wide.
constexpr glyph ellipsis{0, {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#"}};

// Checks at compile time what draw_glyph relies on: strings first and nulls after them, and each
// string exactly 5 characters of '.' or '#'.
constexpr bool well_formed(const glyph& shape) {
    bool ended = false;
    for (const char* row : shape.rows) {
        if (!row) {
            ended = true;
            continue;
        }
        // A string after a null would never be drawn, since drawing stops at the null, so such a
        // glyph is refused.
        if (ended) return false;
        int length = 0;
        for (; row[length]; ++length)
            if (row[length] != '.' && row[length] != '#') return false;
        // draw_glyph reads columns 0 to 4 without looking for the end of the string, so a shorter
        // row would be read past its end.
        if (length != glyph_width) return false;
    }
    return true;
}

// next_glyph takes font[first - 0x20] without a search, so each entry must stand at its own code:
// 'A', 0x41, at index 33. An entry left out at the end would have code 0 and fail here too.
constexpr bool font_in_order() {
    for (size_t i = 0; i < font.size(); ++i)
        if (font[i].code != char(0x20 + i) || !well_formed(font[i])) return false;
    // The ellipsis is not in the font, so its shape is checked apart.
    return well_formed(ellipsis);
}
static_assert(font_in_order(), "the font is printable ASCII in order, rows of 5 dots");

// The bar's layout, in dots.
constexpr int text_left = 8;
// Only the 7 rows down to the baseline are centred; the descenders of 'g' or 'y' hang into the
// space below. An odd dot left over by the division goes below the text.
constexpr int text_top = (title_bar_dots - 7) / 2;  // the 7 rows above the baseline centred
constexpr int text_gap = 4;                         // between the title and the button
constexpr int button_size = 18;
constexpr int button_right_margin = 4;
// Even, like the button's 18, so the cross sits exactly in the middle with 4 dots on each side.
constexpr int cross_size = 10;

// Indexes into the palette, turned into pixels by xrgb. The text colour is also that of the cross
// while the button is not lit.
constexpr int background_focused = 1, text_focused = 15;
constexpr int background_unfocused = 8, text_unfocused = 7;
// Used whether or not the window has the focus.
constexpr int button_lit_background = 4, button_lit_cross = 15;

// What every drawing function needs to know of the target. The pixels belong to the caller; this
// only points at them while one bar is drawn.
struct bar_area {
    uint32_t* pixels;
    // Counted in pixels, not bytes, since it is added to a uint32_t pointer. It may be larger than
    // the width; the pixels between the two are left alone.
    size_t pitch;
    // Width and height are in device pixels and are the limits fill clips to; dot is the scale.
    int width, height, dot;
};

// Red goes in from bit 16, green from bit 8 and blue lowest, with the top byte left 0: parts 0x12,
// 0x34 and 0x56 give 0x00123456. The index is not checked here, so it must be one the palette has.
uint32_t xrgb(int index) {
    const rgb colour = palette[size_t(index)];
    return uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
}

// Clipped to the bar: nothing is written outside it.
void fill(const bar_area& bar, int x0, int y0, int x1, int y1, uint32_t colour) {
    // A rectangle wholly outside comes out of the four clamps with its start at or past its end,
    // and the loops do not run: in a bar 100 wide, 105 to 110 becomes 105 to 100.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > bar.width) x1 = bar.width;
    if (y1 > bar.height) y1 = bar.height;
    // x1 and y1 are themselves not painted, so dots side by side meet without a gap or an overlap.
    for (int y = y0; y < y1; ++y) {
        // y is at least 0 after the clamp, so the cast to size_t cannot wrap.
        uint32_t* row = bar.pixels + size_t(y) * bar.pitch;
        for (int x = x0; x < x1; ++x) row[x] = colour;
    }
}

// x and y are device pixels, already multiplied by the scale; only the size of the square comes
// from bar.dot.
void fill_dot(const bar_area& bar, int x, int y, uint32_t colour) { fill(bar, x, y, x + bar.dot, y + bar.dot, colour); }

// x and y are the glyph's top left corner in device pixels. Only '#' dots are painted, so the
// background must already be there. At dot 2 and x 16, the lit dot in row 2, column 1 of 'g'
// starts at pixel 18, 4 pixels below y.
void draw_glyph(const bar_area& bar, const glyph& shape, int x, int y, uint32_t colour) {
    for (int row = 0; row < glyph_rows && shape.rows[size_t(row)]; ++row)
        for (int column = 0; column < glyph_width; ++column)
            if (shape.rows[size_t(row)][column] == '#') fill_dot(bar, x + column * bar.dot, y + row * bar.dot, colour);
}

// False at the end of the text, so a sequence cut off there is invalid and nothing is read beyond
// it. The default range is that of any UTF-8 continuation byte; sequence_length narrows it for the
// byte after certain leads.
bool continues(std::string_view text, size_t at, unsigned low = 0x80, unsigned high = 0xBF) {
    return at < text.size() && (unsigned char)text[at] >= low && (unsigned char)text[at] <= high;
}

// The length of the valid UTF-8 sequence of more than one byte that starts
// at `at`, or 0 where none does (overlong forms, surrogates and code points
// past U+10FFFF included).
size_t sequence_length(std::string_view text, size_t at) {
    // `at` must lie inside the text. The cast matters where char is signed: 0xE2 would otherwise
    // be negative and turn into a huge unsigned value.
    const unsigned lead = (unsigned char)text[at];
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the byte after the lead
    // Leads outside these three ranges keep length 0: continuation bytes, 0xC0 and 0xC1, which
    // could only begin overlong forms, and everything from 0xF5 up.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // After 0xE0 a byte below 0xA0 would encode something under U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // After 0xED, bytes from 0xA0 up would encode the surrogates, U+D800 to U+DFFF.
    if (lead == 0xED) high = 0x9F;
    // After 0xF0 a byte below 0x90 would encode something under U+10000, which fits in three
    // bytes.
    if (lead == 0xF0) low = 0x90;
    // After 0xF4 a byte above 0x8F would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
    if (length == 0 || !continues(text, at + 1, low, high)) return 0;
    // Starts at 2 because the byte after the lead has just been checked against its own range; the
    // rest need only be continuation bytes.
    for (size_t i = 2; i < length; ++i)
        if (!continues(text, at + i)) return 0;
    return length;
}

// The glyph of the character at `at`, moving `at` past it: printable ASCII
// as itself, anything else as "?", a byte that starts no valid sequence
// counting as one character.
const glyph& next_glyph(std::string_view text, size_t& at) {
    const unsigned first = (unsigned char)text[at];
    if (first >= 0x20 && first <= 0x7E) {
        ++at;
        // A reference into the constant font, so it stays valid after the call.
        return font[first - 0x20];
    }
    const size_t length = first < 0x80 ? 0 : sequence_length(text, at);
    // Moves by at least one byte, which is what ends the loops that walk a title. The bytes E2 82
    // AC make one "?", while E2 82 at the end of the text make two, one for each byte.
    at += length ? length : 1;
    return font['?' - 0x20];
}

// Splits the text with next_glyph, so the count agrees with what is drawn. It stops at `most`, so
// a very long title is not walked to its end, and a result equal to `most` means that many or
// more.
size_t count_characters(std::string_view text, size_t most) {
    size_t count = 0;
    for (size_t at = 0; at < text.size() && count < most; ++count) next_glyph(text, at);
    return count;
}

// As much of the title as fits between the left margin and the gap before
// the button; a title cut short loses its trailing spaces before the ellipsis.
void draw_title(const bar_area& bar, std::string_view title, int right, uint32_t colour) {
    const int left = text_left * bar.dot, top = text_top * bar.dot, advance = glyph_advance * bar.dot;
    const int room = right - left;
    // With no room for one glyph nothing is drawn, not even the ellipsis. A narrow window can make
    // room negative, and this also keeps that from reaching the cast to size_t below.
    if (room < glyph_width * bar.dot) return;
    // n cells need 6n - 1 dots, hence the one dot added before dividing: at dot 1, room 10 holds
    // one character and room 11 holds two. The result is at least 1 here.
    const size_t fitting = size_t((room + bar.dot) / advance);  // the last cell's blank column may fall outside
    // One more than fits is enough to tell that the title is too long.
    size_t shown = count_characters(title, fitting + 1);
    const bool cut = shown > fitting;
    if (cut) {
        size_t at = 0;
        shown = 0;
        // One cell is kept for the ellipsis, so at most fitting - 1 characters are looked at, and
        // shown moves only past those that are not spaces. With "ab cdef" and 4 cells, 'a', 'b'
        // and the space are read, shown ends at 2 and the ellipsis follows the 'b'. With one cell
        // the loop does not run and the ellipsis stands alone.
        for (size_t i = 0; i + 1 < fitting; ++i)
            if (next_glyph(title, at).code != ' ') shown = i + 1;
    }
    // The walk starts again from the first byte, as the pass above measured with its own position.
    size_t at = 0;
    int x = left;
    // x ends at the cell after the last character drawn, which is where the ellipsis goes.
    for (size_t i = 0; i < shown; ++i, x += advance) draw_glyph(bar, next_glyph(title, at), x, top, colour);
    if (cut) draw_glyph(bar, ellipsis, x, top, colour);
}

// The unlit button has no background of its own: the bar shows through and the cross takes the
// colour passed in.
void draw_close_button(const bar_area& bar, bool lit, uint32_t cross_colour) {
    const bar_box box = close_button_box(bar.width, bar.dot);
    if (lit) {
        fill(bar, box.x0, box.y0, box.x1, box.y1, xrgb(button_lit_background));
        // Replaces the passed colour in this call's own copy, so the lit cross looks the same with
        // and without the focus.
        cross_colour = xrgb(button_lit_cross);
    }
    // Halved in dots and then scaled: (18 - 10) / 2 is 4 dots, or 8 pixels at dot 2.
    const int inset = (button_size - cross_size) / 2 * bar.dot;
    const int left = box.x0 + inset, top = box.y0 + inset;
    // Both diagonals in one pass, two dots a row: 0 and 9 in the first row, 1 and 8 in the next.
    // Rows 4 and 5 both light dots 4 and 5, so the strokes meet in a block of 2 by 2.
    for (int i = 0; i < cross_size; ++i) {
        const int y = top + i * bar.dot;
        fill_dot(bar, left + i * bar.dot, y, cross_colour);
        fill_dot(bar, left + (cross_size - 1 - i) * bar.dot, y, cross_colour);
    }
}

}  // namespace

// The box in device pixels, measured from the right edge: width 200 at dot 1 gives x from 178 to
// 196. In a very narrow window x0 goes negative (width 20 gives -2); fill clips that, and
// draw_title finds no room.
bar_box close_button_box(int width, int dot) {
    const int x1 = width - button_right_margin * dot;
    // Divided before it is scaled, so the button starts a whole number of dots down at every
    // scale.
    const int y0 = (title_bar_dots - button_size) / 2 * dot;
    // The right and bottom edges lie just outside the box, the way fill takes them.
    return {x1 - button_size * dot, y0, x1, y0 + button_size * dot};
}

// The buffer must hold title_bar_dots * dot rows of `pitch` pixels, with pitch no less than width.
// Each call paints the whole bar anew from its arguments, so a change of title, focus or button
// needs another call.
void draw_title_bar(uint32_t* pixels, size_t pitch, int width, int dot, std::string_view title, bool focused,
                    bool button_lit) {
    // Nothing is drawn without a buffer or a positive size. dot must also be above 0 because
    // draw_title divides by a multiple of it.
    if (!pixels || width <= 0 || dot <= 0) return;
    const bar_area bar{pixels, pitch, width, title_bar_dots * dot, dot};
    const uint32_t text = xrgb(focused ? text_focused : text_unfocused);
    // Comes first and covers everything, since glyphs and the unlit cross paint only their own
    // dots; what an earlier call drew would otherwise show between them.
    fill(bar, 0, 0, bar.width, bar.height, xrgb(focused ? background_focused : background_unfocused));
    // The title ends 4 dots before the button. Width 200 at dot 1 gives a right limit of 174, so
    // 166 pixels of room from the left margin and 27 characters.
    draw_title(bar, title, close_button_box(width, dot).x0 - text_gap * dot, text);
    draw_close_button(bar, button_lit, text);
}
