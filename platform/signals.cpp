// SPDX-License-Identifier: MIT
// Signals, caught once for every backend: every signal whose default action
// ends the process, so that whatever ends it gives the display back first. A
// handler only writes the signal's number to a pipe whose read end every
// backend's wait includes, so that the program ends, stops or redraws in its
// own time, outside any handler. The exceptions are a display with a fast
// restore (the terminal, the window): an ending signal that comes outside
// the poll, or a crash, gives it back from the handler, as the display may
// be blocked on its device. SIGKILL and SIGSTOP cannot be caught.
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

enum class catch_as {
    ending,       // ends through exit_on_signal: 128 + N, the display given back first
    job_control,  // passed to the display's wait, for a display that signs up for job control
    crash,        // the fast restore, then the signal's own action; as ending when another process sent it
};

struct caught_signal {
    int number;
    catch_as what;
};

// With the real-time signals, SIGRTMIN to SIGRTMAX, which all end the
// process and are caught as ending. MIPS has no SIGSTKFLT.
// clang-format off
constexpr caught_signal signal_table[] = {
    {SIGHUP,    catch_as::ending},     {SIGINT,    catch_as::ending},     {SIGQUIT,   catch_as::ending},
    {SIGPIPE,   catch_as::ending},     {SIGALRM,   catch_as::ending},     {SIGTERM,   catch_as::ending},
    {SIGUSR1,   catch_as::ending},     {SIGUSR2,   catch_as::ending},
#ifdef SIGSTKFLT
    {SIGSTKFLT, catch_as::ending},
#endif
    {SIGXCPU,   catch_as::ending},     {SIGXFSZ,   catch_as::ending},     {SIGVTALRM, catch_as::ending},
    {SIGPROF,   catch_as::ending},     {SIGIO,     catch_as::ending},     {SIGPWR,    catch_as::ending},
    {SIGTSTP,   catch_as::job_control}, {SIGCONT,   catch_as::job_control}, {SIGWINCH,  catch_as::job_control},
    {SIGSEGV,   catch_as::crash},      {SIGBUS,    catch_as::crash},      {SIGFPE,    catch_as::crash},
    {SIGILL,    catch_as::crash},      {SIGABRT,   catch_as::crash},      {SIGTRAP,   catch_as::crash},
    {SIGSYS,    catch_as::crash},
};
// clang-format on

std::optional<catch_as> class_of(int sig) {
    for (const caught_signal& rule : signal_table)
        if (rule.number == sig) return rule.what;
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return catch_as::ending;
    return std::nullopt;
}

struct signal_state {
    int wake[2] = {-1, -1};             // the self-pipe: signal numbers from the handlers
    volatile sig_atomic_t waiting = 0;  // in wait_for_input's poll, which takes ending signals itself
    volatile sig_atomic_t ending = 0;   // the ending signal that came, if one did
    void (*restore_fast)() = nullptr;   // of the display that is opening or open
    bool caught[NSIG] = {};             // by signal number
    struct sigaction previous[NSIG] = {};
    bool on_stack = false;
    stack_t previous_stack{};
    int deferred[NSIG] = {};  // job-control signals read after a wait, for the next one
    size_t deferred_count = 0;
    alignas(16) char signalstack[1 << 16] = {};  // crash handlers run here, whatever became of the stack
};
signal_state state;

void notice(int sig) {
    int error = errno;
    unsigned char code = (unsigned char)sig;
    ssize_t ignored = write(state.wake[1], &code, 1);
    (void)ignored;
    errno = error;
}

void on_ending(int sig) {
    state.ending = sig;
    if (state.waiting || !state.restore_fast) return notice(sig);
    state.restore_fast();
    _exit(128 + sig);
}

// A crash signal that another process sent (kill -SEGV) asks the program to
// end, as any other; one the program raised itself (abort) or the processor
// gave is a crash, which goes on as it would have once the display is back.
void on_crash(int sig, siginfo_t* info, void*) {
    if (info->si_code <= 0 && info->si_pid != getpid()) return on_ending(sig);
    if (state.restore_fast) state.restore_fast();
    sigaction(sig, &state.previous[sig], nullptr);
    raise(sig);
}

void set_action(int sig, void (*handler)(int), int flags, struct sigaction* before) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, before);
}

// A signal ignored at start (nohup, a background job) stays ignored. One that
// another part of the process handles stays its own, but for the crashes,
// whose handler passes them on (to a sanitizer's, say) once the display is back.
void catch_one(int sig, catch_as what) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    if (what != catch_as::crash && before.sa_handler != SIG_DFL) return;
    if (what == catch_as::crash) {
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &state.previous[sig]);
    } else {
        set_action(sig, what == catch_as::ending ? on_ending : notice, SA_RESTART, &state.previous[sig]);
    }
    state.caught[sig] = true;
}

