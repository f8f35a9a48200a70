// SPDX-License-Identifier: MIT
// The web backend, on Emscripten: what it does and does not do is listed in
// web.h.
#include "platform/web/web.h"

#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/for_displays.h"
#include "platform/palette.h"

namespace {

// All zero at the start, with no code run: the canvas starts black, which is
// what a screen of colour 0 shows, and filling a megabyte and a half before
// the first frame would cost the page a good part of its start.
struct web_state {
    pixel shown[screen_width * screen_height];          // the screen as the canvas shows it
    uint8_t picture[screen_width * screen_height * 4];  // the canvas's pixels, RGBA, for putImageData
    area pending;  // drawn into since the canvas was last drawn; zero, as nothing_drawn is set at open
};
web_state state;

// clang-format off
EM_JS(int, open_page, (), { return Module.page.open(); });
EM_JS(int, show_picture, (const uint8_t* rgba, int x0, int y0, int x1, int y1), {
    return Module.page.show(rgba, x0, y0, x1, y1);
});
EM_JS(int, queued_key, (), { return Module.page.next_code(); });
EM_ASYNC_JS(void, frame_shown, (), { await Module.page.frame_shown(); });
EM_ASYNC_JS(void, key_arrives, (), { await Module.page.key_arrives(); });
EM_JS(void, close_page, (), { Module.page.close(); });
// clang-format on

// Takes every code the page has queued.
void take_queued() {
    for (int code; (code = queued_key()) >= 0;) push_key(uint8_t(code));
}

// Puts `part` of `pixels`, a picture of the screen's size, on the canvas.
void show_part(const pixel* pixels, area part) {
    for (int y = part.y0; y < part.y1; ++y) {
        const pixel* source = pixels + size_t(y) * screen_width;
        uint8_t* out = state.picture + (size_t(y) * screen_width + size_t(part.x0)) * 4;
        for (int x = part.x0; x < part.x1; ++x, out += 4) {
            const rgb& colour = palette[int(source[x]) & 15];
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = 255;
        }
    }
    if (!show_picture(state.picture, part.x0, part.y0, part.x1, part.y1)) end_program(1);  // the page said why
}

void present_web(const framebuffer& screen, area drawn) {
    state.pending = join(state.pending, drawn);
    // Keys already queued, as a link replays them, would redraw the screen
    // before the browser could show this one: the last of them presents.
    take_queued();
    if (!no_keys()) return;
    drawn = std::exchange(state.pending, nothing_drawn);
    const area part = changed_within(screen, drawn, state.shown);
    if (part.empty()) {
        if (!erased_since_present()) return;
        // The figure erased and drawn again as it was: the erased screen for
        // one animation frame of its own, then the figure.
        static const pixel blank[screen_width * screen_height] = {};
        show_part(blank, drawn);
        frame_shown();
        show_part(screen.pixels, drawn);
        return;
    }
    copy_rows(screen, part, state.shown);
    show_part(screen.pixels, part);
}

bool open_web(int* width, int* height) {
    if (!open_page()) return false;  // no canvas to draw on: the page says so
    state.pending = nothing_drawn;
    *width = screen_width;
    *height = screen_height;
    return true;
}

// Takes every code the page has queued; waits for one when there is none.
void wait_web() {
    for (;;) {
        take_queued();
        if (!no_keys()) return;
        key_arrives();
    }
}

// The page clears the canvas: what it shows is black again.
void close_web() {
    std::fill(std::begin(state.shown), std::end(state.shown), pixel{0});
    close_page();
}

}  // namespace

const backend web_backend{.open = open_web, .present = present_web, .wait_key = wait_web, .close = close_web};
