// SPDX-License-Identifier: MIT
// The in-memory backend: what it does and does not do is listed in memory.h.
#include "platform/memory/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/for_displays.h"

memory_settings memory_display;

namespace {

struct memory_state {
    size_t next = 0;  // next script code
};
memory_state state;

bool open_memory(int* width, int* height) {
    if (memory_display.fails) return false;
    *width = memory_display.width;
    *height = memory_display.height;
    state.next = 0;
    return true;
}

void present_memory(const framebuffer& screen, area drawn) {
    if (memory_display.presented) memory_display.presented(screen, drawn);
}

void read_keys() {
    uint8_t buffer[4096];
    // A signal or a key, whichever comes first: a signal is taken in the wait.
    pollfd keys{memory_display.key_fd, POLLIN, 0};
    if (wait_for_input({&keys, 1}, -1) == woke_for::signal) return;
    ssize_t got = read_input(memory_display.key_fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got < 0 && memory_display.read_failed) memory_display.read_failed();
    if (got <= 0) {
        push_key(27);  // end of input, or an unreadable one
        return;
    }
    for (ssize_t i = 0; i < got; ++i) push_key(buffer[i]);
}

void wait_memory() {
    if (memory_display.key_fd >= 0) {
        read_keys();
        return;
    }
    if (state.next >= memory_display.script.size()) {
        std::fprintf(stderr, "memory display: the key script ran out after %zu codes\n", state.next);
        std::abort();
    }
    while (take_wake()) continue;  // the script never blocks: a signal is taken before each code
    if (memory_display.waiting) memory_display.waiting();
    push_key(memory_display.script[state.next++]);  // one at a time, so every getch passes here
}

void close_memory() {
    if (memory_display.closed) memory_display.closed();
}

}  // namespace

size_t script_codes_read() { return state.next; }

const backend memory_backend{open_memory, present_memory, wait_memory, close_memory};
