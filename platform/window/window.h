// SPDX-License-Identifier: MIT
// The desktop window: the screen and the keyboard through SDL2's video
// subsystem, on an X11 display.
//
// Does:
// - opens only on the X11 display DISPLAY names (a Wayland desktop is the
//   Wayland display's, tried first), and only on SDL's x11 driver:
//   SDL_VIDEODRIVER naming no x11 opens no window
// - a 640x480 screen at the largest whole scale at which the window, with
//   the window manager's frame, fits the usable desktop, nearest neighbour,
//   letterboxed when the window is resized
// - the viewer's own icon (icon.h), and a title short enough to read at 640 pixels
// - Alt+Enter (taken by the window itself) toggles desktop full screen
// - presents the changed part of the screen through SDL's window surface
// - shows an erase that leaves the picture as it was (an extended key
//   without a command) as a frame of its own: one present of the erased
//   screen, then the next present, of the figure
// - waits in one poll on its X connection and the platform's wake
//   descriptor, on the one thread it runs on, and takes SDL's events when
//   the poll returns
// - the window's keys as the codes a PC BIOS gave; closing the window is
//   Esc, and so is another client destroying it
// - Print Screen (no key for the viewer) and Ctrl+S (its 19 for the viewer,
//   which changes nothing) save the screen as shown (save_picture); the
//   title says where it went, or why not, until the next key or 4 seconds
//   on, the wait's one timeout
// - gamepads through SDL's game controller subsystem (platform/pad/pad.h),
//   their events in the same queue, their descriptors in the same poll
// - a lost X server, or any other X protocol error, ends the program with
//   status 1, silently
// - SIGPIPE is ignored while the window is open, for the X connection
// - an ending signal ends it at once whatever the server does, while the
//   window opens (however long the desktop takes: a stopped X server, a
//   window manager that has hung), draws or waits: the server takes the
//   window back itself when the connection closes
// Does not:
// - open on Wayland: SDL is never asked for its Wayland driver
// - use an SDL_Renderer, OpenGL or vsync, start any SDL subsystem but video
//   and the game controllers, start a thread, or poll (but for the frame's
//   size at the start, a second at most, under a window manager that gives
//   it, the picture's message, a held pad button's repeat, and a pad the
//   poll cannot watch)
// - open on SDL's offscreen, dummy or framebuffer drivers, which have no
//   desktop and no keyboard (open_offscreen_window alone uses the first)
// - print anything, even when it fails
// - close its window when a signal ends it (the server does, as the process
//   ends), nor wait on the server on any way out
#pragma once

#include "platform/backend.h"

extern const backend window_backend;

// Opens the same window on SDL's offscreen driver, for a benchmark's display
// (bench/keypress.cpp) beside window_backend's other functions: the picture
// goes into a window surface in memory and is shown nowhere. No key ever
// arrives, so getch must only be called with a key already queued.
bool open_offscreen_window(int* width, int* height);
