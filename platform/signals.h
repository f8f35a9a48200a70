// SPDX-License-Identifier: MIT
// The platform's signal handling, as platform.cpp drives it around a
// display's life. Displays see only what for_displays.h declares.
//
// The life of an ending signal (SIGTERM, say):
//
//   caught: the handler notes it (ending_signal) and then
//     |
//     +-- outside wait_for_input's poll, with a display that has a fast
//     |   restore (it may be blocked on its device): restore_fast, then
//     |   ended, _exit(128 + sig), from the handler
//     |
//     +-- otherwise writes its number to the wake pipe: waiting there until
//           it is taken by wait_for_input, whose poll always holds the
//           pipe, or at the next getch, before what was drawn is shown
//             |
//           taken: exit_on_signal
//             -> the display given back (close; a display that finds
//                ending_signal() set gives back only what cannot block)
//             -> ended, _exit(128 + sig), as a shell reports that death
//
// A job-control signal (SIGTSTP, SIGCONT, SIGWINCH) goes the same way to the
// wait, which hands it to the display through take_wake.
#pragma once

#include "platform/backend.h"

// Catches the signals of the table in signals.cpp for `display`, which is
// about to open: before it opens, so that a library it starts (ncurses) finds
// them taken and leaves them alone.
void catch_signals(const backend& display);

// Puts back what catch_signals found. A signal that was caught but not yet
// taken stays in the pipe for the next display's wait.
void release_signals();

// Ends the program through exit_on_signal when an ending signal is waiting:
// for a display that did not open, or one just closed, where no wait will
// take it.
void take_ending_signal();

// Gives the display back and ends the process with status 128 + sig.
[[noreturn]] void exit_on_signal(int sig);

// The single routine that gives the display back: closes the open backend, if
// any, exactly once.
void give_back_display();
// From here on no write of the program's outputs waits in node's loop: for
// the way out of a fault, which starts in arithmetic built without the
// unwinding such a wait needs. Elsewhere it changes nothing.
void stop_waits_in_loop();
