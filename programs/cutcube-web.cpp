// SPDX-License-Identifier: MIT
// cutcube in a browser page: the viewer on the page's canvas and keys, and
// the view as the page puts it in words, read from the viewer's own state.
#include <emscripten.h>

#include "platform/for_programs.h"
#include "platform/web/web.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&web_backend};

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE double view_zoom() { return double(view.scale) / double(initial_view.scale); }
EMSCRIPTEN_KEEPALIVE double view_alpha() { return double(view.alpha); }
EMSCRIPTEN_KEEPALIVE double view_beta() { return double(view.beta); }
EMSCRIPTEN_KEEPALIVE int view_color() { return color; }
}

int main() {
    set_displays(displays);
    viewer();
}
