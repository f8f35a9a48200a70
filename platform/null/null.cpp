// SPDX-License-Identifier: MIT
// The null backend: what it does and does not do is listed in null.h.
#include "platform/null/null.h"

#include "platform/for_displays.h"

namespace {

bool open_null(int* width, int* height) {
    *width = screen_width;
    *height = screen_height;
    return true;
}

void present_null(const framebuffer&, area) {}

// A display with a device waits for it here, in wait_for_input on its
// descriptors, then reads and pushes what came.
void wait_null() { push_key(27); }

void close_null() {}

}  // namespace

const backend null_backend{.open = open_null, .present = present_null, .wait_key = wait_null, .close = close_null};
