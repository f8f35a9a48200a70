// SPDX-License-Identifier: MIT
// Signals, caught once for every backend: every signal whose default action
// ends the process, so that whatever ends it gives the display back first. A
// handler only writes the signal's number to a pipe whose read end every
// backend's wait includes, so that the program ends, stops or redraws in its
// own time, outside any handler. The exceptions are a display with a fast
// restore (the terminal): an ending signal that comes while it draws, or a
// crash, gives it back from the handler, as drawing may be blocked on the
// terminal itself. SIGKILL and SIGSTOP cannot be caught.
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/for_displays.h"

namespace {

enum class catchas {
    ending,      // ends through exitonsignal: 128 + N, the display given back first
    jobcontrol,  // passed to the display's wait, for a display that signs up for job control
    crash,       // the fast restore, then the signal's own action; as ending when another process sent it
};

struct caughtsignal {
    int number;
    catchas what;
};

// With the real-time signals, SIGRTMIN to SIGRTMAX, which all end the
// process and are caught as ending. MIPS has no SIGSTKFLT.
// clang-format off
constexpr caughtsignal signaltable[] = {
    {SIGHUP,    catchas::ending},     {SIGINT,    catchas::ending},     {SIGQUIT,   catchas::ending},
    {SIGPIPE,   catchas::ending},     {SIGALRM,   catchas::ending},     {SIGTERM,   catchas::ending},
    {SIGUSR1,   catchas::ending},     {SIGUSR2,   catchas::ending},
#ifdef SIGSTKFLT
    {SIGSTKFLT, catchas::ending},
#endif
    {SIGXCPU,   catchas::ending},     {SIGXFSZ,   catchas::ending},     {SIGVTALRM, catchas::ending},
    {SIGPROF,   catchas::ending},     {SIGIO,     catchas::ending},     {SIGPWR,    catchas::ending},
    {SIGTSTP,   catchas::jobcontrol}, {SIGCONT,   catchas::jobcontrol}, {SIGWINCH,  catchas::jobcontrol},
    {SIGSEGV,   catchas::crash},      {SIGBUS,    catchas::crash},      {SIGFPE,    catchas::crash},
    {SIGILL,    catchas::crash},      {SIGABRT,   catchas::crash},      {SIGTRAP,   catchas::crash},
    {SIGSYS,    catchas::crash},
};
// clang-format on

std::optional<catchas> classof(int sig) {
    for (const caughtsignal& rule : signaltable)
        if (rule.number == sig) return rule.what;
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return catchas::ending;
    return std::nullopt;
}

struct signalstate {
    int wake[2] = {-1, -1};             // the self-pipe: signal numbers from the handlers
    volatile sig_atomic_t waiting = 0;  // in the wait for keys, which takes ending signals itself
    void (*restorefast)() = nullptr;    // of the display that is opening or open
    bool caught[NSIG] = {};             // by signal number
    struct sigaction previous[NSIG] = {};
    bool onstack = false;
    stack_t previousstack{};
    int deferred[NSIG] = {};  // job-control signals read after a wait, for the next one
    size_t deferredcount = 0;
    alignas(16) char signalstack[1 << 16] = {};  // crash handlers run here, whatever became of the stack
};
signalstate state;

void notice(int sig) {
    int error = errno;
    unsigned char code = (unsigned char)sig;
    ssize_t ignored = write(state.wake[1], &code, 1);
    (void)ignored;
    errno = error;
}

void onending(int sig) {
    if (state.waiting || !state.restorefast) return notice(sig);
    state.restorefast();
    _exit(128 + sig);
}

// A crash signal that another process sent (kill -SEGV) asks the program to
// end, as any other; one the program raised itself (abort) or the processor
// gave is a crash, which goes on as it would have once the display is back.
void oncrash(int sig, siginfo_t* info, void*) {
    if (info->si_code <= 0 && info->si_pid != getpid()) return onending(sig);
    if (state.restorefast) state.restorefast();
    sigaction(sig, &state.previous[sig], nullptr);
    raise(sig);
}

void setaction(int sig, void (*handler)(int), int flags, struct sigaction* before) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, before);
}

