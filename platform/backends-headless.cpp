// The headless driver's only display is the in-memory one.
#include "platform/backend.h"
#include "platform/memory/memory.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}
