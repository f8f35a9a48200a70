// SPDX-License-Identifier: MIT
// The web backend, on Emscripten: what it does and does not do is listed in
// web.h.
#include "platform/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/for_displays.h"
#include "platform/palette.h"

namespace {

// All zero at the start, with no code run: the canvas starts black, which is
// what a screen of colour 0 shows, and filling a megabyte and a half before
// the first frame would cost the page a good part of its start.
struct webstate {
    pixel shown[screenwidth * screenheight];          // the screen as the canvas shows it
    uint8_t picture[screenwidth * screenheight * 4];  // the canvas's pixels, RGBA, for putImageData
};
webstate state;

// clang-format off
EM_JS(void, openpage, (), { Module.page.open(); });
EM_JS(void, showpicture, (const uint8_t* rgba, int x0, int y0, int x1, int y1), {
    Module.page.show(rgba, x0, y0, x1, y1);
});
EM_JS(int, queuedkey, (), { return Module.page.nextcode(); });
EM_ASYNC_JS(void, keyarrives, (), { await Module.page.keyarrives(); });
EM_JS(void, closepage, (), { Module.page.close(); });
// clang-format on

void presentweb() {
    const area part = changedarea(state.shown);
    if (part.empty()) return;
    for (int y = part.y0; y < part.y1; ++y) {
        const pixel* source = screen.pixels + size_t(y) * screenwidth;
        uint8_t* out = state.picture + (size_t(y) * screenwidth + size_t(part.x0)) * 4;
        for (int x = part.x0; x < part.x1; ++x, out += 4) {
            const rgb& colour = palette[int(source[x]) & 15];
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = 255;
        }
    }
    // The changed rows, whole: outside `part` they were already alike.
    std::memcpy(state.shown + size_t(part.y0) * screenwidth, screen.pixels + size_t(part.y0) * screenwidth,
                size_t(part.y1 - part.y0) * screenwidth);
    showpicture(state.picture, part.x0, part.y0, part.x1, part.y1);
}

bool openweb(int* width, int* height) {
    openpage();
    *width = screenwidth;
    *height = screenheight;
    return true;
}

// Takes every code the page has queued; waits for one when there is none.
void waitweb() {
    for (;;) {
        for (int code; (code = queuedkey()) >= 0;) pushkey(uint8_t(code));
        if (!nokeys()) return;
        keyarrives();
    }
}

// The page clears the canvas: what it shows is black again.
void closeweb() {
    std::fill(std::begin(state.shown), std::end(state.shown), pixel{0});
    closepage();
}

}  // namespace

const backend webbackend{.open = openweb, .present = presentweb, .waitkey = waitweb, .close = closeweb};
