// SPDX-License-Identifier: MIT
// The signal handling of a platform without signals: WebAssembly under
// Emscripten, in a browser page or in node. Nothing is caught, and no wait
// has a signal to take.
#include "platform/for_displays.h"
#include "platform/signals.h"

void catchsignals(const backend&) {}

void releasesignals() {}

void startwaiting() {}

void stopwaiting() {}

void takeendingsignal() {}

int wakedescriptor() { return -1; }

int takewake() { return 0; }

woke_for wait_for_input(int, int) { return woke_for::input; }
