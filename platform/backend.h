// SPDX-License-Identifier: MIT
// What a display implements: the functions of a backend, handed the
// framebuffer to present. A display's header includes this, and so does a
// program that names displays; what a display may call is in for_displays.h,
// and platform/null/ is the template of a new one. The system sees platform.h.
#pragma once

#include <cstdint>

#include "platform/area.h"

// A palette index as stored in the framebuffer. A distinct type, not a plain
// byte, so that stores of pixels are known not to alias anything else.
enum class pixel : uint8_t {};

// The screen of a display that has no size of its own to give (a window, a
// terminal, a page): the PC's 640x480 graphics mode, whose getmaxx and
// getmaxy are 639 and 479.
constexpr int screen_width = 640;
constexpr int screen_height = 480;

// The screen behind putpixel, as a display reads it.
struct framebuffer {
    int width = 0;
    int height = 0;
    const pixel* pixels = nullptr;  // width * height indices, row by row
};

struct backend {
    // Tries to open the display. On success sets *width and *height to the
    // screen size and returns true; on failure leaves no trace and returns false.
    bool (*open)(int* width, int* height);
    // Shows `screen`. `drawn` holds every pixel stored since the last present
    // and is never empty; the pixels in it may have come out as they were (a
    // figure drawn over itself, or erased and drawn again, which a display may
    // show as a blink: erased_since_present). Outside it the screen is as it
    // was at the last present.
    void (*present)(const framebuffer& screen, area drawn);
    // Blocks until at least one key code has been queued with push_key,
    // waiting through wait_for_input.
    void (*wait_key)();
    // Gives the display back. Called once, from closegraph, a fault or a signal.
    void (*close)();
    // Async-signal-safe: gives the display back as far as a signal handler
    // can, for a crash (after which the signal's own action goes on) and for
    // an ending signal that comes outside wait_for_input's poll (while the
    // display opens, draws or reads, any of which may be blocked on the
    // display itself): the handler then ends the process. nullptr: such a
    // signal is taken at the next wait or getch.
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
