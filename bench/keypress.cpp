// SPDX-License-Identifier: MIT
// One key press inside the process, as the viewer answers it: erase, command,
// redraw and present, on the window backend over SDL's offscreen driver, so
// that no display is needed. Timed at three zooms: the initial view; the zoom
// at which a frame makes the most pixel calls; and the deepest zoom before
// the floating-point fault, where the 16-bit coordinates have wrapped so far
// that every edge is a single pixel.
//   keypress [Google Benchmark options]
// The key is Left, then Right, and so on, so that the figure stays where the
// zoom was chosen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/platform.h"
#include "platform/window/window.h"
#include "viewer/viewer.h"

namespace {

// The window on SDL's offscreen driver: the picture goes into a window
// surface in memory and is shown nowhere, and no key ever arrives, so every
// getch here finds its key already queued.
const backend offscreen_backend{.open = open_offscreen_window,
                                .present = window_backend.present,
                                .wait_key = window_backend.wait_key,
                                .close = window_backend.close,
                                .ignore_sigpipe = true};
const backend* const displays[] = {&offscreen_backend};

constexpr int deepest = 174;  // F2 presses; the next one faults

long pixel_calls = 0;
void count_call(int16_t, int16_t, int) { ++pixel_calls; }

// The state after `presses` presses of F2 from the start, drawn on an empty
// screen and presented.
void zoom_to(int presses) {
    const surface screen = drawing_surface();
    std::fill(screen.pixels, screen.pixels + screen.width * screen.height, uint8_t{0});
    mark_drawn();
    start_over();
    for (int i = 0; i < presses; ++i) key_command(key_f2);
    draw(color);
    push_key(27);
    getch();
}

// What the viewer does between two getch calls for an extended key.
void press(int16_t key) {
    draw(0);
    key_command(key);
    draw(color);
    push_key(27);
    getch();  // presents what changed, then takes the queued code
}

long calls_per_press(int presses) {
    zoom_to(presses);
    pixel_calls = 0;
    set_trace(count_call);
    press(key_left);
    set_trace(nullptr);
    return pixel_calls;
}

int busiest_zoom() {
    int busiest = 0;
    long most = 0;
    for (int presses = 0; presses <= deepest; ++presses) {
        long calls = calls_per_press(presses);
        if (calls > most) most = calls, busiest = presses;
    }
    return busiest;
}

void key_press_at(benchmark::State& state, int presses) {
    state.counters["f2"] = presses;
    state.counters["pixelcalls"] = double(calls_per_press(presses));
    zoom_to(presses);
    int16_t key = key_left;
    for (auto _ : state) {
        press(key);
        key = key == key_left ? key_right : key_left;
    }
}

}  // namespace

int main(int argc, char** argv) {
    set_displays(displays);
    opengraphics();
    const int busiest = busiest_zoom();
    benchmark::RegisterBenchmark("keypress/initial", key_press_at, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("keypress/busiest", key_press_at, busiest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("keypress/deepest", key_press_at, deepest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closegraph();
}
