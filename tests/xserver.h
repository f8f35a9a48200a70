// SPDX-License-Identifier: MIT
// An X server of the test's own, and the windows a program shows on it: a
// window's properties, the window of a process, the wait for it to show, and
// the dumps xwd makes of what it shows.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <string>
#include <vector>

#include "program.h"
#include "support.h"

// Xlib's macros for these common words would rewrite the names of any header
// that follows (GoogleTest's None and Bool, for two): nothing here needs them,
// so they go, and this header may come anywhere among the includes.
#undef Bool
#undef None
#undef Status

// An X server of the test's own.
struct x_server {
    pid_t pid = -1;
    std::string display;  // ":N", or "" when it never said it listens
};

// Starts Xvfb (at `path`) with one screen of `geometry` ("WxHxDEPTH"), no TCP
// and these extra arguments, on a display number it picks itself and writes
// once it listens. Without -noreset the server resets each time its last
// client leaves, and drops every connection that arrives meanwhile: a program
// under test that connects just as a tool of the test's own (xdotool, xwd)
// disconnects would find no display and end with status 1.
inline x_server start_xvfb(const std::string& path, const std::string& geometry,
                           const std::vector<std::string>& extra = {}) {
    int number[2];
    if (pipe(number)) return {};
    fcntl(number[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {
        "-displayfd", std::to_string(number[1]), "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    x_server server{start(path, args, {}, false).pid, ""};
    close(number[1]);
    std::string digits;
    for (char c; read(number[0], &c, 1) == 1 && c != '\n';) digits += c;
    close(number[0]);
    if (!digits.empty()) server.display = ":" + digits;
    return server;
}

// A window may go away while it is looked at.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The value of a window's property of 32-bit items, or an empty list when it
// has none of that type.
inline std::vector<unsigned long> property(Display* x, Window window, const char* name, Atom type) {
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 20, False, type, &got, &format, &count,
                           &after, &data) == Success &&
        got == type && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
}

// The process a window says it belongs to (its _NET_WM_PID), or 0.
inline pid_t window_pid(Display* x, Window window) {
    std::vector<unsigned long> pid = property(x, window, "_NET_WM_PID", XA_CARDINAL);
    return pid.size() == 1 ? pid_t(pid[0]) : 0;
}

// The viewable window of process `pid` below `top` (the root when 0), or 0:
// a top-level window, or one that a window manager's frame holds.
inline Window window_of(Display* x, pid_t pid, Window top = 0) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, top ? top : DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        found = window_pid(x, children[i]) == pid ? children[i] : window_of(x, pid, children[i]);
    }
    if (children) XFree(children);
    return found;
}

// Asks to hear of the windows made, mapped or moved in and below `window`.
inline void watch_windows(Display* x, Window window) {
    XSelectInput(x, window, StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) watch_windows(x, children[i]);
    if (children) XFree(children);
}

struct shown_window {
    Window id = 0;        // 0 when none showed
    std::string title;    // its WM_NAME
    std::string failure;  // why none showed
};

// Waits, on an X display, for process `pid` to show a window: the server
// reports each window made and mapped, on the root or inside a window
// manager's frame, as it happens, and the process's descriptor becomes
// readable when it ends, so the wait lasts no longer than either. `limit`
// only bounds a program that neither shows a window nor ends.
inline shown_window wait_for_window(const std::string& display, pid_t pid, std::chrono::milliseconds limit) {
    shown_window shown;
    Display* x = XOpenDisplay(display.c_str());
    int process = process_descriptor(pid);
    if (!x || process < 0) {
        shown.failure = !x ? "cannot open display " + display : "no process " + std::to_string(pid);
        if (x) XCloseDisplay(x);
        if (process >= 0) close(process);
        return shown;
    }
    XSetErrorHandler(ignore_x_error);
    watch_windows(x, DefaultRootWindow(x));
    XSync(x, False);  // from here on no change goes unseen; what came before shows in the tree
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(shown.id = window_of(x, pid)) && shown.failure.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait[2] = {{ConnectionNumber(x), POLLIN, 0}, {process, POLLIN, 0}};
        if (left.count() < 0)
            shown.failure = "no window within " + std::to_string(limit.count()) + " ms";
        else if (!XPending(x) && poll(wait, 2, int(left.count())) > 0 && (wait[1].revents & POLLIN))
            shown.failure = "the program ended without a window";
        for (XEvent event; XPending(x);) {
            XNextEvent(x, &event);
            if (event.type == CreateNotify) watch_windows(x, event.xcreatewindow.window);  // a frame, or a client
        }
    }
    if (char* name = nullptr; shown.id && XFetchName(x, shown.id, &name) && name) {
        shown.title = name;
        XFree(name);
    }
    close(process);
    XCloseDisplay(x);
    return shown;
}

// An X window dump as xwd writes it: a header of 32-bit big-endian fields,
// the colour map, then the pixels as the server keeps them.
inline image parse_xwd(const std::string& dump) {
    auto field = [&](int index) {
        size_t at = size_t(index) * 4;
        if (dump.size() < at + 4) return 0u;
        return uint32_t(uint8_t(dump[at])) << 24 | uint32_t(uint8_t(dump[at + 1])) << 16 |
               uint32_t(uint8_t(dump[at + 2])) << 8 | uint32_t(uint8_t(dump[at + 3]));
    };
    const uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7);
    const uint32_t bits_per_pixel = field(11), bytes_per_line = field(12), colours = field(19);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    const size_t start = header_size + size_t(colours) * 12;
    image shot;
    // A pixel takes 4 bytes, or 3 where xwd dumps a root over windows of
    // another visual (wlroots' output window, say).
    const uint32_t bytes = bits_per_pixel / 8;
    if ((bytes != 3 && bytes != 4) || bytes_per_line < width * bytes ||
        dump.size() < start + size_t(bytes_per_line) * height)
        return shot;
    shot.width = int(width);
    shot.height = int(height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const uint8_t*>(dump.data() + start + size_t(y) * bytes_per_line + x * bytes);
            uint32_t value = 0;
            for (uint32_t i = 0; i < bytes; ++i) value |= uint32_t(p[i]) << (8 * (byte_order == 0 ? i : bytes - 1 - i));
            uint32_t rgb = 0;
            for (uint32_t mask : masks) {  // the top 8 bits of each channel, at depth 30 of 10
                const int extra = std::max(0, std::popcount(mask) - 8);
                rgb = rgb << 8 | ((value & mask) / (mask & -mask)) >> extra;
            }
            shot.rgb.push_back(rgb);
        }
    }
    return shot;
}
