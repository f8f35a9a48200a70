// SPDX-License-Identifier: MIT
// The browser page as a display: the screen in a <canvas>, the page's keys,
// on Emscripten.
#pragma once

#include "platform/backend.h"

extern const backend webbackend;