bool make_wake_pipe() { return state.wake[0] >= 0 || pipe2(state.wake, O_NONBLOCK | O_CLOEXEC) == 0; }

int read_wake() {
    unsigned char sig = 0;
    return read(state.wake[0], &sig, 1) == 1 ? sig : 0;
}

// An ending signal ends the program here; any other is handed back.
int end_if_ending(int sig) {
    std::optional<catch_as> what = class_of(sig);
    if (what && what != catch_as::job_control) exit_on_signal(sig);  // a crash sent by another process
    return sig;
}

}  // namespace

void catch_signals(const backend& display) {
    if (!make_wake_pipe()) return;
    state.restore_fast = display.restore_fast;
    for (int sig = 1; sig < NSIG; ++sig) {
        std::optional<catch_as> what = class_of(sig);
        if (!what || (what == catch_as::job_control && !display.job_control)) continue;
        if (sig == SIGPIPE && display.ignore_sigpipe) {
            set_action(SIGPIPE, SIG_IGN, 0, &state.previous[sig]);
            state.caught[sig] = true;
            continue;
        }
        catch_one(sig, *what);
    }
    if (display.restore_fast) {
        stack_t stack{};
        stack.ss_sp = state.signalstack;
        stack.ss_size = sizeof state.signalstack;
        state.on_stack = sigaltstack(&stack, &state.previous_stack) == 0;
    }
}

void release_signals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (std::exchange(state.caught[sig], false)) sigaction(sig, &state.previous[sig], nullptr);
    if (std::exchange(state.on_stack, false)) sigaltstack(&state.previous_stack, nullptr);
    state.restore_fast = nullptr;
    state.waiting = 0;
}

namespace {

// Empties the pipe: an ending signal ends the program, the others wait for
// take_wake, in order.
void defer_wake() {
    while (int sig = read_wake()) {
        end_if_ending(sig);
        if (state.deferred_count < std::size(state.deferred)) state.deferred[state.deferred_count++] = sig;
    }
}

}  // namespace

void take_ending_signal() {
    if (state.wake[0] < 0) return;
    while (int sig = read_wake()) end_if_ending(sig);
}

woke_for wait_for_input(std::span<pollfd> descriptors, int timeout) {
    if (state.wake[0] < 0) return woke_for::input;
    constexpr size_t most = 8;
    if (descriptors.size() > most) {
        errno = EINVAL;
        return woke_for::failure;
    }
    pollfd wait[most + 1];
    std::copy(descriptors.begin(), descriptors.end(), wait);
    const size_t count = descriptors.size();
    wait[count] = {state.wake[0], POLLIN, 0};
    state.waiting = 1;
    const int ready = poll(wait, nfds_t(count + 1), timeout);
    const int error = errno;
    state.waiting = 0;
    // Every handler that found waiting set has written to the pipe by now,
    // and any later one ends the process itself: what is in the pipe is all.
    defer_wake();
    errno = error;
    if (ready < 0) return errno == EINTR ? woke_for::signal : woke_for::failure;
    if (ready == 0) return woke_for::timeout;
    bool input = false;
    for (size_t i = 0; i < count; ++i) {
        descriptors[i].revents = wait[i].revents;
        input = input || wait[i].revents;
    }
    return input ? woke_for::input : woke_for::signal;
}

ssize_t read_input(int fd, void* buffer, size_t size) { return read(fd, buffer, size); }

int ending_signal() { return state.ending; }

void stop_waits_in_loop() {}

bool prepare_signals() { return make_wake_pipe(); }

bool wait_writable(int fd) {
    pollfd ready[2] = {{fd, POLLOUT, 0}, {state.wake[0], POLLIN, 0}};
    while (!state.ending) {
        if (poll(ready, 2, -1) < 0 && errno != EINTR) return true;  // the write itself says what is wrong
        if (ready[0].revents) return true;
        if (ready[1].revents & POLLIN) ready[1].fd = -1;  // a job-control signal, for the display's wait
    }
    return false;
}

ssize_t write_output(int fd, const void* bytes, size_t count) { return write(fd, bytes, count); }

int take_wake() {
    if (state.deferred_count) {
        int sig = state.deferred[0];
        std::copy(state.deferred + 1, state.deferred + state.deferred_count, state.deferred);
        --state.deferred_count;
        return sig;
    }
    if (state.wake[0] < 0) return 0;
    return end_if_ending(read_wake());
}

void stop_process(void (*give_back)()) {
    // A shell that started us through a script may take the terminal back as
    // soon as the script stops: give it back even then, rather than be stopped
    // halfway by SIGTTOU and then stopped again after `fg`.
    struct sigaction output, stop;
    set_action(SIGTTOU, SIG_IGN, 0, &output);
    give_back();
    sigaction(SIGTTOU, &output, nullptr);
    set_action(SIGTSTP, SIG_DFL, 0, &stop);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &stop, nullptr);
}
