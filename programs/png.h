// SPDX-License-Identifier: MIT
// Writes a screen of palette indices as an indexed PNG in the palette's colours.
#pragma once

#include <cstdio>

#include "platform/backend.h"

// Returns false when the file could not be written.
bool writepng(std::FILE* file, const pixel* pixels, int width, int height);
