// SPDX-License-Identifier: MIT
// The signal handling of WebAssembly under Emscripten in node, for the
// headless driver (a browser page has nosignals.cpp). The ending signals that
// node lets a program listen for are caught by node's own handler, and its
// listeners run only while node's loop does, never while the program
// computes: so the key read, and an output's write that must wait for its
// reader, wait in node's loop, and an ending signal cuts them short and ends
// the program as on any other platform. Node ignores SIGPIPE: a write to a
// pipe without a reader takes its place.
#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/signals.h"

namespace {

// clang-format off
// Once for the run. A read or write still blocked in one of node's threads
// would hold node's exit up until it returned: then the program ends by the
// signal's own action instead, which a shell reports with the same status.
EM_JS(void, listen_for_signals, (), {
    if (Module.signals) return;
    const signals = Module.signals = {ending: 0, busy: 0};
    signals.ended = new Promise(resolve => {
        signals.end = number => {
            if (signals.ending) return;
            signals.ending = number;
            resolve();
        };
    });
    const numbers = require('os').constants.signals;
    signals.failed = error => {
        if (error.code == 'EPIPE') signals.end(numbers.SIGPIPE);
        return -(ERRNO_CODES[error.code] || ERRNO_CODES.EIO);
    };
    const names = ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM', 'SIGUSR2', 'SIGALRM', 'SIGVTALRM', 'SIGPROF',
                   'SIGXCPU', 'SIGIO', 'SIGPWR', 'SIGSTKFLT'];
    for (const name of names) process.on(name, () => signals.end(numbers[name]));
    process.on('exit', () => {
        const name = names.find(name => numbers[name] == signals.ending);
        if (!signals.busy || !name) return;
        process.removeAllListeners(name);
        process.kill(process.pid, name);
    });
});

EM_JS(int, noted_signal, (), { return Module.signals ? Module.signals.ending : 0; });

// -errno for a failure, node's error code turned into Emscripten's number.
EM_ASYNC_JS(int, read_in_node, (int fd, uint8_t* buffer, int size), {
    const signals = Module.signals, fs = require('fs'), node = FS.getStream(fd).nfd, chunk = Buffer.alloc(size);
    for (;;) {
        const result = await Promise.race([signals.ended, new Promise(resolve => {
            ++signals.busy;
            fs.read(node, chunk, 0, size, null, (error, count) => {
                --signals.busy;
                resolve(error || count);
            });
        })]);
        if (signals.ending) return -ERRNO_CODES.EINTR;
        if (typeof result == 'number') {
            HEAPU8.set(chunk.subarray(0, result), buffer);
            return result;
        }
        if (result.code != 'EAGAIN') return -(ERRNO_CODES[result.code] || ERRNO_CODES.EIO);
        // A descriptor that another process made non-blocking: looked at again
        // in a while.
        await Promise.race([signals.ended, new Promise(resolve => setTimeout(resolve, 10))]);
    }
});

// All of it, or a failure. Once an ending signal has come only what the
// reader has room for is written, through a description of its own that
// never blocks, as the run must end.
EM_ASYNC_JS(int, write_in_node, (int fd, const uint8_t* bytes, int count), {
    const signals = Module.signals, fs = require('fs'), node = FS.getStream(fd).nfd;
    const data = Buffer.from(HEAPU8.slice(bytes, bytes + count));
    let sent = 0;
    while (sent < count && !signals.ending) {
        const result = await Promise.race([signals.ended, new Promise(resolve => {
            ++signals.busy;
            fs.write(node, data, sent, count - sent, null, (error, wrote) => {
                --signals.busy;
                resolve(error || wrote);
            });
        })]);
        if (signals.ending) break;
        if (typeof result == 'number') {
            sent += result;
        } else if (result.code != 'EAGAIN') {
            return signals.failed(result);
        } else {
            await Promise.race([signals.ended, new Promise(resolve => setTimeout(resolve, 10))]);
        }
    }
    if (sent == count) return count;
    let quick = -1;
    try {
        quick = fs.openSync('/proc/self/fd/' + node, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
        while (sent < count) sent += fs.writeSync(quick, data, sent, count - sent);
        return count;
    } catch (error) {
        return error.code == 'EAGAIN' || quick < 0 ? -ERRNO_CODES.EINTR : signals.failed(error);
    } finally {
        if (quick >= 0) fs.closeSync(quick);
    }
});

// The same, blocking node itself until the reader takes it all.
EM_JS(int, write_now_in_node, (int fd, const uint8_t* bytes, int count), {
    const fs = require('fs'), node = FS.getStream(fd).nfd;
    for (let sent = 0; sent < count;) {
        try {
            sent += fs.writeSync(node, HEAPU8, bytes + sent, count - sent);
        } catch (error) {
            if (error.code != 'EAGAIN') return Module.signals.failed(error);
            Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 10);
        }
    }
    return count;
});
// clang-format on

bool waits_in_loop = true;

void end_if_ending() {
    if (int sig = ending_signal()) exit_on_signal(sig);
}

}  // namespace

void catch_signals(const backend&) { listen_for_signals(); }

void release_signals() {}

void start_waiting() {}

void stop_waiting() {}

void take_ending_signal() { end_if_ending(); }

int wake_descriptor() { return -1; }

int take_wake() {
    end_if_ending();
    return 0;
}

woke_for wait_for_input(std::span<pollfd>, int) {
    end_if_ending();
    return woke_for::input;
}

ssize_t read_input(int fd, void* buffer, size_t size) {
    listen_for_signals();
    const int got = read_in_node(fd, static_cast<uint8_t*>(buffer), int(std::min<size_t>(size, INT_MAX)));
    end_if_ending();
    if (got >= 0) return got;
    errno = -got;
    return -1;
}

int ending_signal() { return noted_signal(); }

void stop_waits_in_loop() { waits_in_loop = false; }

bool prepare_signals() { return true; }

bool wait_writable(int) { return !ending_signal(); }

ssize_t write_output(int fd, const void* bytes, size_t count) {
    listen_for_signals();
    const auto* from = static_cast<const uint8_t*>(bytes);
    const int size = int(std::min<size_t>(count, INT_MAX));
    const int wrote = waits_in_loop ? write_in_node(fd, from, size) : write_now_in_node(fd, from, size);
    if (wrote >= 0) return wrote;
    errno = -wrote;
    return -1;
}
