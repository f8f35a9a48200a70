// SPDX-License-Identifier: MIT
// The headless driver built for node by the web preset, where long double is
// IEEE quad and the C library is musl, against this build's (compare.h).
#include <gtest/gtest.h>

#include "compare.h"

namespace {

const command_line native = {HEADLESS};
const command_line node_headless = {NODE, "--no-experimental-fetch", NODEHEADLESS};

void compare_all(const std::vector<script>& scripts, comparison& c) {
    compare_all(scripts, native, node_headless, testing::TempDir(), 4, c);
    for (const std::string& difference : c.differences) ADD_FAILURE() << difference;
    std::printf("compared %zu scripts: %zu frames, %zu pixel calls\n", c.scripts.load(), c.frames.load(),
                c.calls.load());
}

TEST(node, tracesEqualTheNativeOnTheSeededScripts) {
    comparison c;
    compare_all(seeded_scripts(2000), c);
    EXPECT_EQ(c.scripts, 2000u);
}

TEST(node, stormsUpToTheFaultEqualTheNative) {
    const std::vector<script> scripts = storm_scripts(60);
    comparison c;
    compare_all(scripts, c);
    for (const script& s : scripts) {
        if (s.name.starts_with("F")) {  // each of these faults
            finished run =
                run_program(node_headless[0], {node_headless[1], node_headless[2], "--size", "64x48"}, s.keys);
            EXPECT_EQ(run.status, 1) << s.name;
            EXPECT_EQ(run.err, "Floating point error: Domain.\n") << s.name;
        }
    }
}

}  // namespace
