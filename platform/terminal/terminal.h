// SPDX-License-Identifier: MIT
// The text terminal as a display, for ssh sessions and machines without a
// desktop: the screen reduced into the terminal's cells through ncursesw,
// and the terminal's keys. Opens when standard input and standard output are
// the same terminal.
//
// Does:
// - braille cells (2x4 dots) in a UTF-8 locale; half blocks (1x2) on the
//   Linux console and in a locale with blocks but no braille; coloured
//   spaces where no block can be shown (LANG=C)
// - 16, 8 or no colours, as the terminal has them
// - writes only the cells that changed
// - its own key decoder over the raw bytes; a lone Esc counts after 25 ms
// - redraws whole on a resize, Ctrl+L and resume; suspends on Ctrl+Z
// - a dim line of keys below or beside the picture, where one fits
// - Ctrl+S saves a picture of the screen (save_picture), the key line saying
//   where it went until the next key or for a few seconds; the viewer still
//   gets the key
// - gives the terminal back as it found it on every way out: Esc, a fault,
//   every signal that ends the process (SIGKILL cannot be caught), crashes
// - any size the kernel reports: beyond 2048 columns or 1024 rows it is
//   drawn as if it had that many, from its top-left corner
// Does not:
// - the mouse, or pasting
// - Print Screen, which no terminal sends
// - cells of another shape than 1:2
// - more dots than pixels: a huge terminal shows the screen at one dot a pixel
#pragma once

#include "platform/backend.h"

extern const backend terminal_backend;
