// The viewer's displays, in the order they are tried.
#include "platform/backend.h"
#include "platform/window/window.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&windowbackend};
    return list;
}
