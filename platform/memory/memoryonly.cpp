// SPDX-License-Identifier: MIT
// The in-memory display as the only one: linked into the unit tests and the
// benchmarks that draw without a screen, it hands itself down before main.
#include "platform/for_programs.h"
#include "platform/memory/memory.h"

namespace {

const backend* const memoryonly[] = {&memorybackend};
[[maybe_unused]] const bool handeddown = (set_displays(memoryonly), true);

}  // namespace
