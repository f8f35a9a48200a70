// SPDX-License-Identifier: MIT
// The Wayland window: the screen in shared-memory buffers of the output's
// device pixels, through libwayland-client and xdg-shell, the keyboard
// through xkbcommon.
//
// Does:
// - opens only where WAYLAND_DISPLAY or WAYLAND_SOCKET names a compositor,
//   and not when SDL_VIDEODRIVER names another driver than Wayland (x11
//   chooses the X11 window); a compositor whose seats have no keyboard
//   counts as none
// - a 640x480 screen at the largest whole scale at which it fits the output
//   with a panel and a title bar, in the output's device pixels: the buffer
//   at the output's integer scale, following the outputs the window is on,
//   or at a fractional scale where the compositor offers one and a viewport;
//   letterboxed in black when resized; only the palette's colours
// - copies and damages only the changed part of the screen, into one of two
//   buffers that the compositor has released; nothing drawn that nothing changed
// - the keys as the codes a PC BIOS gave, by position through the key table;
//   Shift, Ctrl, Alt and NumLock from xkbcommon; the text of other keys, 1 to 255
// - repeats a held key at the compositor's rate; a key held as the window
//   takes the focus is no press
// - the compositor's title bar where it offers one (xdg-decoration), else a
//   plain one of its own in the same buffer (title_bar.h): dragged, it moves
//   the window; a double click maximizes it or gives it back, the right
//   button shows the compositor's window menu, and its close button lights
//   under the pointer; an arrow cursor of its own over the window
// - Alt+Enter toggles full screen, without a title bar; closing the window,
//   from either title bar, is Esc
// - Print Screen (no key for the viewer) and Ctrl+S (its 19 for the viewer,
//   which changes nothing) save the screen as the keys before them left it
//   (save_picture), holding back the keys behind them until then; the title
//   says where it went, or why not, until the next key or 4 seconds on, the
//   wait's one timeout
// - gamepads through SDL's game controller subsystem alone, no SDL video
//   (platform/pad/pad.h), their descriptors in the same poll
// - a compositor that goes away, or a protocol error, ends the program with
//   status 1, silently
// - waits in one poll on the Wayland socket, the repeat timer and the wake
//   descriptor, so that a signal ends it even while the compositor is stopped
// - the title as on X11, and the app id of the desktop entry, whose icon
//   the desktop shows
// Does not:
// - use GL, EGL, SDL's video, libdecor or a thread of its own
// - resize from its edges when it draws its own title bar (maximize it, or
//   Alt+Enter, for a larger picture)
// - show an icon of its own (Debian 12's protocols have no toplevel icon)
// - compose characters (dead keys) or take input methods
// - print anything, even when it fails
#pragma once

#include "platform/backend.h"

extern const backend wayland_backend;
