// The in-memory display alone: for the headless driver, the unit tests and
// the benchmarks that draw without a screen.
#include "platform/backend.h"
#include "platform/memory/memory.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}
