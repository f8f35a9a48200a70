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
//   device pixels, centred on black (filling the room at a ratio of 3 or
//   more, smooth below 1); rescales with the page and its pixel ratio
// - getch waits on a promise that the next key resolves (Asyncify), so the
//   page is idle meanwhile; keys by position as the codes a PC BIOS gave, as
//   in the window, kept from the browser when the program takes them, but
//   the browser's own commands and Tab left to it, and taken from the page's
//   first script on, also while the program loads
// - on-screen keys, swipes and pinches anywhere on the page (none of which
//   zooms, scrolls or leaves it), the wheel, and a gamepad
// - a toolbar: the on-screen keys, full screen (the whole window where the
//   browser has none for a page), the link copied or shared, the picture
//   saved as a 640x480 PNG, the keys so far as the headless driver's
//   animated GIF of them (made by the program on a screen of its own), the
//   view in numbers, help
// - Alt+Enter (taken by the page itself) toggles full screen
// - the view in words, said after each change (at most once a second),
//   read from the viewer's own state through exported functions
// - closing clears the canvas and leaves a line saying the program ended,
//   with a button that runs main again; standard error (a floating-point
//   fault's message) shows on the page
// - the keys taken so far as a link in the address bar, which replays them
//   (on load and when pasted into the page's address); 10,000 keys at most,
//   which is also what the page keeps queued
// - a page that cannot start (its script, WebAssembly or stylesheet
//   forbidden, no 2D canvas) or draw (putImageData throws) says why in one
//   line and stops
// - the split page: every file apart, for a strict Content-Security-Policy,
//   with a manifest and a service worker for use offline
// Does not:
// - use WebGL, an animation frame (but for that blink, and to read a
//   connected gamepad), a timer while waiting, or polling
// - see the keys the browser or the desktop keep for themselves, nor take
//   the browser's own (Ctrl with a letter, F6, Shift+F10 and others)
// - catch signals, of which a page has none
#pragma once

#include "platform/backend.h"

extern const backend web_backend;
