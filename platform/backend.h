// SPDX-License-Identifier: MIT
// What a display implements: the functions of a backend, over the one shared
// framebuffer it presents. A display's header includes this, and so does a
// program that names displays; what a display may call is in for_displays.h,
// and platform/null/ is the template of a new one. The system sees platform.h.
#pragma once

#include <climits>
#include <cstdint>

// A palette index as stored in the framebuffer. A distinct type, not a plain
// byte, so that stores of pixels are known not to alias anything else.
enum class pixel : uint8_t {};

// The screen of a display that has no size of its own to give (a window, a
// terminal, a page): the PC's 640x480 graphics mode, whose getmaxx and
// getmaxy are 639 and 479.
constexpr int screen_width = 640;
constexpr int screen_height = 480;

// A rectangle of the screen: columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct area {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Empty, and as wide apart as can be: any rectangle joined to it is itself.
constexpr area nothing_drawn{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

struct framebuffer {
    int width = 0;
    int height = 0;
    pixel* pixels = nullptr;  // width * height indices, row by row
    // Holds every pixel stored since the last present, so that a present
    // finds what changed without comparing the whole screen; empty when
    // nothing was drawn.
    area drawn = nothing_drawn;
    void (*trace)(int16_t x, int16_t y, int color) = nullptr;  // sees every putpixel call
};

// The one framebuffer behind putpixel. Backends read it to present.
extern framebuffer screen;

struct backend {
    // Tries to open the display. On success sets *width and *height to the
    // screen size and returns true; on failure leaves no trace and returns false.
    bool (*open)(int* width, int* height);
    // Shows screen.pixels. Called only when the screen changed since the last call.
    void (*present)();
    // Blocks until at least one key code has been queued with push_key. It
    // waits through wait_for_input, or, when it waits elsewhere, with
    // wake_descriptor() in its wait, calling take_wake when that is readable.
    void (*wait_key)();
    // Gives the display back. Called once, from closegraph, a fault or a signal.
    void (*close)();
    // Async-signal-safe: gives the display back as far as a signal handler
    // can, for a crash (after which the signal's own action goes on) and for
    // an ending signal that comes while drawing. Only a display left changed
    // by a process that dies needs one (a terminal in raw mode). nullptr: none.
    void (*restore_fast)() = nullptr;
    // The display acts on the job control signals (SIGTSTP, SIGCONT,
    // SIGWINCH): the platform catches them for it, and its wait takes them
    // with take_wake. Otherwise they keep their default actions.
    bool job_control = false;
    // The display is reached through a socket (the X server's): SIGPIPE is
    // ignored while it is open, so that a write to a server that has gone
    // fails with EPIPE instead of ending the process.
    bool ignore_sigpipe = false;
};
