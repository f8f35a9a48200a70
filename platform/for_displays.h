// SPDX-License-Identifier: MIT
// What a display may call: the key queue behind getch, the part of the
// screen that changed, the one wait for input, and the ways out. A display's
// source includes this beside its own header.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/backend.h"

// Queues a key code for getch. Codes are taken in the order they were pushed.
void push_key(uint8_t code);

// True when no key code is waiting.
bool no_keys();

// The smallest area inside `drawn` where `screen` differs from `shown`, a
// picture of the screen's size; empty when every pixel there came out as it
// was. Outside `drawn` the two must already be alike.
area changed_within(const framebuffer& screen, area drawn, const pixel* shown);

// True when the figure was erased since the last present: getch has handed
// out an extended key's scan code since, after which the program draws its
// figure in colour 0 and then draws it again. The screen holds that one copy
// of the figure, so what the erase left is the screen with every pixel drawn
// since the last present in colour 0. When the pixels came out as they were,
// a display may show that erased screen first, a frame of its own: the blink
// of the PC's screen.
bool erased_since_present();

// Copies the rows of `part` from the screen into `shown`, whole: outside
// `part` they are alike already, and a whole row is one copy.
void copy_rows(const framebuffer& screen, area part, pixel* shown);

// What wait_for_input woke for.
enum class woke_for {
    input,    // a descriptor has what it asked for (revents set), its end, or an error
    timeout,  // the time given passed first
    signal,   // a caught signal, taken; or the wait was interrupted
    failure,  // the wait itself failed (errno says why)
};

// The one wait of every display: blocks in one poll on `descriptors` (at
// most eight, their revents set on the way out) and the platform's wake
// descriptor, until one of them is ready, `timeout` milliseconds pass (-1: no
// limit) or a caught signal comes, and takes that signal: an ending one ends
// the program here, a job-control one waits for take_wake. On WebAssembly (a
// page has no signals, node takes them only in its own loop) it returns input
// at once, an ending signal that came having ended the program first, and
// read_input waits instead.
woke_for wait_for_input(std::span<pollfd> descriptors, int timeout);

// Reads what wait_for_input found ready, as read(2) does. Under node, whose
// signals come only while its own loop runs, the read waits there, and an
// ending signal that comes first ends the program.
ssize_t read_input(int fd, void* buffer, size_t size);

// Gives the display back (once: closegraph, the faults and the signals all
// come here), writes `message`, when there is one, on standard error, and
// ends the process with `status`.
[[noreturn]] void end_program(int status, const char* message = nullptr);

// The shorter of two timeouts for wait_for_input, -1 being none.
constexpr int shorter_timeout(int one, int other) {
    return one < 0 ? other : other < 0 ? one : one < other ? one : other;
}

// For a display whose own device went away (the terminal closed under it):
// ends as a hangup would, with the display given back.
[[noreturn]] void exit_on_hangup();

// The ending signal that has come, taken yet or not; 0 while none has. A
// display given back meanwhile must not wait on a device that may have
// stopped taking what it writes (a stalled reader, a stopped server).
int ending_signal();

// Takes the next caught job-control signal (SIGTSTP, SIGCONT, SIGWINCH)
// without blocking, for the display to act on; 0 when none is waiting. An
// ending signal found meanwhile ends the program.
int take_wake();

// Stops the process as SIGTSTP's default action does, and returns once it is
// continued, or at once when the stop is refused (an orphaned process group).
// `give_back` runs first, and may write to the terminal even from the background.
void stop_process(void (*give_back)());
