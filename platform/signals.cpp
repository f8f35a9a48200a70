// SPDX-License-Identifier: MIT
// Signals, caught once for every backend. A handler only writes the signal's
// number to a pipe whose read end every backend's wait includes, so that the
// program ends, stops or redraws in its own time, outside any handler. The
// exceptions are a display with a fast restore (the terminal): an ending
// signal that comes while it draws, or a crash, gives it back from the
// handler, as drawing may be blocked on the terminal itself.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

enum class catchas {
    ending,      // ends through exitonsignal: 128 + N, the display given back first
    jobcontrol,  // passed to the display's wait, for a display with a fast restore
    crash,       // the fast restore, then the signal's own action, for a display with one
};

struct caughtsignal {
    int number;
    catchas what;
    bool keptignored;  // left ignored when the program started with it ignored
};

// clang-format off
constexpr caughtsignal signaltable[] = {
    {SIGINT,   catchas::ending,     true},
    {SIGTERM,  catchas::ending,     true},
    {SIGHUP,   catchas::ending,     true},
    {SIGTSTP,  catchas::jobcontrol, false},
    {SIGCONT,  catchas::jobcontrol, false},
    {SIGWINCH, catchas::jobcontrol, false},
    {SIGQUIT,  catchas::crash,      false},
    {SIGSEGV,  catchas::crash,      false},
    {SIGBUS,   catchas::crash,      false},
    {SIGFPE,   catchas::crash,      false},
    {SIGILL,   catchas::crash,      false},
    {SIGABRT,  catchas::crash,      false},
    {SIGTRAP,  catchas::crash,      false},
    {SIGSYS,   catchas::crash,      false},
};
// clang-format on
constexpr size_t signalcount = std::size(signaltable);

struct signalstate {
    int wake[2] = {-1, -1};             // the self-pipe: signal numbers from the handlers
    volatile sig_atomic_t waiting = 0;  // in the wait for keys, which takes ending signals itself
    void (*restorefast)() = nullptr;    // of the display that is opening or open
    bool caught[signalcount] = {};
    struct sigaction previous[signalcount] = {};
    bool pipeignored = false;
    struct sigaction previouspipe {};
    bool onstack = false;
    stack_t previousstack{};
    int deferred[signalcount] = {};  // job-control signals read after a wait, for the next one
    size_t deferredcount = 0;
    alignas(16) char signalstack[1 << 16] = {};  // crash handlers run here, whatever became of the stack
};
signalstate state;

const caughtsignal* ruleof(int sig) {
    for (const caughtsignal& rule : signaltable)
        if (rule.number == sig) return &rule;
    return nullptr;
}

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

void oncrash(int sig) {
    if (state.restorefast) state.restorefast();
    raise(sig);  // the default action is back (SA_RESETHAND): the crash goes on as it would have
}

void setaction(int sig, void (*handler)(int), int flags, struct sigaction* before) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, before);
}

bool makewakepipe() { return state.wake[0] >= 0 || pipe2(state.wake, O_NONBLOCK | O_CLOEXEC) == 0; }

int readwake() {
    unsigned char sig = 0;
    return read(state.wake[0], &sig, 1) == 1 ? sig : 0;
}

// An ending signal ends the program here; any other is handed back.
int take(int sig) {
    const caughtsignal* rule = ruleof(sig);
    if (rule && rule->what == catchas::ending) exitonsignal(sig);
    return sig;
}

}  // namespace

void catchsignals(const backend& display) {
    if (!makewakepipe()) return;
    state.restorefast = display.restorefast;
    for (size_t i = 0; i < signalcount; ++i) {
        const caughtsignal& rule = signaltable[i];
        state.caught[i] = false;
        if (rule.what != catchas::ending && !display.restorefast) continue;
        struct sigaction before {};
        sigaction(rule.number, nullptr, &before);
        if (rule.keptignored && before.sa_handler == SIG_IGN) continue;
        if (rule.what == catchas::crash)
            setaction(rule.number, oncrash, int(SA_RESETHAND | SA_NODEFER | SA_ONSTACK), &state.previous[i]);
        else
            setaction(rule.number, rule.what == catchas::ending ? onending : notice, SA_RESTART, &state.previous[i]);
        state.caught[i] = true;
    }
    if (display.restorefast) {
        stack_t stack{};
        stack.ss_sp = state.signalstack;
        stack.ss_size = sizeof state.signalstack;
        state.onstack = sigaltstack(&stack, &state.previousstack) == 0;
    }
    state.pipeignored = display.ignoresigpipe;
    if (state.pipeignored) setaction(SIGPIPE, SIG_IGN, 0, &state.previouspipe);
}

void releasesignals() {
    for (size_t i = 0; i < signalcount; ++i)
        if (std::exchange(state.caught[i], false)) sigaction(signaltable[i].number, &state.previous[i], nullptr);
    if (std::exchange(state.onstack, false)) sigaltstack(&state.previousstack, nullptr);
    if (std::exchange(state.pipeignored, false)) sigaction(SIGPIPE, &state.previouspipe, nullptr);
    state.restorefast = nullptr;
    state.waiting = 0;
}

void startwaiting() { state.waiting = 1; }

void stopwaiting() {
    state.waiting = 0;
    // Those that came after the wait last looked; any later one finds
    // waiting cleared.
    while (int sig = readwake()) {
        if (take(sig) && state.deferredcount < signalcount) state.deferred[state.deferredcount++] = sig;
    }
}

void takeendingsignal() {
    if (state.wake[0] < 0) return;
    while (int sig = readwake()) take(sig);
}

int wakedescriptor() { return state.wake[0]; }

int takewake() {
    if (state.deferredcount) {
        int sig = state.deferred[0];
        std::copy(state.deferred + 1, state.deferred + state.deferredcount, state.deferred);
        --state.deferredcount;
        return sig;
    }
    if (state.wake[0] < 0) return 0;
    return take(readwake());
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
