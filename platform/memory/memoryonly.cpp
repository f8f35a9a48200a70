// SPDX-License-Identifier: MIT
// The in-memory display as the only one: linked into the unit tests and the
// benchmarks that draw without a screen.
#include "platform/backend.h"
#include "platform/memory/memory.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}
