// SPDX-License-Identifier: MIT
// What a display backend supplies, and the shared state every backend works
// on. Only the platform's own files include this; the system sees platform.h.
#pragma once

#include <cstdint>
#include <span>

// A palette index as stored in the framebuffer. A distinct type, not a plain
// byte, so that stores of pixels are known not to alias anything else.
enum class pixel : uint8_t {};

struct framebuffer {
    int width = 0;
    int height = 0;
    pixel* pixels = nullptr;                                   // width * height indices, row by row
    bool changed = false;                                      // drawn into since the last present
    void (*trace)(int16_t x, int16_t y, int color) = nullptr;  // sees every putpixel call
};

// The one framebuffer behind putpixel. Backends read it to present.
extern framebuffer screen;

struct backend {
    const char* name;
    // Tries to open the display. On success sets *width and *height to the
    // screen size and returns true; on failure leaves no trace and returns false.
    bool (*open)(int* width, int* height);
    // Shows screen.pixels. Called only when the screen changed since the last call.
    void (*present)();
    // Blocks until at least one key code has been queued with pushkey. Its
    // wait includes wakedescriptor(), and it calls takewake when that is
    // readable.
    void (*waitkey)();
    // Gives the display back. Called once, from closegraph, a fault or a signal.
    void (*close)();
    // Async-signal-safe: gives the display back as far as a signal handler
    // can, for a crash (after which the signal's own action goes on) and for
    // an ending signal that comes while drawing. Only a display left changed
    // by a process that dies needs one (a terminal in raw mode); for it the
    // platform also catches the job control signals, which its wait takes
    // with takewake. nullptr: none.
    void (*restorefast)() = nullptr;
    // The display is reached through a socket (the X server's): SIGPIPE is
    // ignored while it is open, so that a write to a server that has gone
    // fails with EPIPE instead of ending the process.
    bool ignoresigpipe = false;
};

// Sends every putpixel call, in order, to `trace` from now on; nullptr stops it.
void settrace(void (*trace)(int16_t x, int16_t y, int color));

// The backends this executable was built with, in the order they are tried.
std::span<const backend* const> availablebackends();

// Queues a key code for getch. Codes are taken in the order they were pushed.
void pushkey(uint8_t code);

// True when no key code is waiting.
bool nokeys();

// A rectangle of the screen: columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct area {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The smallest rectangle that holds every pixel of the screen that differs
// from `shown`, a picture of the screen's size: all a present must send again,
// for an erased and redrawn figure is a small part of the screen. Empty when
// nothing differs.
area changedarea(const pixel* shown);

// The single routine that gives the display back: closes the open backend, if
// any, exactly once. closegraph, the fault exit and the signal exits all come here.
void givebackdisplay();

// Gives the display back and ends the process with status 128 + sig, as a
// shell reports a death by that signal.
[[noreturn]] void exitonsignal(int sig);

// For a display whose own device went away (the terminal closed under it):
// ends as a hangup would, through exitonsignal.
[[noreturn]] void exitonhangup();

// Readable when a caught signal is waiting to be taken with takewake. The
// platform catches the signals for every backend; no backend handles one.
int wakedescriptor();

// Takes the next caught signal without blocking. An ending signal (any whose
// default action ends the process: the table in signals.cpp says which) ends
// the program through exitonsignal; a job-control one (SIGTSTP, SIGCONT,
// SIGWINCH) is returned for the display to act on; 0 when none is waiting.
int takewake();

// Stops the process as SIGTSTP's default action does, and returns once it is
// continued, or at once when the stop is refused (an orphaned process group).
// `giveback` runs first, and may write to the terminal even from the background.
void stopprocess(void (*giveback)());
