// SPDX-License-Identifier: MIT
// The in-memory display as the only one: linked into the unit tests and the
// benchmarks that draw without a screen, it hands itself down before main.
#include "platform/for_programs.h"
#include "platform/memory/memory.h"

namespace {

const backend* const memory_only[] = {&memory_backend};
[[maybe_unused]] const bool handed_down = (set_displays(memory_only), true);

}  // namespace
