// SPDX-License-Identifier: MIT
// The platform's signal handling, as platform.cpp drives it around a
// display's life. Backends see only what for_displays.h declares.
#pragma once

#include "platform/backend.h"

// Catches the signals of the table in signals.cpp for `display`, which is
// about to open: before it opens, so that a library it starts (ncurses) finds
// them taken and leaves them alone.
void catch_signals(const backend& display);

// Puts back what catch_signals found. A signal that was caught but not yet
// taken stays on the wake descriptor for the next display's wait.
void release_signals();

// Brackets the wait for keys. Inside it an ending signal is left to the wait,
// which ends the program outside the handler; outside it, a display with a
// fast restore is given back from the handler at once, for drawing may be
// blocked on the display itself.
void start_waiting();
void stop_waiting();

// Ends the program through exit_on_signal when an ending signal is waiting:
// for a display that did not open, or one just closed, where no wait will
// take it.
void take_ending_signal();

// Gives the display back and ends the process with status 128 + sig, as a
// shell reports a death by that signal.
[[noreturn]] void exit_on_signal(int sig);

// From here on no write of the program's outputs waits in node's loop: for
// the way out of a fault, which starts in arithmetic built without the
// unwinding such a wait needs. Elsewhere it changes nothing.
void stop_waits_in_loop();
