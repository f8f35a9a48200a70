// SPDX-License-Identifier: MIT
// The browser page as a display, on Emscripten: the screen in a <canvas>, the
// page's keys. This is the C++ half; the page's half is page.js, in page.html.
//
// Does:
// - a 640x480 screen drawn through the palette into the canvas with
//   putImageData, only the rows and columns that changed, only when getch
//   asks, the screen changed and no key is queued; an erase that leaves the
//   picture as it was (an extended key without a command) as the erased
//   screen for one animation frame, then the figure
// - the largest whole scale that fits beside the page's lines, in whole
//   device pixels, centred on black (filling a dense small screen, smooth
//   below 1); rescales with the page
// - getch waits on a promise that the next key resolves (Asyncify), so the
//   page is idle meanwhile; keys by position as the codes a PC BIOS gave, as
//   in the window, kept from the browser when the program takes them, but
//   the browser's own commands and Tab left to it, and taken from the page's
//   first script on, also while the program loads
// - on-screen keys, swipes and pinches on a touch screen
// - Alt+Enter (taken by the page itself) toggles full screen
// - closing clears the canvas and leaves a line saying the program ended,
//   with a button that runs main again; standard error (a floating-point
//   fault's message) shows on the page
// - the keys taken so far as a link in the address bar, which replays them
// - a page that cannot start (its script or WebAssembly forbidden, no 2D
//   canvas) or draw (putImageData throws) says why in one line and stops
// Does not:
// - use WebGL, a timer or polling, or an animation frame but for that blink
// - see the keys the browser or the desktop keep for themselves
// - catch signals, of which a page has none
#pragma once

#include "platform/backend.h"

extern const backend web_backend;
