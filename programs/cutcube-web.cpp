// SPDX-License-Identifier: MIT
// cutcube in a browser page: the viewer on the page's canvas and keys; the
// view as the page puts it in words, read from the viewer's own state; and
// the animation of the keys so far, which the page saves.
#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/for_programs.h"
#include "platform/picture/gif.h"
#include "platform/web/web.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&web_backend};

// As the headless driver's --gif makes it: a frame a key, in hundredths of a
// second, the last one held longer.
constexpr int frame_delay = 35;
constexpr int last_delay = 150;

gif_animation made;

// Adds the screen as a frame, unless a key left it as the last one was.
void add_frame(std::vector<pixel>& last) {
    if (made.frames && std::equal(last.begin(), last.end(), screen.pixels)) return;
    add_gif_frame(made, screen.pixels, frame_delay);
    std::copy_n(screen.pixels, last.size(), last.begin());
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE double view_zoom() { return double(view.scale) / double(initial_view.scale); }
EMSCRIPTEN_KEEPALIVE double view_alpha() { return double(view.alpha); }
EMSCRIPTEN_KEEPALIVE double view_beta() { return double(view.beta); }
EMSCRIPTEN_KEEPALIVE int view_color() { return color; }

// The GIF of the commands `scans` (scan codes, none of which faults, as the
// run that took them is still going) from the start, drawn on a screen of
// its own; the run's figure, view, colour and screen are put back after.
// Its bytes stay until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* animation(const uint8_t* scans, int count) {
    const framebuffer shown = screen;
    const auto kept_figure = figure;
    const viewstate kept_view = view;
    const int16_t kept_color = color;
    std::vector<pixel> pixels(size_t(shown.width) * size_t(shown.height)), last(pixels.size());
    screen.pixels = pixels.data();
    screen.trace = nullptr;
    made = gif_animation{};
    start_gif(made, shown.width, shown.height);
    start_over();
    draw(color);
    add_frame(last);
    for (int i = 0; i < count; ++i) {
        draw(0);
        key_command(scans[i]);
        draw(color);
        add_frame(last);
    }
    end_gif(made, last_delay);
    screen = shown;
    figure = kept_figure;
    view = kept_view;
    color = kept_color;
    return made.bytes.data();
}
EMSCRIPTEN_KEEPALIVE int animation_size() { return int(made.bytes.size()); }
}

int main() {
    set_displays(displays);
    viewer();
}
