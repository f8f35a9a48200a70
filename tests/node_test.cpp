// SPDX-License-Identifier: MIT
// The headless driver built for node by the web preset, where long double is
// IEEE quad and the C library is musl, against this build's (compare.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <set>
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

// A folder's entries' names in order, with a space between.
std::string entries(const scratch& folder) {
    std::string list;
    for (const std::string& name : folder.names()) list += (list.empty() ? "" : " ") + name;
    return list;
}

// Readers and devices that fail or stall an output: node ends as the native
// driver does, with the other outputs finished and no temporary file left.
// Each row runs under bash in a fresh folder, the driver as "$@", with the
// keys in the file k: ten turns, so that the trace outgrows a pipe.
TEST(node, readersAndDevicesEndTheRunAsTheNativeDriverDoes) {
    const struct {
        std::string commands;
        int status;
        std::string err;
        std::string left;  // the folder's entries afterwards
    } cases[] = {
        {"\"$@\" --trace - --frame f.png <k | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}", 141, "", "f.png k"},
        {"\"$@\" --trace /dev/full --frame f.png <k", 2,
         "cutcube-headless: cannot write '/dev/full': No space left on device\n", "f.png k"},
        {"mkfifo p; \"$@\" --trace p --frame f.png <k", 2,
         "cutcube-headless: cannot write 'p': no process reads the pipe\n", "k p"},
        {"\"$@\" --size 8192x8192 --frame f.png <k", 0, "", "f.png k"},
        {"\"$@\" --size 8193x8192 --frame f.png <k", 2,
         "cutcube-headless: bad size '8193x8192' (WxH, each 1 to 8192); usage: cutcube-headless [--size WxH] "
         "[--trace FILE] [--frame FILE] [--frames DIR] [--gif FILE [--delay MS] [--crop]] [--no-display]\n",
         "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        std::string pictures[2];
        for (int node = 0; node < 2; ++node) {
            scratch dir;
            std::ofstream(dir.path / "k") << extended(75, 10);
            std::vector<std::string> args = {"-c", "cd \"$0\" && " + c.commands, dir.path.string()};
            for (const std::string& word : node ? node_headless : native) args.push_back(word);
            finished run = run_program("/bin/bash", args, "");
            EXPECT_EQ(run.status, c.status) << (node ? "node" : "native");
            EXPECT_EQ(run.err, c.err) << (node ? "node" : "native");
            EXPECT_EQ(entries(dir), c.left) << (node ? "node" : "native");
            pictures[node] = read_file(dir.path / "f.png");
        }
        const image native_picture = decode_png(pictures[0]);
        EXPECT_EQ(decode_png(pictures[1]), native_picture);
        if (c.left.starts_with("f.png")) {
            EXPECT_EQ(native_picture.width, c.commands.find("8192x") == std::string::npos ? 640 : 8192);
        }
    }
}

// The node driver at work in `where`, its keys from a pipe the test holds
// and its standard output into another that the test reads or not.
struct node_running {
    pid_t pid = -1;
    int keys = -1, out = -1, err = -1;
    node_running(const std::filesystem::path& where, const std::vector<std::string>& args) {
        int in[2], output[2], errors[2];
        if (pipe(in) || pipe(output) || pipe(errors)) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(output[1], 1);
            dup2(errors[1], 2);
            for (int fd : {in[0], in[1], output[0], output[1], errors[0], errors[1]}) close(fd);
            if (chdir(where.c_str()) != 0) _exit(99);
            std::vector<std::string> rest(node_headless.begin() + 1, node_headless.end());
            rest.insert(rest.end(), args.begin(), args.end());
            become_program(node_headless[0], rest);
        }
        for (int fd : {in[0], output[1], errors[1]}) close(fd);
        keys = in[1];
        out = output[0];
        err = errors[0];
    }
    ~node_running() {
        if (pid > 0) finish(pid, std::chrono::seconds(0));
        for (int fd : {keys, out, err})
            if (fd >= 0) close(fd);
    }
    int end(int sig) {
        kill(pid, sig);
        return finish(std::exchange(pid, -1), std::chrono::seconds(20));
    }
};

// SIGINT and SIGTERM while the driver waits for a key end it as they end the
// native driver: 128 + N, the trace and the pictures finished, no
// temporary file left.
TEST(node, anEndingSignalWhileWaitingForAKeyFinishesEveryOutput) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        scratch dir;
        node_running driver(dir.path, {"--trace", "t", "--frame", "f.png", "--frames", "fr"});
        ASSERT_GT(driver.pid, 0);
        ASSERT_EQ(write(driver.keys, "\0K", 2), 2);
        ASSERT_TRUE(sleeps_with_queued(driver.pid, driver.keys, 0));
        for (int tries = 0; !std::filesystem::exists(dir.path / "fr/frame-00002.png") && tries < 10000; ++tries)
            usleep(1000);  // the frame of the key, written before the wait for the next
        ASSERT_TRUE(sleeps_with_queued(driver.pid, driver.keys, 0));
        EXPECT_EQ(driver.end(sig), 128 + sig);
        EXPECT_EQ(entries(dir), "f.png fr t");
        EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.path / "fr"), {}, [](auto&) { return true; }),
                  2);
        EXPECT_EQ(read_file(dir.path / "t"), run_program(HEADLESS, {"--trace", "-"}, extended(75)).out);
        EXPECT_EQ(decode_png(read_file(dir.path / "f.png")), decode_png(headless_frame(HEADLESS, extended(75))));
    }
}

// A reader that never reads: the driver sleeps in node's wait, using no
// processor time, and a signal still ends the run, reported as cut short.
TEST(node, aStalledReaderCostsNoProcessorTimeAndASignalStillEndsTheRun) {
    scratch dir;
    node_running driver(dir.path, {"--trace", "-", "--frame", "f.png"});
    ASSERT_GT(driver.pid, 0);
    const std::string keys = extended(75, 200);
    ASSERT_EQ(write(driver.keys, keys.data(), keys.size()), ssize_t(keys.size()));
    // Full but for a page, which a write that blocks may leave part empty.
    bool full = false;
    for (int tries = 0, queued = 0; !full && tries < 10000; ++tries, usleep(1000))
        full = ioctl(driver.out, FIONREAD, &queued) == 0 && queued > fcntl(driver.out, F_GETPIPE_SZ) - 4096 &&
               process_fields(driver.pid).substr(0, 1) == "S";
    ASSERT_TRUE(full);
    // Asleep nearly all the time: on a busy machine a wake-up of node's own
    // (its collector, say) may find it waiting for a processor now and then.
    const double before = cpu_seconds(driver.pid);
    int asleep = 0;
    for (int i = 0; i < 100; ++i) {
        asleep += process_fields(driver.pid).substr(0, 1) == "S";
        usleep(2000);
    }
    EXPECT_GE(asleep, 90);
    EXPECT_LT(cpu_seconds(driver.pid) - before, 0.02) << "it spins";
    EXPECT_EQ(driver.end(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(drain(std::exchange(driver.err, -1)),
              "cutcube-headless: cannot write standard output: cut short by a signal\n");
    EXPECT_EQ(entries(dir), "f.png");
    EXPECT_EQ(read_file(dir.path / "f.png").substr(1, 3), "PNG");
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
