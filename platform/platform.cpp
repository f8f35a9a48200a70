// SPDX-License-Identifier: MIT
// The shared half of the platform: the framebuffer behind putpixel, the choice
// of backend, the key queue behind getch, the one routine that gives the
// display back. The signals are in signals.cpp, the floating-point checks in
// arithmetic/.
#include "platform/platform.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/signals.h"

framebuffer screen;

namespace {

struct platform_state {
    const backend* active = nullptr;  // the open backend, or none
    int result = 0;                   // what graphresult reports
    std::vector<pixel> pixels;
    std::deque<uint8_t> keys;
    void (*key_log)(uint8_t code) = nullptr;  // sees every code getch returns from the keyboard
};
platform_state state;

// Those to try, as the program handed them down. Apart from the state, and
// constant-initialized, so that a list handed down before main stays.
constinit std::span<const backend* const> displays;

constexpr int not_detected = -2;

}  // namespace

void initgraph(int* driver, int* mode, const char* path) {
    (void)path;  // backends need no driver files
    *mode = 0;
    if (*driver != 0 || state.active) {
        state.result = not_detected;
        return;
    }
    for (const backend* candidate : displays) {
        int width = 0;
        int height = 0;
        catch_signals(*candidate);
        if (!candidate->open(&width, &height)) {
            release_signals();
            continue;
        }
        state.pixels.assign(size_t(width) * size_t(height), pixel{0});
        screen.width = width;
        screen.height = height;
        screen.pixels = state.pixels.data();
        screen.drawn = {0, 0, width, height};
        state.active = candidate;
        state.result = 0;
        return;
    }
    take_ending_signal();  // one that came while the displays were tried
    state.result = not_detected;
}

int graphresult() { return state.result; }

void set_displays(std::span<const backend* const> list) { displays = list; }

int getmaxx() { return screen.width - 1; }

int getmaxy() { return screen.height - 1; }

void set_trace(void (*trace)(int16_t x, int16_t y, int color)) { screen.trace = trace; }

void set_key_log(void (*log)(uint8_t code)) { state.key_log = log; }

void putpixel(int16_t x, int16_t y, int color) {
    if (screen.trace) screen.trace(x, y, color);
    if (x < 0 || x >= screen.width || y < 0 || y >= screen.height) return;
    screen.pixels[size_t(y) * size_t(screen.width) + size_t(x)] = pixel(color);
    area& drawn = screen.drawn;
    drawn = {std::min(drawn.x0, int(x)), std::min(drawn.y0, int(y)), std::max(drawn.x1, x + 1),
             std::max(drawn.y1, y + 1)};
}

surface drawing_surface() {
    if (screen.trace) return {nullptr, 0, 0};
    return {reinterpret_cast<uint8_t*>(screen.pixels), screen.width, screen.height};
}

void mark_drawn() { mark_drawn(0, 0, screen.width, screen.height); }

void mark_drawn(int x0, int y0, int x1, int y1) {
    area& drawn = screen.drawn;
    drawn = {std::min(drawn.x0, std::max(x0, 0)), std::min(drawn.y0, std::max(y0, 0)),
             std::max(drawn.x1, std::min(x1, screen.width)), std::max(drawn.y1, std::min(y1, screen.height))};
}

area changed_area(const pixel* shown) {
    const int width = screen.width, height = screen.height;
    area changed{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const pixel* now = screen.pixels + size_t(y) * size_t(width);
        const pixel* was = shown + size_t(y) * size_t(width);
        if (std::memcmp(now, was, size_t(width)) == 0) continue;
        int left = 0, right = width;
        while (now[left] == was[left]) ++left;
        while (now[right - 1] == was[right - 1]) --right;
        changed = {std::min(changed.x0, left), std::min(changed.y0, y), std::max(changed.x1, right), y + 1};
    }
    return changed;
}

void closegraph() {
    give_back_display();
    // One that came during the last drawing, or while the display was given
    // back, still ends the program with its status.
    take_ending_signal();
}

int getch() {
    if (!state.active) return 27;  // no display, no keyboard: read as Esc
    // One that came while drawing ends the run before the next key, however
    // many were read ahead, and before what was drawn since is shown.
    if (int sig = ending_signal()) exit_on_signal(sig);
    if (!screen.drawn.empty()) {
        state.active->present();
        screen.drawn = nothing_drawn;
    }
    if (state.keys.empty()) {
        start_waiting();
        while (state.keys.empty()) state.active->wait_key();
        stop_waiting();
    }
    uint8_t code = state.keys.front();
    state.keys.pop_front();
    if (state.key_log) state.key_log(code);
    return code;
}

void push_key(uint8_t code) { state.keys.push_back(code); }

bool no_keys() { return state.keys.empty(); }

void give_back_display() {
    const backend* open = state.active;
    if (!open) return;
    state.active = nullptr;
    state.keys.clear();
    open->close();
    release_signals();
}

void exit_on_signal(int sig) {
    give_back_display();
    std::fflush(nullptr);
    _exit(128 + sig);
}

void exit_on_hangup() { exit_on_signal(SIGHUP); }
