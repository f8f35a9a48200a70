// SPDX-License-Identifier: MIT
// cutcube in a browser page: the viewer on the page's canvas and keys.
#include "platform/for_programs.h"
#include "platform/web/web.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&web_backend};

}  // namespace

int main() {
    set_displays(displays);
    viewer();
}
