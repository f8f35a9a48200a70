// The viewer's displays, in the order they are tried.
#include "platform/backend.h"
#include "platform/terminal/terminal.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&terminalbackend};
    return list;
}
