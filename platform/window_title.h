// SPDX-License-Identifier: MIT
// The title of the desktop's windows, X11's and Wayland's.
#pragma once

// Short enough to be read whole in the title bar of a 640-pixel window;
// cutcube --help lists every key.
constexpr const char* window_title = "cutcube: arrows turn, F2 F3 zoom, F4 F5 view, F1 colour, Esc ends";
