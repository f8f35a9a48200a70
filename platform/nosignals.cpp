// SPDX-License-Identifier: MIT
// The signal handling of a platform without signals: WebAssembly under
// Emscripten, in a browser page or in node. Nothing is caught, and no wait
// has a signal to take.
#include "platform/for_displays.h"
#include "platform/signals.h"

void catch_signals(const backend&) {}

void release_signals() {}

void take_ending_signal() {}

int take_wake() { return 0; }

woke_for wait_for_input(std::span<pollfd>, int) { return woke_for::input; }

int ending_signal() { return 0; }

bool prepare_signals() { return true; }

bool wait_writable(int) { return true; }
