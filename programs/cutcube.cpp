// SPDX-License-Identifier: MIT
// cutcube: a cut cube in parallel projection, worked from the keyboard.
// Arguments are ignored, but for the conventional --help and --version.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/for_programs.h"
#include "platform/terminal/terminal.h"
#include "platform/wayland/wayland.h"
#include "platform/window/window.h"
#include "viewer/viewer.h"

namespace {

// The displays the build chose (CUTCUBE_WAYLAND, CUTCUBE_WINDOW,
// CUTCUBE_TERMINAL), in the order they are tried: a window when the
// environment names a desktop that can be reached, Wayland first, else the
// terminal.
const backend* const displays[] = {
#ifdef CUTCUBE_WAYLAND
    &wayland_backend,
#endif
#ifdef CUTCUBE_WINDOW
    &window_backend,
#endif
#ifdef CUTCUBE_TERMINAL
    &terminal_backend,
#endif
};

constexpr const char* help =
    "usage: cutcube [--help | --version]\n"
    "\n"
    "Shows a cube with one corner cut away as a wireframe, worked from the keyboard:\n"
    "  Left, Right  turn it about its z axis     F2, F3  zoom in, zoom out\n"
    "  Up, Down     turn it about its y axis     F4, F5  enlarge a view angle\n"
    "  F1           step the colour              Esc     end\n"
    "\n"
#if defined(CUTCUBE_WAYLAND) || defined(CUTCUBE_WINDOW)
    "It opens a window on the desktop WAYLAND_DISPLAY or DISPLAY names, Wayland\n"
    "first (SDL_VIDEODRIVER=x11 chooses X11); there Alt+Enter switches to the\n"
    "full screen and back.\n"
#endif
#ifdef CUTCUBE_TERMINAL
    "Otherwise it draws in the terminal, when standard input and output are both\n"
    "that terminal.\n"
#endif
    "With no display it ends at once with status 1 and prints nothing: run it on\n"
    "a desktop, in a terminal, or over ssh with -X for a window or -t for the\n"
    "terminal. Any other argument is ignored.\n"
    "\n"
    "man cutcube tells the whole story.\n";

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") print_and_exit("cutcube", help, 2);
        if (argument == "--version") print_and_exit("cutcube", "cutcube " CUTCUBE_VERSION "\n", 2);
    }
    // Without the descriptors to catch signals with, a signal would end it
    // with the display still taken: it does not start.
    if (!prepare_signals()) {
        std::fprintf(stderr, "cutcube: cannot catch signals: %s\n", std::strerror(errno));
        return 2;
    }
    set_displays(displays);
    viewer();
}
