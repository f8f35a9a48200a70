// SPDX-License-Identifier: MIT
// The headless driver built for node by the web preset, where long double is
// IEEE quad and the C library is musl, against this build's (compare.h).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "compare.h"

namespace {

const command_line native = {HEADLESS};
const command_line node_headless = {NODE, "--no-experimental-fetch", NODEHEADLESS};

// Two workers: the seeded scripts come in shards that ctest runs side by
// side, each counted as two processors.
void compare_all(const std::vector<script>& scripts, comparison& c) {
    compare_all(scripts, native, node_headless, testing::TempDir(), 2, c);
    for (const std::string& difference : c.differences) ADD_FAILURE() << difference;
    std::printf("compared %zu scripts: %zu frames, %zu pixel calls\n", c.scripts.load(), c.frames.load(),
                c.calls.load());
}

// A shard of the seeded scripts takes a node process per script, which
// starts in a tenth of a second or so.
constexpr uint32_t node_shard = 200;

class seeded : public testing::TestWithParam<uint32_t> {};

TEST_P(seeded, tracesEqualTheNativeOnTheSeededScripts) {
    comparison c;
    compare_all(seeded_scripts(GetParam(), node_shard), c);
    EXPECT_EQ(c.scripts, node_shard);
}

INSTANTIATE_TEST_SUITE_P(node, seeded, testing::Range(0u, seeded_script_count, node_shard), seeds_from);

TEST(node, stormsUpToTheFaultEqualTheNative) {
    const std::vector<script> scripts = storm_scripts(60);
    comparison c;
    compare_all(scripts, c);
    for (const script& s : scripts) {
        if (s.name.starts_with("F")) {  // each of these faults
            const outcome run = ::run(node_headless, {"--size", "64x48"}, s.keys);
            EXPECT_EQ(run.status, 1) << s.name;
            EXPECT_EQ(run.err, "Floating point error: Domain.\n") << s.name;
        }
    }
}

// The files it makes and replaces take the modes the native build gives
// them: 0666 less the umask for a new file, the old file's for one replaced.
TEST(node, filesTakeTheModesTheNativeGives) {
    std::map<std::string, std::string> modes[2];
    for (int node = 0; node < 2; ++node) {
        char name[] = "/tmp/cutcube-modes-XXXXXX";
        const std::filesystem::path folder = mkdtemp(name);
        std::string program;
        for (const std::string& word : node ? node_headless : native) program += (program.empty() ? "" : " ") + word;
        finished run =
            run_program("/bin/sh",
                        {"-c",
                         "cd \"$0\" && touch old && chmod 604 old; for mask in 022 077 "
                         "027; do (umask $mask; " +
                             program + " --frame new$mask.png --frames frames$mask </dev/null) || exit; done; " +
                             program + " --frame old </dev/null && stat -c '%n %a' * frames*/*",
                         folder.string()},
                        "");
        EXPECT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        for (std::string file, mode; lines >> file >> mode;) modes[node][file] = mode;
        std::filesystem::remove_all(folder);
    }
    EXPECT_EQ(modes[0]["new022.png"], "644");
    EXPECT_EQ(modes[0]["old"], "604");
    EXPECT_EQ(modes[1], modes[0]);
}

}  // namespace

namespace {

// The same encoder in both builds: the same animation, byte for byte, over
// storms of every key up to the fault.
TEST(node, animationsAreTheNativeOnes) {
    for (const script& s : storm_scripts(4)) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--gif", "-"},
              std::vector<std::string>{"--gif", "-", "--crop", "--delay", "90"}}) {
            std::vector<std::string> node_options = {node_headless.begin() + 1, node_headless.end()};
            node_options.insert(node_options.end(), options.begin(), options.end());
            const finished want = run_program(HEADLESS, options, s.keys), got = run_program(NODE, node_options, s.keys);
            EXPECT_EQ(got.status, want.status) << s.name;
            EXPECT_GT(want.out.size(), 0u) << s.name;
            EXPECT_TRUE(got.out == want.out) << s.name << ": " << got.out.size() << " bytes, not " << want.out.size();
        }
    }
}

}  // namespace
