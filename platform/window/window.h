// The desktop window: the screen and the keyboard through SDL2's video
// subsystem, on an X11 or Wayland display.
#pragma once

#include "platform/backend.h"

extern const backend windowbackend;
