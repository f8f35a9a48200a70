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

// The animation's own screen, the commands it replays and the last frame.
struct replay {
    std::vector<pixel> pixels, last;
    const uint8_t* scans = nullptr;
    int count = 0;
};
replay replaying;

// Adds the animation's screen as a frame, unless a key left it as the last one was.
void add_frame() {
    std::vector<pixel>& last = replaying.last;
    if (made.frames && last == replaying.pixels) return;
    add_gif_frame(made, replaying.pixels.data(), frame_delay);
    last = replaying.pixels;
}

// The commands from the start, each frame as the viewer draws it.
void draw_animation() {
    start_over();
    draw(color);
    add_frame();
    for (int i = 0; i < replaying.count; ++i) {
        draw(0);
        key_command(replaying.scans[i]);
        draw(color);
        add_frame();
    }
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE double view_zoom() { return double(view.scale) / double(initial_view.scale); }
EMSCRIPTEN_KEEPALIVE double view_alpha() { return double(view.alpha); }
EMSCRIPTEN_KEEPALIVE double view_beta() { return double(view.beta); }
EMSCRIPTEN_KEEPALIVE int view_colour() { return color; }

// The GIF of the commands `scans` (scan codes, none of which faults, as the
// run that took them is still going) from the start, drawn on a screen of
// its own; the run's figure, view, colour and screen are put back after.
// Its bytes stay until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* animation(const uint8_t* scans, int count) {
    const framebuffer& shown = current_screen();
    const auto kept_figure = figure;
    const viewstate kept_view = view;
    const int16_t kept_colour = color;
    replaying.pixels.assign(size_t(shown.width) * size_t(shown.height), pixel{0});
    replaying.last.assign(replaying.pixels.size(), pixel{0});
    replaying.scans = scans;
    replaying.count = count;
    made = gif_animation{};
    start_gif(made, shown.width, shown.height);
    draw_elsewhere(replaying.pixels.data(), draw_animation);
    end_gif(made, last_delay);
    figure = kept_figure;
    view = kept_view;
    color = kept_colour;
    return made.bytes.data();
}
EMSCRIPTEN_KEEPALIVE int animation_size() { return int(made.bytes.size()); }
}

int main() {
    set_displays(displays);
    viewer();
}
