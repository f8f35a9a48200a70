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
#include <utility>
#include <vector>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/signals.h"

namespace {

struct platform_state {
    const backend* active = nullptr;  // the open backend, or none
    int result = 0;                   // what graphresult reports
    std::vector<pixel> pixels;
    // The screen: `pixels` above but while a test draws elsewhere, as
    // putpixel writes it and a display reads it.
    pixel* drawing = nullptr;
    framebuffer screen;
    // Holds every pixel stored since the last present, so that a present
    // finds what changed without comparing the whole screen.
    area drawn = nothing_drawn;
    void (*trace)(int16_t x, int16_t y, int color) = nullptr;  // sees every putpixel call
    std::deque<uint8_t> keys;
    // getch handed out a 0, and the next code is an extended key's scan code.
    bool after_prefix = false;
    // An extended key's scan code was handed out since the last present:
    // the program has erased its figure since, drawing it in colour 0.
    bool erased = false;
    std::span<const backend* const> displays;  // to try, in order
    void (*key_log)(uint8_t code) = nullptr;   // sees every code getch returns from the keyboard
};
platform_state state;

constexpr int not_detected = -2;

// The arithmetic's way out: its functions are built without what a write
// that waits in node's loop needs, so none of the outputs written on the way
// waits there.
[[noreturn]] void end_on_fault(int status, const char* message) {
    stop_waits_in_loop();
    end_program(status, message);
}

}  // namespace

void initgraph(int* driver, int* mode, const char* path) {
    (void)path;  // backends need no driver files
    *mode = 0;
    set_fault_exit(end_on_fault);
    if (*driver != 0 || state.active) {
        state.result = not_detected;
        return;
    }
    for (const backend* candidate : state.displays) {
        int width = 0;
        int height = 0;
        catch_signals(*candidate);
        if (!candidate->open(&width, &height)) {
            release_signals();
            continue;
        }
        state.pixels.assign(size_t(width) * size_t(height), pixel{0});
        state.drawing = state.pixels.data();
        state.screen = {width, height, state.drawing};
        state.drawn = {0, 0, width, height};
        state.active = candidate;
        state.result = 0;
        return;
    }
    take_ending_signal();  // one that came while the displays were tried
    state.result = not_detected;
}

int graphresult() { return state.result; }

void set_displays(std::span<const backend* const> list) { state.displays = list; }

int getmaxx() { return state.screen.width - 1; }

int getmaxy() { return state.screen.height - 1; }

void set_trace(void (*trace)(int16_t x, int16_t y, int color)) { state.trace = trace; }

void set_key_log(void (*log)(uint8_t code)) { state.key_log = log; }

void putpixel(int16_t x, int16_t y, int color) {
    if (state.trace) state.trace(x, y, color);
    if (x < 0 || x >= state.screen.width || y < 0 || y >= state.screen.height) return;
    state.drawing[size_t(y) * size_t(state.screen.width) + size_t(x)] = pixel(color);
    state.drawn = join(state.drawn, {x, y, x + 1, y + 1});
}

surface drawing_surface() {
    if (state.trace) return {nullptr, 0, 0};
    return {reinterpret_cast<uint8_t*>(state.drawing), state.screen.width, state.screen.height};
}

void mark_drawn() { mark_drawn(0, 0, state.screen.width, state.screen.height); }

void mark_drawn(int x0, int y0, int x1, int y1) {
    state.drawn = join(state.drawn, {std::max(x0, 0), std::max(y0, 0), std::min(x1, state.screen.width),
                                     std::min(y1, state.screen.height)});
}

const framebuffer& current_screen() { return state.screen; }

area drawn_since_present() { return state.drawn; }

void draw_elsewhere(pixel* pixels, void (*draw)()) {
    const area drawn = state.drawn;
    state.drawing = pixels;
    draw();
    state.drawing = state.pixels.data();
    state.drawn = drawn;
}

void blank_screen() {
    std::fill(state.pixels.begin(), state.pixels.end(), pixel{0});
    state.drawn = nothing_drawn;
}

area changed_within(const framebuffer& screen, area drawn, const pixel* shown) {
    const size_t width = size_t(screen.width);
    area changed = nothing_drawn;
    for (int y = drawn.y0; y < drawn.y1; ++y) {
        const pixel* now = screen.pixels + size_t(y) * width;
        const pixel* was = shown + size_t(y) * width;
        int left = drawn.x0, right = drawn.x1;
        if (std::memcmp(now + left, was + left, size_t(right - left)) == 0) continue;
        while (now[left] == was[left]) ++left;
        while (now[right - 1] == was[right - 1]) --right;
        changed = join(changed, {left, y, right, y + 1});
    }
    return changed;
}

void copy_rows(const framebuffer& screen, area part, pixel* shown) {
    const size_t width = size_t(screen.width);
    std::memcpy(shown + size_t(part.y0) * width, screen.pixels + size_t(part.y0) * width,
                size_t(part.y1 - part.y0) * width);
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
    if (!state.drawn.empty()) {
        const area drawn = std::exchange(state.drawn, nothing_drawn);
        state.active->present(state.screen, drawn);
    }
    state.erased = false;
    while (state.keys.empty()) state.active->wait_key();
    uint8_t code = state.keys.front();
    state.keys.pop_front();
    state.erased = state.erased || state.after_prefix;
    state.after_prefix = !state.after_prefix && code == 0;
    if (state.key_log) state.key_log(code);
    return code;
}

void push_key(uint8_t code) { state.keys.push_back(code); }

bool no_keys() { return state.keys.empty(); }

bool erased_since_present() { return state.erased; }

void give_back_display() {
    const backend* open = state.active;
    if (!open) return;
    state.active = nullptr;
    state.keys.clear();
    state.after_prefix = state.erased = false;
    open->close();
    release_signals();
}

void end_program(int status, const char* message) {
    give_back_display();
    std::fflush(nullptr);
    if (message) std::fputs(message, stderr);
    _exit(status);
}

void exit_on_signal(int sig) { end_program(128 + sig); }

void exit_on_hangup() { exit_on_signal(SIGHUP); }
