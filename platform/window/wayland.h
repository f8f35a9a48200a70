// SPDX-License-Identifier: MIT
// A look at the Wayland display before SDL opens it: SDL 2.26's Wayland
// driver dereferences the seat's keyboard while it starts, and crashes on a
// compositor that has none (weston's headless backend, for one).
#pragma once

enum class wayland_display {
    absent,    // none reachable
    unusable,  // reachable, but no seat has a keyboard: SDL must not open it
    usable,
};

// Connects as SDL would (WAYLAND_DISPLAY, or wayland-0, in XDG_RUNTIME_DIR),
// looks at the seats, and disconnects. A display handed over as a descriptor
// (WAYLAND_SOCKET) is left to SDL: it can be connected to only once.
wayland_display look_at_wayland();