// A signal ignored at start (nohup, a background job) stays ignored. One that
// another part of the process handles stays its own, but for the crashes,
// whose handler passes them on (to a sanitizer's, say) once the display is back.
void catchone(int sig, catchas what) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    if (what != catchas::crash && before.sa_handler != SIG_DFL) return;
    if (what == catchas::crash) {
        struct sigaction action {};
        action.sa_sigaction = oncrash;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &state.previous[sig]);
    } else {
        setaction(sig, what == catchas::ending ? onending : notice, SA_RESTART, &state.previous[sig]);
    }
    state.caught[sig] = true;
}

bool makewakepipe() { return state.wake[0] >= 0 || pipe2(state.wake, O_NONBLOCK | O_CLOEXEC) == 0; }

int readwake() {
    unsigned char sig = 0;
    return read(state.wake[0], &sig, 1) == 1 ? sig : 0;
}

// An ending signal ends the program here; any other is handed back.
int end_if_ending(int sig) {
    std::optional<catchas> what = classof(sig);
    if (what && what != catchas::jobcontrol) exitonsignal(sig);  // a crash sent by another process
    return sig;
}

}  // namespace

void catchsignals(const backend& display) {
    if (!makewakepipe()) return;
    state.restorefast = display.restorefast;
    for (int sig = 1; sig < NSIG; ++sig) {
        std::optional<catchas> what = classof(sig);
        if (!what || (what == catchas::jobcontrol && !display.job_control)) continue;
        if (sig == SIGPIPE && display.ignoresigpipe) {
            setaction(SIGPIPE, SIG_IGN, 0, &state.previous[sig]);
            state.caught[sig] = true;
            continue;
        }
        catchone(sig, *what);
    }
    if (display.restorefast) {
        stack_t stack{};
        stack.ss_sp = state.signalstack;
        stack.ss_size = sizeof state.signalstack;
        state.onstack = sigaltstack(&stack, &state.previousstack) == 0;
    }
}

void releasesignals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (std::exchange(state.caught[sig], false)) sigaction(sig, &state.previous[sig], nullptr);
    if (std::exchange(state.onstack, false)) sigaltstack(&state.previousstack, nullptr);
    state.restorefast = nullptr;
    state.waiting = 0;
}

namespace {

// Empties the pipe: an ending signal ends the program, the others wait for
// takewake, in order.
void defer_wake() {
    while (int sig = readwake()) {
        end_if_ending(sig);
        if (state.deferredcount < std::size(state.deferred)) state.deferred[state.deferredcount++] = sig;
    }
}

}  // namespace

void startwaiting() { state.waiting = 1; }

void stopwaiting() {
    state.waiting = 0;
    // Those that came after the wait last looked; any later one finds
    // waiting cleared.
    defer_wake();
}

void takeendingsignal() {
    if (state.wake[0] < 0) return;
    while (int sig = readwake()) end_if_ending(sig);
}

int wakedescriptor() { return state.wake[0]; }

woke_for wait_for_input(int fd, int timeout) {
    if (state.wake[0] < 0) return woke_for::input;
    pollfd wait[2] = {{fd, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
    const int ready = poll(wait, 2, timeout);
    if (ready < 0) return errno == EINTR ? woke_for::signal : woke_for::failure;
    if (ready == 0) return woke_for::timeout;
    if (wait[1].revents & POLLIN) defer_wake();
    return wait[0].revents & (POLLIN | POLLHUP | POLLERR) ? woke_for::input : woke_for::signal;
}

int takewake() {
    if (state.deferredcount) {
        int sig = state.deferred[0];
        std::copy(state.deferred + 1, state.deferred + state.deferredcount, state.deferred);
        --state.deferredcount;
        return sig;
    }
    if (state.wake[0] < 0) return 0;
    return end_if_ending(readwake());
}

void stopprocess(void (*giveback)()) {
    // A shell that started us through a script may take the terminal back as
    // soon as the script stops: give it back even then, rather than be stopped
    // halfway by SIGTTOU and then stopped again after `fg`.
    struct sigaction output, stop;
    setaction(SIGTTOU, SIG_IGN, 0, &output);
    giveback();
    sigaction(SIGTTOU, &output, nullptr);
    setaction(SIGTSTP, SIG_DFL, 0, &stop);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &stop, nullptr);
}
