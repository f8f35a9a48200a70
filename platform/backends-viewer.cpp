// The viewer's displays, in the order they are tried: a window when a
// desktop can be reached, else the terminal.
#include "platform/backend.h"
#include "platform/terminal/terminal.h"
#include "platform/window/window.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&windowbackend, &terminalbackend};
    return list;
}
