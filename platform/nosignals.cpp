// SPDX-License-Identifier: MIT
// The signal handling of a platform without signals: WebAssembly under
// Emscripten in a browser page. Nothing is caught, and no wait has a signal
// to take. (The headless driver in node has nodesignals.cpp in its place.)
#include <unistd.h>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/signals.h"

void catch_signals(const backend&) {}

void release_signals() {}

void take_ending_signal() {}

int take_wake() { return 0; }

woke_for wait_for_input(std::span<pollfd>, int) { return woke_for::input; }

ssize_t read_input(int fd, void* buffer, size_t size) { return read(fd, buffer, size); }

int ending_signal() { return 0; }

void stop_waits_in_loop() {}

bool prepare_signals() { return true; }

bool wait_writable(int) { return true; }

ssize_t write_output(int fd, const void* bytes, size_t count) { return write(fd, bytes, count); }
