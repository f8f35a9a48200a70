// SPDX-License-Identifier: MIT
// The cross check: a cross build's headless driver, run under its emulator,
// against this build's on the property tests' seeded scripts and the storms
// up to the fault (compare.h). Prints one line, NAME: scripts compared,
// identical, different; then each difference. Exits 1 on any.
//   crosscheck NAME SEEDS STORMS JOBS COMMAND...
// COMMAND runs the other driver: the cross build's tests/cutcube-headless
// names its emulator.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compare.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: crosscheck NAME SEEDS STORMS JOBS COMMAND...\n");
        return 2;
    }
    std::vector<script> scripts = seeded_scripts(0, uint32_t(std::stoul(argv[2])));
    for (script& s : storm_scripts(uint32_t(std::stoul(argv[3])))) scripts.push_back(std::move(s));
    comparison c;
    compare_all(scripts, {HEADLESS}, command_line(argv + 5, argv + argc), std::filesystem::temp_directory_path(),
                std::stoi(argv[4]), c);
    std::printf("%s: %zu scripts compared, %zu identical, %zu different\n", argv[1], c.scripts.load(),
                c.scripts.load() - c.differences.size(), c.differences.size());
    for (const std::string& difference : c.differences) std::printf("%s", difference.c_str());
    return c.differences.empty() ? 0 : 1;
}
