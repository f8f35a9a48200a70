// SPDX-License-Identifier: MIT
// The headless driver built for node by the web preset, where long double is
// IEEE quad and the C library is musl, against this build's: the same pixel
// calls in the same order, the same frames, error output and exit status, on
// the property tests' seeded key scripts and on storms up to the fault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "program.h"
#include "scripts.h"
#include "support.h"

namespace {

// A shard of the seeded scripts takes a node process per script, which
// starts in a tenth of a second or so.
constexpr uint32_t node_shard = 200;

const std::vector<std::string> node_headless = {"--no-experimental-fetch", NODEHEADLESS};

// What a run showed, with its trace kept only as a hash and counts: traces
// of zoomed figures run to hundreds of megabytes.
struct outcome {
    int status = -1;
    std::string err;
    uint64_t hash = 14695981039346656037u;  // FNV-1a of the trace
    uint64_t calls = 0;                     // its lines
    uint64_t frames = 0;                    // the figure drawn: first, and after each erase
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
    return out << "status " << o.status << ", error output \"" << o.err << "\", " << o.calls << " pixel calls in "
               << o.frames << " frames, trace hash " << std::hex << o.hash << std::dec;
}

// Reads a trace as it comes: hashes it, counts its lines, and counts a frame
// at every line in a colour other than 0 after one in colour 0 (or first).
struct trace_reader {
    outcome& o;
    int colour = 0, last = 0;
    void take(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            o.hash = (o.hash ^ uint8_t(c)) * 1099511628211u;
            if (c == ' ') {
                colour = 0;
            } else if (c >= '0' && c <= '9') {
                colour = colour * 10 + (c - '0');
            } else if (c == '\n') {
                if (colour != 0 && (o.calls == 0 || last == 0)) ++o.frames;
                last = colour;
                ++o.calls;
            }
        }
    }
};

outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& keys) {
    outcome result;
    trace_reader reader{result};
    finished ran =
        run_program(program, args, keys, {}, [&](const char* bytes, size_t count) { reader.take(bytes, count); });
    result.status = ran.status;
    result.err = std::move(ran.err);
    return result;
}

struct script {
    std::string name;
    std::string keys;
    std::vector<std::string> args;  // --size, and where the pictures go
    bool traced = true;             // else only the frames a user would see are compared
};

struct comparison {
    std::atomic<size_t> scripts{0}, frames{0}, calls{0};
    std::mutex lock;
    std::vector<std::string> differences;
};

// Runs one script through both drivers, each with a folder of its own for
// its pictures, and notes any difference.
void compare(const script& s, const std::filesystem::path& scratch, comparison& c) {
    std::filesystem::path native = scratch / (s.name + "-native"), node = scratch / (s.name + "-node");
    auto with_outputs = [&](std::vector<std::string> args, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        args.insert(args.end(), {"--frame", folder / "last.png"});
        if (s.traced) {
            args.insert(args.end(), {"--trace", "-"});
        } else {
            args.insert(args.end(), {"--frames", folder});
        }
        return args;
    };
    std::vector<std::string> node_args = node_headless;
    for (const std::string& arg : with_outputs(s.args, node)) node_args.push_back(arg);
    const outcome want = run(HEADLESS, with_outputs(s.args, native), s.keys);
    const outcome got = run(NODE, node_args, s.keys);
    std::ostringstream difference;
    if (got != want) difference << "native: " << want << "\nnode:   " << got << "\n";
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(native)) {
        const std::filesystem::path name = entry.path().filename();
        ++pictures;
        const std::vector<uint32_t> wanted = decode_png(read_file(entry.path())).rgb;
        if (wanted.empty() || decode_png(read_file(node / name)).rgb != wanted) difference << name << " differs\n";
    }
    if (std::distance(std::filesystem::directory_iterator(node), {}) != std::ptrdiff_t(pictures))
        difference << "node wrote a different number of pictures\n";
    std::filesystem::remove_all(native);
    std::filesystem::remove_all(node);
    ++c.scripts;
    c.frames += s.traced ? want.frames : pictures - 1;
    c.calls += want.calls;
    if (!difference.str().empty()) {
        std::lock_guard<std::mutex> held(c.lock);
        c.differences.push_back(s.name + ":\n" + difference.str());
    }
}

// Two workers: the seeded scripts come in shards that ctest runs side by
// side, each counted as two processors.
void compare_all(const std::vector<script>& scripts, comparison& c) {
    const std::filesystem::path scratch =
        std::filesystem::path(testing::TempDir()) / ("cutcube-node-" + std::to_string(getpid()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            for (size_t at; (at = next++) < scripts.size();) compare(scripts[at], scratch, c);
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::filesystem::remove_all(scratch);
    for (const std::string& difference : c.differences) ADD_FAILURE() << difference;
    std::printf("compared %zu scripts: %zu frames, %zu pixel calls\n", c.scripts.load(), c.frames.load(),
                c.calls.load());
}

class seeded : public testing::TestWithParam<uint32_t> {};

TEST_P(seeded, tracesEqualTheNativeOnTheSeededScripts) {
    const char* sizes[] = {"1x1", "2x3", "320x200", "640x480", "1024x768"};
    std::vector<script> scripts;
    for (uint32_t seed = GetParam(); seed < GetParam() + node_shard; ++seed) {
        const std::vector<uint8_t> codes = random_script(seed);
        scripts.push_back(
            {"seed" + std::to_string(seed), std::string(codes.begin(), codes.end()), {"--size", sizes[seed % 5]}});
    }
    comparison c;
    compare_all(scripts, c);
    EXPECT_EQ(c.scripts, node_shard);
}

INSTANTIATE_TEST_SUITE_P(node, seeded, testing::Range(0u, seeded_scripts, node_shard), seeds_from);

// The figure turned by these arrows, seen from alpha and beta after 131 F4
// and 148 F5, has a vertex whose k takes a different last bit from musl's
// sine and cosine than from glibc's; zoomed in 60 F2 far enough, that
// bit moves pixels.
std::string whereSineAndCosineShow() {
    std::string keys;
    for (int scan : {72, 72, 75, 75, 75, 75, 77, 80, 80, 77, 77, 75, 80, 72, 80, 75, 77}) keys += extended(scan);
    return keys + extended(62, 131) + extended(63, 148) + extended(60, 60) + "\033";
}

// Held long enough, F2, F4 and F5 end in the fault, and the storms of the
// property tests run into it too; with the view turned by the arrows first,
// the rotations' rounding comes into every frame.
TEST(node, stormsUpToTheFaultEqualTheNative) {
    std::vector<script> scripts = {
        {"F4", extended(62, 170) + "\033", {}},
        {"F5", extended(63, 170) + "\033", {}},
        {"turned-F4-F5", extended(75, 7) + extended(72, 3) + extended(62, 100) + extended(63, 100) + "\033", {}},
        {"sine-and-cosine", whereSineAndCosineShow(), {}},
        {"F2", extended(60, 176) + "\033", {"--size", "64x48"}, false},
    };
    for (uint32_t seed = 0; seed < 60; ++seed)
        scripts.push_back({"storm" + std::to_string(seed), storm_script(seed), {"--size", "64x48"}, false});
    comparison c;
    compare_all(scripts, c);
    for (const script& s : scripts) {
        if (s.name.starts_with("F")) {  // each of these faults
            finished run = run_program(NODE, {node_headless[0], node_headless[1], "--size", "64x48"}, s.keys);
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
        const std::string program =
            node ? std::string(NODE) + " " + node_headless[0] + " " + node_headless[1] : std::string(HEADLESS);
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
