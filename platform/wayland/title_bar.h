// SPDX-License-Identifier: MIT
// The Wayland window's own title bar, for compositors that draw none: the
// whole bar drawn in device pixels into the window's shared-memory buffer.
// No connection is needed: the tests call it alone.
//
// Does:
// - a bar 24 dots high, a dot being a whole number of device pixels, so that
//   a bar at dot 2 is the bar at dot 1 with each pixel made 2x2
// - the title in a 5x7 font of its own, printable ASCII; any other character,
//   and each byte that starts no valid UTF-8 sequence, as "?"
// - a title too long for the bar cut short with an ellipsis before the close
//   button, an "x" at the right end, on red when the window lights it
// - blue and white with the keyboard's focus, greys without it, from the
//   16-colour palette
// - writes only inside the bar's width x height
// Does not:
// - draw a window menu, maximise or minimise buttons, rounded corners or a
//   shadow
// - take clicks: the window finds the close button by close_button_box
// - shape, kern or show any character outside ASCII
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The bar's height in dots; a dot is `dot` device pixels (a whole number, 1 at scale 1).
constexpr int title_bar_dots = 24;

struct bar_box {
    int x0, y0, x1, y1;  // device pixels from the bar's top-left, x1 and y1 past the end
};

// The close button's box in a bar `width` device pixels wide.
bar_box close_button_box(int width, int dot);

// Draws the whole bar, `width` x title_bar_dots * dot device pixels, into `pixels`
// (XRGB8888, `pitch` pixels a row, the bar's top-left at pixels[0]): the background,
// `title` (UTF-8) from the left, clipped with an ellipsis before the close button,
// and the close button, an "x", at the right end with a margin of background after it.
void draw_title_bar(uint32_t* pixels, size_t pitch, int width, int dot, std::string_view title, bool focused,
                    bool button_lit);
