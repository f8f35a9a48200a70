// The desktop window: the screen and the keyboard through SDL2's video
// subsystem, on an X11 or Wayland display.
#pragma once

#include "platform/backend.h"

extern const backend windowbackend;

// The same window on SDL's offscreen driver, for benchmarks: the picture goes
// into a window surface in memory and is shown nowhere. No key ever arrives,
// so getch must only be called with a key already queued.
extern const backend offscreenwindowbackend;
