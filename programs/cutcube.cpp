// cutcube: a cut cube in parallel projection, worked from the keyboard.
// Arguments are ignored.
#include "platform/backend.h"
#include "platform/terminal/terminal.h"
#include "platform/window/window.h"
#include "viewer/viewer.h"

// The displays the build chose (CUTCUBE_WINDOW, CUTCUBE_TERMINAL), in the
// order they are tried: a window when a desktop can be reached, else the
// terminal.
std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {
#ifdef CUTCUBE_WINDOW
        &windowbackend,
#endif
#ifdef CUTCUBE_TERMINAL
        &terminalbackend,
#endif
    };
    return list;
}

int main() { viewer(); }
