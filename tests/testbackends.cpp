// Unit tests draw on the in-memory display with scripted keys.
#include "platform/backend.h"
#include "platform/memory/memory.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}
