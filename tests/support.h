// What the end-to-end tests and the benchmarks share beyond running a
// program: the screen cutcube-headless shows after some keys, golden
// references and the switch that rewrites them, a process's CPU time, random
// keys that neither end a run early nor reach a fault, and the wait for a
// program's window on an X display. Include it after every other header:
// Xlib's macros (None, Bool, Status) would clash with names that follow it.
#pragma once

#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "program.h"

// ---- The screen after some keys ------------------------------------------

// The PNG that the headless driver at `headless` writes of its screen once it
// has read these key codes (the end of them reads as Esc); "" when it failed.
inline std::string headlessframe(const std::string& headless, const std::string& keys) {
    finished run = runprogram(headless, {"--frame", "-"}, keys);
    return run.status == 0 ? run.out : "";
}

struct image {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const image&) const = default;
};

// A PNG's pixels; an empty image when it cannot be read.
inline image decodepng(const std::string& bytes) {
    image picture;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return picture;
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> channels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, channels.data(), 0, nullptr)) return picture;
    picture.width = int(png.width);
    picture.height = int(png.height);
    for (size_t i = 0; i < channels.size(); i += 3)
        picture.rgb.push_back(uint32_t(channels[i]) << 16 | uint32_t(channels[i + 1]) << 8 | channels[i + 2]);
    return picture;
}

// ---- Golden references -----------------------------------------------------

// Checked in under tests/golden, each made once from what the program showed
// and looked at by a person. With CUTCUBE_REGENERATE=1 in the environment the
// tests that compare against one write what they got in its place instead.
inline bool regenerating() {
    const char* setting = std::getenv("CUTCUBE_REGENERATE");
    return setting && std::string(setting) == "1";
}

inline void writegolden(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// ---- CPU time ---------------------------------------------------------------

// The CPU time a process has used, all its threads together, in seconds to
// the nanosecond; -1 when it is gone or a zombie waiting to be reaped.
inline double cpuseconds(pid_t pid) {
    if (processfields(pid).empty()) return -1;
    double nanoseconds = 0;
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        std::ifstream schedstat(task.path() / "schedstat");  // time on the CPU first
        double used = 0;
        if (schedstat >> used) nanoseconds += used;
    }
    return failed ? -1 : nanoseconds / 1e9;
}

