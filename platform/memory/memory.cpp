// SPDX-License-Identifier: MIT
// The in-memory backend: what it does and does not do is listed in memory.h.
#include "platform/memory/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/for_displays.h"

memorysettings memorydisplay;

namespace {

struct memorystate {
    size_t next = 0;  // next script code
};
memorystate state;

bool openmemory(int* width, int* height) {
    if (memorydisplay.fails) return false;
    *width = memorydisplay.width;
    *height = memorydisplay.height;
    state.next = 0;
    return true;
}

void presentmemory() {
    if (memorydisplay.presented) memorydisplay.presented();
}

void readkeys() {
    uint8_t buffer[4096];
    // A signal or a key, whichever comes first: a signal is taken in the wait.
    if (wait_for_input(memorydisplay.keyfd, -1) == woke_for::signal) return;
    ssize_t got = read(memorydisplay.keyfd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        pushkey(27);  // end of input, or an unreadable one
        return;
    }
    for (ssize_t i = 0; i < got; ++i) pushkey(buffer[i]);
}

void waitmemory() {
    if (memorydisplay.keyfd >= 0) {
        readkeys();
        return;
    }
    if (state.next >= memorydisplay.script.size()) {
        std::fprintf(stderr, "memory display: the key script ran out after %zu codes\n", state.next);
        std::abort();
    }
    while (takewake()) continue;  // the script never blocks: a signal is taken before each code
    if (memorydisplay.waiting) memorydisplay.waiting();
    pushkey(memorydisplay.script[state.next++]);  // one at a time, so every getch passes here
}

void closememory() {
    if (memorydisplay.closed) memorydisplay.closed();
}

}  // namespace

size_t memoryscriptread() { return state.next; }

const backend memorybackend{openmemory, presentmemory, waitmemory, closememory};
