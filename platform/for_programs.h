// SPDX-License-Identifier: MIT
// What a program calls before it runs the viewer: the displays to try, a
// trace of the pixels, and what every program does with its standard
// descriptors (making them safe to rely on before it opens anything, and
// reporting a text on standard output that could not be written).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/backend.h"

// The displays initgraph tries, in this order, the first that opens serving
// the screen and the keys. The list must outlive the program's use of the
// display; until one is set initgraph finds none.
void set_displays(std::span<const backend* const> displays);

// Makes the descriptor the platform's signal handlers wake the program
// through, which initgraph otherwise makes itself, so that a program can
// refuse to start when none is left and no signal could be caught. False,
// with errno set, when it cannot be made.
bool prepare_signals();

// Waits until `fd`, a program's own output, can be written without blocking:
// true then, false once an ending signal has come, so that a reader that
// stalls (a pipe, a terminal) never keeps a signal from ending the run.
bool wait_writable(int fd);

// Sends every putpixel call, in order, to `trace` from now on; nullptr stops it.
void set_trace(void (*trace)(int16_t x, int16_t y, int color));

// Sends every code getch returns from the keyboard, as it returns it, to
// `log` from now on; nullptr stops it.
void set_key_log(void (*log)(uint8_t code));

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of their numbers: standard input then reads
// as empty, and standard output and error fail every write, as if still
// closed. Call first in main.
void open_standard_descriptors();

// Writes `text` to standard output and exits with status 0; if it could not
// all be written, says so on standard error as "<program>: cannot write
// to standard output: <reason>" and exits with `failure`.
[[noreturn]] void print_and_exit(const char* program, std::string_view text, int failure);
