// SPDX-License-Identifier: MIT
// The null display, the template of a new one: a screen that exists only in
// the platform's framebuffer, and no keyboard.
//
// Does:
// - a 640x480 screen, which opens wherever the program runs
// - Esc at every wait, so that the viewer ends after its first frame
// Does not:
// - show anything, or read a key
#pragma once

#include "platform/backend.h"

extern const backend null_backend;
