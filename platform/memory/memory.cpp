// The in-memory backend. Implements open, present, waitkey and close over the
// shared framebuffer; there is nothing to show, so present only tells the
// `presented` hook. SIGINT, SIGTERM and SIGHUP while waiting for keys end the
// run through the common exit, so the hooks still run.
#include "platform/memory/memory.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

memorysettings memorydisplay;

namespace {

struct memorystate {
    size_t next = 0;         // next script code
    int wake[2] = {-1, -1};  // self-pipe: a signal number arrives here
};
memorystate state;

constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP};

// Under Emscripten (the headless driver in node) no signal ever arrives, and
// poll cannot see node's standard input: a blocking read alone waits for keys.
#ifdef __EMSCRIPTEN__
constexpr bool signalsarrive = false;
#else
constexpr bool signalsarrive = true;
#endif

void onsignal(int sig) {
    unsigned char code = (unsigned char)sig;
    ssize_t ignored = write(state.wake[1], &code, 1);
    (void)ignored;
}

void catchsignals() {
    if (pipe(state.wake) != 0) return;
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    for (int sig : endsignals) sigaction(sig, &action, nullptr);
}

bool openmemory(int* width, int* height) {
    if (memorydisplay.fails) return false;
    *width = memorydisplay.width;
    *height = memorydisplay.height;
    state.next = 0;
    if (signalsarrive && memorydisplay.keyfd >= 0 && state.wake[0] < 0) catchsignals();
    return true;
}

void presentmemory() {
    if (memorydisplay.presented) memorydisplay.presented();
}

void readkeys() {
    uint8_t buffer[4096];
    if (state.wake[0] >= 0) {  // a signal or a key, whichever comes first
        pollfd fds[2] = {{memorydisplay.keyfd, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno == EINTR) return;
        if (fds[1].revents & POLLIN) {
            unsigned char sig = 0;
            if (read(state.wake[0], &sig, 1) == 1) exitonsignal(sig);
        }
    }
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
    if (memorydisplay.waiting) memorydisplay.waiting();
    pushkey(memorydisplay.script[state.next++]);  // one at a time, so every getch passes here
}

void closememory() {
    if (memorydisplay.closed) memorydisplay.closed();
}

}  // namespace

size_t memoryscriptread() { return state.next; }

const backend memorybackend{"memory", openmemory, presentmemory, waitmemory, closememory};