// Waits for a process that used `idle` seconds of CPU to use more: true once
// it does, false when it ends or stays idle for `limit`.
inline bool waituntilbusy(pid_t pid, double idle, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        double used = cpuseconds(pid);
        if (used < 0) return false;
        if (used > idle) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ---- Random keys ------------------------------------------------------------

// `count` random key codes of every kind that neither end the run nor reach a
// fault: no Esc, no extended 27, and zoom and view-angle presses kept in
// bounds; then Esc.
inline std::string randomkeys(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string keys;
    int zoom = 0, alpha = 0, beta = 0;
    while (count > 0) {
        int code = int(random() % 256);
        if (code == 27) continue;
        if (code != 0) {
            keys += char(code);
        } else {
            code = int(random() % 256);
            if (random() % 2) code = int(59 + random() % 22);  // more of the commands
            if (code == 27) continue;
            if (code == 60 && zoom >= 20) code = 61;
            zoom += code == 60 ? 1 : code == 61 && zoom > -40 ? -1 : 0;
            if ((code == 62 && ++alpha > 120) || (code == 63 && ++beta > 120)) continue;
            keys += {'\0', char(code)};
        }
        --count;
    }
    return keys + "\033";
}

// `count` random key presses for xdotool, of every kind the window maps, that
// neither end the run nor reach a fault: no Esc, and no more F2, F4 or F5 in
// all than stay clear of the fault, whatever becomes of the others. When the
// program falls behind the typing, SDL may take a modifier as held or let go
// a few keys early (from the keyboard as it is now): so no brackets, as
// Ctrl+[ is Esc and Alt+] the extended 27, and no modifiers on F2, F4 and F5.
// No key follows itself: two presses of one key in the same millisecond read
// as a repeat, which the window may drop.
inline std::vector<std::string> randomwindowkeys(int count, uint32_t seed) {
    std::vector<std::string> keys = {"Left",      "Right",     "Up",        "Down",   "F1",       "F3",      "F6",
                                     "F10",       "F11",       "F12",       "Home",   "End",      "Prior",   "Next",
                                     "Insert",    "Delete",    "KP_Left",   "KP_Up",  "KP_Right", "KP_Down", "KP_Home",
                                     "KP_Delete", "Tab",       "BackSpace", "Return", "space",    "minus",   "comma",
                                     "shift+Tab", "ctrl+Left", "alt+Up"};
    for (char c = 'a'; c <= 'z'; ++c)
        for (const char* modifier : {"", "shift+", "ctrl+", "alt+"}) keys.push_back(modifier + std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) keys.insert(keys.end(), {std::string(1, c), "alt+" + std::string(1, c)});
    for (int f : {1, 3, 6, 7, 8, 9, 10})  // not F2, F4 or F5, which a modifier let go early makes the plain key
        for (const char* modifier : {"shift+", "ctrl+", "alt+"}) keys.push_back(modifier + ("F" + std::to_string(f)));
    std::mt19937 random(seed);
    std::vector<std::string> presses;
    int zoomsin = 0, alphas = 0, betas = 0;
    auto base = [](const std::string& key) { return key.substr(key.rfind('+') + 1); };
    while (int(presses.size()) < count) {
        std::string key =
            random() % 8 == 0 ? std::vector<std::string>{"F2", "F4", "F5"}[random() % 3] : keys[random() % keys.size()];
        if ((key == "F2" && ++zoomsin > 150) || (key == "F4" && ++alphas > 100) || (key == "F5" && ++betas > 100))
            continue;
        if (!presses.empty() && base(presses.back()) == base(key)) continue;
        presses.push_back(key);
    }
    return presses;
}

// ---- Windows ----------------------------------------------------------------

// Last: see the top.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// A window may go away while it is looked at.
inline int ignorexerror(Display*, XErrorEvent*) { return 0; }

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
inline pid_t windowpid(Display* x, Window window) {
    std::vector<unsigned long> pid = property(x, window, "_NET_WM_PID", XA_CARDINAL);
    return pid.size() == 1 ? pid_t(pid[0]) : 0;
}

// The viewable window of process `pid` below `top` (the root when 0), or 0:
// a top-level window, or one that a window manager's frame holds.
inline Window windowof(Display* x, pid_t pid, Window top = 0) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, top ? top : DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        found = windowpid(x, children[i]) == pid ? children[i] : windowof(x, pid, children[i]);
    }
    if (children) XFree(children);
    return found;
}

// Asks to hear of the windows made, mapped or moved in and below `window`.
inline void watchwindows(Display* x, Window window) {
    XSelectInput(x, window, StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) watchwindows(x, children[i]);
    if (children) XFree(children);
}

struct shownwindow {
    Window id = 0;        // 0 when none showed
    std::string title;    // its WM_NAME
    std::string failure;  // why none showed
};

// Waits, on an X display, for process `pid` to show a window: the server
// reports each window made and mapped, on the root or inside a window
// manager's frame, as it happens, and the process's descriptor becomes
// readable when it ends, so the wait lasts no longer than either. `limit`
// only bounds a program that neither shows a window nor ends.
inline shownwindow waitforwindow(const std::string& display, pid_t pid, std::chrono::milliseconds limit) {
    shownwindow shown;
    Display* x = XOpenDisplay(display.c_str());
    int process = processdescriptor(pid);
    if (!x || process < 0) {
        shown.failure = !x ? "cannot open display " + display : "no process " + std::to_string(pid);
        if (x) XCloseDisplay(x);
        if (process >= 0) close(process);
        return shown;
    }
    XSetErrorHandler(ignorexerror);
    watchwindows(x, DefaultRootWindow(x));
    XSync(x, False);  // from here on no change goes unseen; what came before shows in the tree
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(shown.id = windowof(x, pid)) && shown.failure.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait[2] = {{ConnectionNumber(x), POLLIN, 0}, {process, POLLIN, 0}};
        if (left.count() < 0)
            shown.failure = "no window within " + std::to_string(limit.count()) + " ms";
        else if (!XPending(x) && poll(wait, 2, int(left.count())) > 0 && (wait[1].revents & POLLIN))
            shown.failure = "the program ended without a window";
        for (XEvent event; XPending(x);) {
            XNextEvent(x, &event);
            if (event.type == CreateNotify) watchwindows(x, event.xcreatewindow.window);  // a frame, or a client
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
