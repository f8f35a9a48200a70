// SPDX-License-Identifier: MIT
// cutcube: a cut cube in parallel projection, worked from the keyboard.
// Arguments are ignored, but for the conventional --help and --version, and
// --record FILE, the log of the keys.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "headless/outputs.h"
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
    "usage: cutcube [--record FILE] [--help | --version]\n"
    "\n"
    "Shows a cube with one corner cut away as a wireframe, worked from the keyboard:\n"
    "  Left, Right  turn it about its z axis     F2, F3  zoom in, zoom out\n"
    "  Up, Down     turn it about its y axis     F4, F5  enlarge a view angle\n"
    "  F1           step the colour              Esc     end\n"
    "\n"
#if defined(CUTCUBE_WAYLAND) || defined(CUTCUBE_WINDOW)
    "It opens a window on the desktop WAYLAND_DISPLAY or DISPLAY names, Wayland\n"
    "first (SDL_VIDEODRIVER=x11 chooses X11); there Alt+Enter switches to the\n"
    "full screen and back, Print Screen or Ctrl+S saves a picture of the screen\n"
    "in the pictures folder, and a gamepad works the keys: D-pad or left stick\n"
    "the arrows, right and left shoulder F2 and F3, A F1, X F4, Y F5, Back Esc,\n"
    "Start Alt+Enter.\n"
#endif
#ifdef CUTCUBE_TERMINAL
    "Otherwise it draws in the terminal, when standard input and output are both\n"
    "that terminal; there Ctrl+S saves a picture of the screen in the pictures\n"
    "folder (XDG_PICTURES_DIR, else ~/Pictures, else the current one).\n"
#endif
    "With no display it ends at once with status 1 and prints nothing: run it on\n"
    "a desktop, in a terminal, or over ssh with -X for a window or -t for the\n"
    "terminal. Any other argument is ignored.\n"
    "\n"
    "  --record FILE  every key code the viewer takes, written to FILE as it is\n"
    "                 taken: `cutcube-headless --frames DIR < FILE` draws the\n"
    "                 session again. A FILE of - is standard output (not a terminal).\n"
    "\n"
    "man cutcube tells the whole story.\n";

output record;  // of --record; no name when not asked for

void log_key(uint8_t code) {
    std::fputc(code, record.file);
    std::fflush(record.file);  // so that the file holds every key, whatever ends the run
}

[[noreturn]] void bad_record(const std::string& why) {
    std::fprintf(stderr, "cutcube: %s\n", why.c_str());
    std::exit(2);
}

// The log is in place before the display opens, so that a signal or a fault,
// which end the run wherever it is, leave no temporary file behind.
void open_record() {
    if (record.name == "-" && isatty(STDOUT_FILENO))  // the codes are bytes, not text for a terminal
        bad_record("--record - would write the keys into the terminal; name a file");
    if (!open_output(record))
        bad_record("cannot write " + quoted(record.name) + ": " + why_not_written(errno, record.name));
    if (!record.temporary.empty() && std::rename(record.temporary.c_str(), record.target.c_str()) != 0) {
        const int error = errno;
        close_output(record, false);
        bad_record("cannot write " + quoted(record.name) + ": " + std::strerror(error));
    }
    record.temporary.clear();
    set_key_log(log_key);
}

// A write that failed on the way is told once the display is back.
int close_record() {
    if (!record.file || close_output(record, true)) return 0;
    std::fprintf(stderr, "cutcube: cannot write %s: %s\n", quoted(record.name).c_str(),
                 why_not_written(errno, record.name).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") print_and_exit("cutcube", help, 2);
        if (argument == "--version") print_and_exit("cutcube", "cutcube " CUTCUBE_VERSION "\n", 2);
        if (argument == "--record" && (i + 1 >= argc || !*argv[i + 1]))
            bad_record("--record needs a file name; usage: cutcube [--record FILE] [--help | --version]");
        if (argument == "--record") record.name = argv[++i];
    }
    // Without the descriptors to catch signals with, a signal would end it
    // with the display still taken: it does not start.
    if (!prepare_signals()) {
        std::fprintf(stderr, "cutcube: cannot catch signals: %s\n", std::strerror(errno));
        return 2;
    }
    if (!record.name.empty()) open_record();
    set_displays(displays);
    viewer();
    return close_record();
}
