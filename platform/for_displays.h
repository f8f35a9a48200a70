// SPDX-License-Identifier: MIT
// What a display may call: the key queue behind getch, the changed part of
// the screen, the wait for input with the platform's signals in it, and the
// ways out. A display's source includes this beside its own header.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/backend.h"

// Queues a key code for getch. Codes are taken in the order they were pushed.
void push_key(uint8_t code);

// True when no key code is waiting.
bool no_keys();

// The smallest rectangle that holds every pixel of the screen that differs
// from `shown`, a picture of the screen's size: all a present must send again,
// for an erased and redrawn figure is a small part of the screen. Empty when
// nothing differs.
area changed_area(const pixel* shown);

// What wait_for_input woke for.
enum class woke_for {
    input,    // `fd` can be read: input, its end, or an error to read
    timeout,  // the time given passed first
    signal,   // a caught signal, taken; or the wait was interrupted
    failure,  // the wait itself failed (errno says why)
};

// Blocks until `fd` can be read, `timeout` milliseconds pass (-1: no limit)
// or a caught signal comes, with the platform's wake descriptor always in the
// wait, and takes what woke it: an ending signal ends the program here, a job
// control one waits for take_wake. On WebAssembly (a page has no signals,
// node takes them only in its own loop) it returns input at once, an ending
// signal that came having ended the program first, and read_input waits
// instead. The way to wait for every display that reads a descriptor.
woke_for wait_for_input(int fd, int timeout);

// Reads what wait_for_input found ready, as read(2) does. Under node, whose
// signals come only while its own loop runs, the read waits there, and an
// ending signal that comes first ends the program.
ssize_t read_input(int fd, void* buffer, size_t size);

// The single routine that gives the display back: closes the open backend, if
// any, exactly once. closegraph, the fault exit and the signal exits all come here.
void give_back_display();

// For a display whose own device went away (the terminal closed under it):
// ends as a hangup would, with the display given back.
[[noreturn]] void exit_on_hangup();

// Readable when a caught signal is waiting to be taken with take_wake: for a
// display that cannot wait through wait_for_input (the window waits in SDL).
// The platform catches the signals for every backend; no backend handles one.
int wake_descriptor();

// The ending signal that has come, taken yet or not; 0 while none has. The
// program ends at the next key at the latest; a display given back meanwhile
// must not wait on a device that has stopped taking what it writes.
int ending_signal();

// Takes the next caught signal without blocking. An ending signal (any whose
// default action ends the process: the table in signals.cpp says which) ends
// the program; a job-control one (SIGTSTP, SIGCONT, SIGWINCH) is returned for
// the display to act on; 0 when none is waiting.
int take_wake();

// Stops the process as SIGTSTP's default action does, and returns once it is
// continued, or at once when the stop is refused (an orphaned process group).
// `give_back` runs first, and may write to the terminal even from the background.
void stop_process(void (*give_back)());
