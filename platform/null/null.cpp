// SPDX-License-Identifier: MIT
// The null backend: what it does and does not do is listed in null.h.
#include "platform/null/null.h"

#include "platform/for_displays.h"

namespace {

bool opennull(int* width, int* height) {
    *width = 640;
    *height = 480;
    return true;
}

void presentnull() {}

// A display with a device waits for it here: wait_for_input(fd, -1), then
// reads and pushes what came.
void waitnull() { pushkey(27); }

void closenull() {}

}  // namespace

const backend nullbackend{.open = opennull, .present = presentnull, .waitkey = waitnull, .close = closenull};
