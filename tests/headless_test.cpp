// SPDX-License-Identifier: MIT
// The headless driver's contract, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>
#include <utility>

#include "support.h"
#include "trace.h"

namespace {

// The screen a trace leaves behind on a 640x480 display: lit pixels by position.
std::map<std::pair<int, int>, int> screen_of(const std::vector<plotted>& calls) {
    std::map<std::pair<int, int>, int> lit;
    for (const plotted& c : calls) {
        if (c.x < 0 || c.y < 0 || c.x >= 640 || c.y >= 480) continue;
        if (c.colour)
            lit[{c.x, c.y}] = c.colour;
        else
            lit.erase({c.x, c.y});
    }
    return lit;
}

finished headless(const std::string& keys, std::vector<std::string> args = {"--trace", "-"}) {
    return run_program(HEADLESS, args, keys);
}

TEST(headless, escAloneTracesTheFirstFrameAndLeavesItOnScreen) {
    finished run = headless("\033");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<plotted> calls = parse_trace(run.out);
    ASSERT_EQ(calls.size(), first_frame_calls);
    EXPECT_EQ(run.out.substr(0, 10), "225 316 4\n");
    EXPECT_EQ(screen_of(calls).size(), first_frame_pixels);
}

// The first frame against a picture made once and looked at by a person.
TEST(headless, firstFrameIsTheGoldenPicture) {
    const std::filesystem::path golden = std::filesystem::path(GOLDEN) / "firstframe.png";
    const std::string frame = headless_frame(HEADLESS, "");
    if (regenerating()) write_golden(golden, frame);
    const image got = decode_png(frame), want = decode_png(read_file(golden));
    ASSERT_NE(want.width, 0) << "no golden picture " << golden;
    const std::string difference = picture_difference(got, want);
    if (!difference.empty())
        ADD_FAILURE() << "the first frame against " << golden << ": " << difference << "; it is in "
                      << write_actual(ACTUAL, golden, frame);
}

TEST(headless, endOfInputReadsAsEsc) { EXPECT_EQ(parse_trace(headless("").out).size(), first_frame_calls); }

TEST(headless, letterKeyRedrawsTheSameFigure) {
    std::vector<plotted> calls = parse_trace(headless("a").out);
    ASSERT_EQ(calls.size(), 2 * first_frame_calls);
    for (size_t i = 0; i < first_frame_calls; ++i) {
        EXPECT_EQ(calls[i].x, calls[i + first_frame_calls].x);
        EXPECT_EQ(calls[i].y, calls[i + first_frame_calls].y);
        EXPECT_EQ(calls[i + first_frame_calls].colour, 4);
    }
}

TEST(headless, unclaimedExtendedKeyErasesAndRedraws) {
    std::vector<plotted> calls = parse_trace(headless(extended(64) + "\033").out);
    ASSERT_EQ(calls.size(), 3 * first_frame_calls);
    for (size_t i = 0; i < first_frame_calls; ++i) {
        EXPECT_EQ(calls[first_frame_calls + i].colour, 0);
        EXPECT_EQ(calls[first_frame_calls + i].x, calls[i].x);
        EXPECT_EQ(calls[2 * first_frame_calls + i].colour, 4);
    }
    EXPECT_EQ(screen_of(calls), screen_of({calls.begin(), calls.begin() + long(first_frame_calls)}));
}

TEST(headless, extendedKey27EndsWithTheScreenEmpty) {
    finished run = headless(extended(27) + "more keys that are never read");
    EXPECT_EQ(run.status, 0);
    std::vector<plotted> calls = parse_trace(run.out);
    EXPECT_EQ(calls.size(), 2 * first_frame_calls);
    EXPECT_TRUE(screen_of(calls).empty());
}

TEST(headless, noDisplayExitsWith1AndPrintsNothing) {
    scratch dir;
    finished run = headless("\033", {"--no-display", "--trace", "-", "--frames", dir.path / "frames"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "frames"));
}

// A bad option gives the usage; a file that cannot be used says why, without
// it. An empty name is a bad option: an unset variable in a script.
TEST(headless, badOptionsAndUnusableFilesExitWith2AndOneLine) {
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--bogus"}, "usage:"},
        {{"--size"}, "usage:"},
        {{"--size", "0x480"}, "usage:"},
        {{"--size", "8193x1"}, "usage:"},
        {{"--size", "640"}, "usage:"},
        {{"--size", "64x48x2"}, "usage:"},
        {{"--size", "-5x5"}, "usage:"},
        {{"--trace"}, "usage:"},
        {{"--trace", ""}, "usage:"},
        {{"--frame", ""}, "usage:"},
        {{"--frames", ""}, "usage:"},
        {{"--frames"}, "usage:"},
        {{"--gif", ""}, "usage:"},
        {{"--crop"}, "usage:"},
        {{"--delay", "100"}, "usage:"},
        {{"--gif", "-", "--delay", "15"}, "usage:"},
        {{"--gif", "-", "--delay", "105"}, "usage:"},
        {{"--gif", "-", "--delay", "60010"}, "usage:"},
        {{"--gif", "/nonexistent/dir/a.gif"}, ": No such file or directory\n"},
        {{"--frame", "/nonexistent/dir/f.png"}, ": No such file or directory\n"},
        {{"--frames", "/nonexistent/dir/frames"}, ": No such file or directory\n"},
        {{"--frames", HEADLESS}, " is not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        finished run = headless("\033", c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("usage:") == std::string::npos, std::string(c.said) != "usage:") << run.err;
    }
}

// Width and height from the PNG's header chunk.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return png.size() < 24 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{word(16), word(20)};
}

TEST(headless, sizeSetsTheDisplay) {
    for (auto [size, width, height] : {std::tuple{"1x1", 1u, 1u}, {"8192x3", 8192u, 3u}, {"2x3", 2u, 3u}}) {
        finished run = headless("\033", {"--size", size, "--frame", "-"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(png_size(run.out), std::pair(width, height)) << size;
    }
}

TEST(headless, frameIsAPngOfTheScreen) {
    finished run = headless("\033", {"--frame", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(1, 3), "PNG");
    EXPECT_EQ(png_size(run.out), std::pair(640u, 480u));
}

std::string frame_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", number);
    return name;
}

TEST(headless, framesAreTheScreensAUserSeesOncePerChange) {
    scratch dir;
    std::filesystem::path frames = dir.path / "made";  // missing, so the driver makes it
    // F6 and the letter draw into the screen but leave it looking the same: no frame for them.
    finished run = headless(extended(key_left) + extended(64) + "a" + extended(key_f1) + "\033", {"--frames", frames});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> shown = {headless_frame(HEADLESS, ""), headless_frame(HEADLESS, extended(key_left)),
                                            headless_frame(HEADLESS, extended(key_left) + extended(key_f1))};
    size_t count = std::distance(std::filesystem::directory_iterator(frames), {});
    EXPECT_EQ(count, shown.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(read_file(frames / frame_name(int(i) + 1)), shown[i]) << i;
}

// The driver running, its keys written while it runs.
struct running {
    pid_t pid = -1;
    int keys = -1;
    explicit running(const std::vector<std::string>& args) {
        int in[2];
        if (pipe(in)) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            become_program(HEADLESS, args);
        }
        close(in[0]);
        keys = in[1];
    }
    void type(const std::string& codes) { EXPECT_EQ(write(keys, codes.data(), codes.size()), ssize_t(codes.size())); }
    // Waits until the driver has taken every code typed and sleeps: it has
    // drawn, and waits for the next key.
    void wait_for_next_key() { sleeps_with_queued(pid, keys, 0); }
    int end() {
        close(keys);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return exit_status(status);
    }
    ~running() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        end();
    }
};

// Waits, 5 s at most, for a file to hold exactly these bytes.
bool appears(const std::filesystem::path& path, const std::string& bytes) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_file(path) != bytes) {
        if (std::chrono::steady_clock::now() > until) return false;
        usleep(10000);
    }
    return true;
}

TEST(headless, eachFrameIsWrittenBeforeTheKeyAfterItIsRead) {
    scratch dir;
    running driver({"--frames", dir.path});
    ASSERT_TRUE(appears(dir.path / frame_name(1), headless_frame(HEADLESS, "")));
    EXPECT_FALSE(std::filesystem::exists(dir.path / frame_name(2)));
    driver.type(extended(key_left));
    EXPECT_TRUE(appears(dir.path / frame_name(2), headless_frame(HEADLESS, extended(key_left))));
    EXPECT_EQ(driver.end(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path / frame_name(3)));
}

// An ending signal while the driver waits for a key ends it with 128 + N,
// the --frame picture still written; one that it was started with ignored
// (nohup, a background job) stays ignored. (The driver is started with
// SIGPIPE at its default: aBrokenPipeOnStandardOutputEndsQuietly starts it
// ignored.)
TEST(headless, endSignalsEndWith128PlusTheSignalUnlessIgnoredAtStart) {
    for (int sig : ending_signals()) {
        for (bool ignored : {false, true}) {
            if (ignored && sig == SIGPIPE) continue;
#ifdef SANITIZED
            // The sanitizers handle these from the start, ignored or not.
            if (ignored && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE)) continue;
#endif
            SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored at start" : ""));
            scratch dir;
            std::filesystem::path picture = dir.path / "end.png";
            void (*before)(int) = signal(sig, ignored ? SIG_IGN : SIG_DFL);  // what the driver inherits
            running driver({"--frames", dir.path, "--frame", picture});
            signal(sig, before);
            ASSERT_TRUE(appears(dir.path / frame_name(1), headless_frame(HEADLESS, "")));
            kill(driver.pid, sig);
            if (ignored) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to act on it, wrongly
                driver.type("\033");
                EXPECT_EQ(driver.end(), 0);
            } else {
                EXPECT_EQ(finish(std::exchange(driver.pid, -1), std::chrono::seconds(5)), 128 + sig);
                close(driver.keys);
            }
            EXPECT_EQ(read_file(picture), headless_frame(HEADLESS, ""));
        }
    }
}

// As a pipeline's writer whose reader has gone: no message, the status of a
// death by SIGPIPE, and the other outputs finished.
TEST(headless, aBrokenPipeOnStandardOutputEndsQuietly) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored at start" : "SIGPIPE as it comes");
        scratch dir;
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        close(out[0]);  // no reader, ever
        pid_t child = fork();
        if (child == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[1], err[0], err[1]}) close(fd);
            become_program(ignored ? "/bin/sh" : HEADLESS,
                           ignored ? std::vector<std::string>{"-c", "trap '' PIPE; exec \"$0\" \"$@\"", HEADLESS,
                                                              "--trace", "-", "--frame", dir.path / "f.png"}
                                   : std::vector<std::string>{"--trace", "-", "--frame", dir.path / "f.png"});
        }
        close(out[1]);
        close(err[1]);
        std::string errors = drain(err[0]);
        EXPECT_EQ(finish(child, std::chrono::seconds(5)), ignored ? 2 : 128 + SIGPIPE);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(read_file(dir.path / "f.png"), headless_frame(HEADLESS, ""));
    }
}

TEST(headless, aFrameThatCannotBeWrittenEndsTheRunWith2) {
    scratch dir;
    std::filesystem::create_directory(dir.path / frame_name(2));  // in the way of the second frame
    finished run = headless(extended(key_left) + extended(key_left), {"--frames", dir.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(frame_name(2)), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(read_file(dir.path / frame_name(1)), headless_frame(HEADLESS, ""));
}

TEST(headless, aTraceOrPictureThatCannotBeWrittenIsReportedWith2) {
    for (const char* option : {"--trace", "--frame"}) {
        finished run = headless("\033", {option, "/dev/full"});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "cutcube-headless: cannot write '/dev/full': No space left on device\n") << option;
    }
    finished fault = headless(extended(key_f4, 200), {"--trace", "/dev/full"});  // the fault's status stands
    EXPECT_EQ(fault.status, 1);
    EXPECT_EQ(fault.err,
              "cutcube-headless: cannot write '/dev/full': No space left on device\nFloating point error: Domain.\n");
}

// cutcube-headless started by sh in `folder`, after these shell commands
// (limits, redirections), killed if it runs for 20 s.
finished headless_in(const std::filesystem::path& folder, const std::string& commands,
                     const std::vector<std::string>& args, const std::string& keys = "\033") {
    std::vector<std::string> all = {
        "-c", "cd \"$1\" || exit 99; shift; " + commands + " exec timeout -s KILL 20 \"$0\" \"$@\"", HEADLESS,
        folder.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all, keys);
}

// A folder of files a careless command line might name: a file, a symbolic
// link to it, a hard link to it, a link to a device, and a named pipe.
struct files : scratch {
    files() {
        std::ofstream(path / "old") << "old";
        std::filesystem::permissions(path / "old", std::filesystem::perms(0640));
        std::filesystem::create_symlink("old", path / "link");
        std::filesystem::create_hard_link(path / "old", path / "hard");
        std::filesystem::create_symlink("/dev/null", path / "devlink");
        mkfifo((path / "fifo").c_str(), 0644);
    }
    // Every entry with its type and its contents or link target.
    std::map<std::string, std::string> listing() {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::string name = entry.path().filename().string();
            if (entry.is_symlink())
                entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
            else if (entry.is_fifo())
                entries[name] = "fifo";
            else if (entry.is_directory())
                entries[name] = "folder";
            else
                entries[name] = read_file(entry.path());
        }
        return entries;
    }
};

const std::map<std::string, std::string> untouched = {
    {"devlink", "link to /dev/null"}, {"fifo", "fifo"}, {"hard", "old"}, {"link", "link to old"}, {"old", "old"}};

TEST(headless, aBadCommandLineOrNoDisplayTouchesNoFile) {
    const std::vector<std::vector<std::string>> cases = {
        {"--no-display", "--frame", "old"},
        {"--no-display", "--frame", "link"},
        {"--no-display", "--frame", "devlink"},
        {"--no-display", "--frame", "fifo"},  // opened, it would wait for a reader
        {"--no-display", "--trace", "hard", "--frames", "made"},
        {"--frame", "old", "--size", "0x0"},
        {"--trace", "link", "--bogus"},
        {"--frames", "made", "--size", "0x0"},
        {"--frame", "old", "--trace"},
        {"--trace", "old", "--help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        files dir;
        finished run = headless_in(dir.path, "", args);
        EXPECT_EQ(run.status, args[0] == "--no-display" ? 1 : args.back() == "--help" ? 0 : 2) << run.err;
        EXPECT_EQ(dir.listing(), untouched);
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    }
}

// Every pair of outputs, a file or the frames folder, whether the name
// exists or not.
TEST(headless, collidingOutputsAreRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* commands;
        std::vector<std::string> args;
    } cases[] = {
        {"", {"--trace", "-", "--frame", "-"}},
        {"", {"--trace", "new", "--frame", "new"}},
        {"", {"--trace", "new", "--frame", "./new"}},
        {"", {"--trace", "old", "--frame", "hard"}},
        {"", {"--trace", "link", "--frame", "old"}},
        {"exec >>old;", {"--trace", "-", "--frame", "old"}},  // standard output is old
        {"", {"--trace", "out", "--frames", "out"}},
        {"", {"--frame", "out2", "--frames", "out2"}},
        {"", {"--frames", "./new/", "--trace", "new"}},
        {"", {"--frames", "made", "--frame", "../" + std::string("X") + "/made"}},
        {"", {"--trace", "link", "--frames", "old"}},
        {"", {"--gif", "new", "--frame", "./new"}},
        {"", {"--gif", "old", "--trace", "hard"}},
        {"", {"--gif", "out", "--frames", "out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands + ::testing::PrintToString(c.args));
        files dir;
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg.starts_with("../X/")) arg = "../" + dir.path.filename().string() + arg.substr(4);
        finished run = headless_in(dir.path, c.commands, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("same file"), std::string::npos) << run.err;
        EXPECT_EQ(dir.listing(), untouched);
    }
}

// A trace or picture named as one of the frames would take that frame's place.
TEST(headless, anOutputNamedAsAFrameIsRefusedBeforeAnythingIsWritten) {
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "frame-00001.png", "--frames", "."},
        {"--frame", "./frame-00007.png", "--frames", "./"},
        {"--frames", ".", "--trace", "frame-100000.png"},
        {"--gif", "frame-00002.png", "--frames", "."},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        files dir;
        finished run = headless_in(dir.path, "", args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("puts a frame"), std::string::npos) << run.err;
        EXPECT_EQ(dir.listing(), untouched);
    }
    files dir;  // a name no frame takes is fine
    finished run = headless_in(dir.path, "", {"--trace", "frame-1.png", "--frames", "."});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.listing().count("frame-1.png"), 1u);
    EXPECT_EQ(dir.listing().count("frame-00001.png"), 1u);
}

TEST(headless, aFileIsReplacedWholeOnlyOnceComplete) {
    files dir;
    running driver({"--frame", (dir.path / "link").string(), "--trace", (dir.path / "new").string()});
    driver.type(extended(key_left));
    driver.wait_for_next_key();  // nothing in place yet
    EXPECT_EQ(read_file(dir.path / "old"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "new"));
    kill(driver.pid, SIGTERM);
    EXPECT_EQ(finish(std::exchange(driver.pid, -1), std::chrono::seconds(5)), 128 + SIGTERM);
    std::map<std::string, std::string> now = dir.listing();
    EXPECT_TRUE(now["old"] == headless_frame(HEADLESS, extended(key_left))) << "the link's target replaced";
    EXPECT_EQ(now["link"], "link to old");
    EXPECT_EQ(now["hard"], "old");  // the old file, under its other name
    EXPECT_EQ(now["new"].back(), '\n');
    EXPECT_EQ(parse_trace(now["new"]).size(), size_t(std::count(now["new"].begin(), now["new"].end(), '\n')));
    EXPECT_EQ(now.size(), untouched.size() + 1) << "a temporary file is left";
    EXPECT_EQ(std::filesystem::status(dir.path / "old").permissions(), std::filesystem::perms(0640));
}

TEST(headless, devicesAndPipesAreWrittenInPlace) {
    files dir;
    // The pipe has its reader before the program opens it, for a pipe with
    // none is refused; the test's own writer keeps the reader from taking
    // the end of input before the program has written.
    const int read_end = open((dir.path / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_end, 0);
    const int held_open = open((dir.path / "fifo").c_str(), O_WRONLY);
    fcntl(read_end, F_SETFL, 0);
    std::string piped;
    std::thread reader([&] { piped = drain(read_end); });
    finished run = headless_in(dir.path, "", {"--trace", "fifo", "--frame", "devlink"});
    close(held_open);
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(parse_trace(piped).size(), 1263u);
    EXPECT_EQ(dir.listing(), untouched);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// With files limited in size, as on a full disk: what fails leaves the old
// file as it was and nothing else behind; what fits is written.
TEST(headless, anOutputThatCannotBeCompletedLeavesTheOldFile) {
    const std::string picture = headless_frame(HEADLESS, extended(key_left));
    const struct {
        const char* limit;  // in blocks of 512 bytes: a picture takes about 4, the trace 60
        std::vector<std::string> args;
        std::string err;
        std::map<std::string, std::string> added;  // to the files that were there
    } cases[] = {
        {"ulimit -f 16;",
         {"--trace", "old", "--frame", "picture", "--frames", "made"},
         "cutcube-headless: cannot write 'old': File too large\n",
         {{"picture", picture}, {"made", "folder"}}},
        {"ulimit -f 2;",
         {"--frames", "made", "--frame", "old"},
         "cutcube-headless: cannot write 'made/frame-00001.png': File too large\n"
         "cutcube-headless: cannot write 'old': File too large\n",
         {{"made", "folder"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        files dir;
        finished run =
            headless_in(dir.path, std::string(c.limit) + " trap '' XFSZ;", c.args, extended(key_left) + "\033");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        std::map<std::string, std::string> expected = untouched;
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_TRUE(dir.listing() == expected);
        size_t frames = c.err.find("frame-00001") == std::string::npos ? 2 : 0;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "made"), {}), frames);
    }
}

TEST(headless, runningOutOfMemoryIsOneLineAndLeavesNoFile) {
#ifdef SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under the limit";
#endif
    scratch dir;
    finished run = headless_in(dir.path, "ulimit -v 20000;",
                               {"--size", "8192x8192", "--frame", "f.png", "--trace", "t", "--frames", "made"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cutcube-headless: out of memory\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A closed standard descriptor is neither waited on nor written into:
// standard input reads as its end, and output to a closed one is lost.
TEST(headless, closedStandardDescriptorsAreTakenAsNothing) {
    const struct {
        const char* commands;
        std::string keys;
        int status;
        const char* err;
    } cases[] = {
        {"exec <&-;", "", 0, ""},
        {"exec 2>&-;", extended(key_f4, 200), 1, nullptr},  // the fault's message goes nowhere
        {"exec >&-;", "\033", 2, "cutcube-headless: cannot write standard output: Bad file descriptor\n"},
        {"exec <&- >&- 2>&-;", "", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        scratch dir;
        finished run = headless_in(dir.path, c.commands, {"--trace", "-", "--frame", "f.png"}, c.keys);
        EXPECT_EQ(run.status, c.status);
        if (c.err) {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(read_file(dir.path / "f.png").substr(1, 3), "PNG");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
}

TEST(headless, helpIsWrittenOrItsLossReported) {
    finished help = headless("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, 24), "usage: cutcube-headless ");
    for (const char* says : {"  --size WxH ", "  --trace FILE ", "  --frame FILE ", "  --frames DIR ",
                             "  --no-display ", "F1 to F5  59 to 63", "Left 75 (K)", "  0 ", "  1 ", "  2 ", "  128+N ",
                             "| cutcube-headless --frame first.png", "man cutcube-headless"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    for (auto [commands, reason] :
         {std::pair{"exec >/dev/full;", "No space left on device"}, {"exec >&-;", "Bad file descriptor"}}) {
        finished run = headless_in("/", commands, {"--help"});
        EXPECT_EQ(run.status, 2) << commands;
        EXPECT_EQ(run.err, std::string("cutcube-headless: cannot write to standard output: ") + reason + "\n");
    }
}

// Blocked on its output, whatever call it sleeps in.
bool blocked_on_pipe(pid_t pid, int reader) { return sleeps_with_queued(pid, reader, fcntl(reader, F_GETPIPE_SZ)); }

// Keys read ahead and a trace into a pipe whose reader has stalled, a named
// one or standard output: once the driver is blocked on it, an ending signal
// ends the run with no frame after it and the --frame picture finished.
TEST(headless, anEndingSignalEndsTheRunWhateverItIsBlockedOn) {
    for (bool standardoutput : {false, true}) {
        SCOPED_TRACE(standardoutput ? "standard output" : "a named pipe");
        scratch dir;
        const std::filesystem::path fifo = dir.path / "trace", frames = dir.path / "frames";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int keys[2], out[2], err[2];
        ASSERT_EQ(pipe(keys) | pipe(out) | pipe(err), 0);
        const std::string arrows = extended(key_left, 2048);  // one read's worth
        ASSERT_EQ(write(keys[1], arrows.data(), arrows.size()), ssize_t(arrows.size()));
        int reader = standardoutput ? out[0] : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        pid_t child = fork();
        if (child == 0) {
            dup2(keys[0], 0);
            dup2(standardoutput ? out[1] : open("/dev/null", O_WRONLY), 1);
            dup2(err[1], 2);
            become_program(HEADLESS, {"--trace", standardoutput ? "-" : fifo.string(), "--frames", frames.string(),
                                      "--frame", (dir.path / "end.png").string()});
        }
        for (int fd : {keys[0], out[1], err[1]}) close(fd);
        ASSERT_TRUE(blocked_on_pipe(child, reader));
        const auto written = std::distance(std::filesystem::directory_iterator(frames), {});
        kill(child, SIGTERM);
        EXPECT_EQ(finish(child, std::chrono::seconds(10)), 128 + SIGTERM);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(frames), {}), written);
        EXPECT_EQ(read_file(dir.path / "end.png").substr(1, 3), "PNG");
        std::string errors = drain(err[0]);
        EXPECT_EQ(errors, std::string("cutcube-headless: cannot write ") +
                              (standardoutput ? "standard output" : "'" + fifo.string() + "'") +
                              ": cut short by a signal\n");
        for (int fd : {keys[1], out[0], reader}) close(fd);
    }
}

// cutcube-headless run by sh in a scratch folder after `setup` (files,
// limits, redirections), through `runner` (another user, say), then `check`
// in the same folder: the driver's status, or 97 when the check fails.
finished hostile_run(const std::string& setup, const std::string& runner, const std::vector<std::string>& args,
                     const std::string& check, const std::string& program) {
    close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);  // what the test inherited (from ctest) counts against no limit
    scratch dir;
    std::vector<std::string> all = {"-c",
                                    "cd \"$1\" || exit 99; shift; " + setup + " " + runner +
                                        " timeout -s KILL 20 \"$0\" \"$@\"; status=$?; " + check +
                                        " || exit 97; exit $status",
                                    program, dir.path.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all, "\033");
}

struct hostile_case {
    std::string setup, runner;
    std::vector<std::string> args;
    int status;
    std::string said;  // in the one line of error, or "" for none
    std::string check;
};

void expect_hostile(const std::vector<hostile_case>& cases, const std::string& program = HEADLESS,
                    const std::string& settings = "") {
    for (const auto& c : cases) {
#ifdef SANITIZED
        if (c.runner.starts_with("prlimit")) continue;  // LeakSanitizer needs descriptors of its own at the exit
#endif
        SCOPED_TRACE(c.setup + " " + c.runner + " " + ::testing::PrintToString(c.args));
        finished run = hostile_run(c.setup, c.runner + settings, c.args, c.check, program);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.said.empty() ? 0 : 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// Files a hostile or careless setup leaves in the way: each is refused with
// one line that says why, or written as it must be, never waited on.
TEST(headless, hostileFilesAreRefusedWithOneLineOrWrittenSafely) {
    const std::string deep =
        "d=$(printf 'd%.0s' $(seq 200)); for i in $(seq 25); do mkdir $d && cd -P $d || exit 98; done;";
    expect_hostile({
        // A named pipe that no process reads would wait for one forever.
        {"mkdir fr; mkfifo fr/frame-00001.png;",
         "",
         {"--frames", "fr", "--frame", "f.png"},
         2,
         "cannot write 'fr/frame-00001.png': no process reads the pipe",
         "[ -s f.png ] && [ \"$(ls -A fr)\" = frame-00001.png ]"},
        {"mkfifo t;", "", {"--trace", "t"}, 2, "cannot write 't': no process reads the pipe", "[ \"$(ls -A)\" = t ]"},
        {"exec </;", "", {"--frame", "f.png"}, 2, "cannot read standard input: Is a directory", "[ -s f.png ]"},
        {"ln -s a b;", "", {"--trace", "a", "--frame", "b"}, 2, "are the same file", "[ \"$(ls -A)\" = b ]"},
        // Root rewriting another user's file: it stays theirs, with no set-ID bit.
        {"mkdir -m 1777 shared; touch shared/f.png; chown 65534:65534 shared/f.png; chmod 6777 shared/f.png;",
         "",
         {"--frame", "shared/f.png"},
         0,
         "",
         "[ \"$(stat -c %u:%g:%a shared/f.png)\" = 65534:65534:777 ]"},
        {"touch f.png; chmod 4755 f.png;", "", {"--frame", "f.png"}, 0, "", "[ \"$(stat -c %a f.png)\" = 755 ]"},
        {"umask 027;", "", {"--frame", "f.png"}, 0, "", "[ \"$(stat -c %a f.png)\" = 640 ]"},
        // Deeper than a whole path can name: the link's target is replaced.
        {deep + "echo old >target; ln -s target link.png;",
         "",
         {"--frame", "link.png"},
         0,
         "",
         "[ -L link.png ] && [ \"$(head -c 4 target | tail -c 3)\" = PNG ]"},
        // No descriptor for catching signals, or none for an output.
        {"",
         "prlimit --nofile=4",
         {"--frame", "f.png"},
         2,
         "cannot catch signals: Too many open files",
         "[ -z \"$(ls -A)\" ]"},
        {"",
         "prlimit --nofile=6",
         {"--trace", "t", "--frame", "f.png"},
         2,
         "cannot write 'f.png': Too many open files",
         "[ -z \"$(ls -A)\" ]"},
        // A name cannot forge a line of its own, and libpng adds none.
        {"",
         "",
         {"--frame", "nowhere/x\nFloating point error: Domain.\n/y"},
         2,
         "cannot write 'nowhere/x\\nFloating point error: Domain.\\n/y': No such file or directory",
         "true"},
        {"",
         "",
         {"--size", "2000x2000", "--frame", "/dev/full"},
         2,
         "cannot write '/dev/full': No space left on device",
         "true"},
    });
}

// What another user needs to run the driver, where the build folder may sit
// in a private one (a clone under /root, or in a mktemp -d folder): a copy of
// it, and of the leak suppressions a sanitized run reads, in a folder of
// mode 755 under the temporary folder. `unreachable` says why that user
// still cannot run it, if so.
struct copy_for_another_user {
    std::filesystem::path folder, program;
    std::string settings;  // for `env`, ahead of the program
    std::string unreachable;

    explicit copy_for_another_user(const std::string& runner) {
        if (geteuid() != 0) {
            unreachable = "only root can run the driver as another user";
            return;
        }
        std::string name = (std::filesystem::temp_directory_path() / "cutcube-driver-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            unreachable = std::string("no temporary folder for the copy: ") + strerror(errno);
            return;
        }
        folder = name;
        program = folder / "cutcube-headless";
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        std::filesystem::copy_file(HEADLESS, program);
        std::filesystem::permissions(program, std::filesystem::perms(0755));
        const char* leaks = getenv("LSAN_OPTIONS");
        if (leaks) {
            std::string options = leaks;
            const std::string key = "suppressions=";
            const size_t at = options.find(key);
            if (at != std::string::npos) {
                const size_t from = at + key.size(), to = std::min(options.find(':', from), options.size());
                const std::filesystem::path copy = folder / "lsan.supp";
                std::filesystem::copy_file(options.substr(from, to - from), copy);
                std::filesystem::permissions(copy, std::filesystem::perms(0644));
                options.replace(from, to - from, copy.string());
            }
            settings = " env 'LSAN_OPTIONS=" + options + "'";
        }
        finished reach = run_program("/bin/sh", {"-c", runner + " test -x \"$0\"", program.string()}, "");
        if (reach.status != 0)
            unreachable = "user 65534 cannot reach " + program.string() + ": is the temporary folder (TMPDIR) private?";
    }
    ~copy_for_another_user() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

// Another user's run, in a folder that takes no new file: a file that can be
// written is written in place, one that cannot be made is refused.
TEST(headless, anotherUserWritesInPlaceOrIsRefused) {
    const std::string other = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const copy_for_another_user copy(other);
    if (!copy.unreachable.empty()) GTEST_SKIP() << copy.unreachable;
    expect_hostile(
        {{"chmod 755 .; touch f.png; chmod 666 f.png;",
          other,
          {"--frame", "f.png"},
          0,
          "",
          "[ \"$(stat -c %u:%a f.png)\" = 0:666 ] && [ \"$(head -c 4 f.png | tail -c 3)\" = PNG ]"},
         {"chmod 755 .;", other, {"--frame", "f.png"}, 2, "cannot write 'f.png': Permission denied", "[ ! -e f.png ]"}},
        copy.program.string(), copy.settings);
}

// A link in a sticky folder that anyone can write (S, as /tmp is) is
// followed only when its owner is the user or the folder's owner, as the
// kernel's protected_symlinks rule has it, in every folder on the way: else
// one line names the link, and nothing is written. The links here are
// another user's (65534), or root's, and the driver runs as root unless
// the row says otherwise.
TEST(headless, linksInStickyFoldersAreFollowedOnlyWhereTheKernelWould) {
    const std::string shared =
        "chmod 755 .; mkdir -m 1777 S; mkdir -m 777 V; echo secret >V/config; chmod 666 V/config; "
        "other() { ln -s \"$1\" \"$2\" && chown -h 65534:65534 \"$2\"; };";
    const std::string kept = "[ \"$(cat V/config)\" = secret ] && [ \"$(ls -A V)\" = config ]";
    const std::string replaced = "[ \"$(head -c 4 V/config | tail -c 3)\" = PNG ] && [ -L S/f.png ]";
    const std::string as_other = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const struct {
        std::string setup, runner;
        std::vector<std::string> args;
        std::string said;  // in the one line of error, or "" for none
        std::string check;
    } cases[] = {
        {"other ../V/config S/f.png;",
         "",
         {"--frame", "S/f.png"},
         "cannot write 'S/f.png': 'S/f.png' is a link another user made in a sticky world-writable folder",
         kept + " && [ \"$(ls -A S)\" = f.png ]"},
        {"other ../V/made S/f.png;",
         "",
         {"--trace", "S/f.png"},
         "'S/f.png' is a link another user made",
         kept},  // a link to no file would make one
        {"other ../V S/sub;", "", {"--frame", "S/sub/config"}, "cannot write 'S/sub/config': 'S/sub' is a link", kept},
        {"other ../V S/sub;", "", {"--frames", "S/sub"}, "cannot write into 'S/sub': 'S/sub' is a link", kept},
        {"other ../V/config S/frame-00002.png;",
         "",
         {"--frames", "S"},
         "cannot write 'S/frame-00002.png': 'S/frame-00002.png' is a link",
         kept + " && [ \"$(ls -A S)\" = frame-00002.png ]"},
        {"mkdir -m 1777 T; other ../V/config T/link; ln -s ../T/link S/mine;",
         "",
         {"--frame", "S/mine"},
         "'S/../T/link' is a link another user made",
         kept},
        {"ln -s ../V/config S/f.png;", "", {"--frame", "S/f.png"}, "", replaced},
        {"chown 65534 S; other ../V/config S/f.png;", "", {"--frame", "S/f.png"}, "", replaced},
        {"chmod 777 S; other ../V/config S/f.png;", "", {"--frame", "S/f.png"}, "", replaced},  // not sticky
        {"ln -s ../V/config S/f.png;", as_other, {"--frame", "S/f.png"}, "", replaced},         // the folder's owner's
        {"chown 65534 S; ln -s ../V/config S/f.png;", as_other, {"--frame", "S/f.png"}, "'S/f.png' is a link", kept},
    };
    const copy_for_another_user copy(as_other);
    if (!copy.unreachable.empty()) GTEST_SKIP() << copy.unreachable;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup + " " + c.runner + " " + ::testing::PrintToString(c.args));
        finished run = hostile_run(shared + c.setup, c.runner + copy.settings, c.args, c.check, copy.program.string());
        EXPECT_EQ(run.status, c.said.empty() ? 0 : 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.said.empty() ? 0 : 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// Control bytes (C0, DEL, C1, in UTF-8 or alone) and bytes that are not
// UTF-8 are escapes in a message; printable UTF-8 is shown as it is.
TEST(headless, namesInMessagesEscapeControlsAndBytesThatAreNotUtf8) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"\x1b[2J", "\\x1b[2J"},
        {"a\x7f", "a\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m"},  // U+009B, the 8-bit terminal's CSI
        {"\x9b"
         "31m",
         "\\x9b"
         "31m"},
        {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},                    // "/" in too many bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},                    // cut short
        {"caf\xc3\xa9 \xc2\xa0\xe2\x82\xac\xf0\x9f\xa7\x8a", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac\xf0\x9f\xa7\x8a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        finished run = headless("\033", {"--frame", "nowhere/" + c.name + "/f.png"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "cutcube-headless: cannot write 'nowhere/" + c.shown + "/f.png': No such file or directory\n");
    }
}

TEST(viewer, withNoDisplayToOpenExitsWith1Silently) {
    finished run = run_program(VIEWER, {}, "\033", {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out + run.err, "");
}

}  // namespace

// The conventional exceptions to ignoring arguments; any other argument
// still starts the viewer, which finds no display here.
TEST(viewer, helpAndVersionPrintAndExit0AndOtherArgumentsAreIgnored) {
    const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY="};
    finished help = run_program(VIEWER, {"--help"}, "", no_display);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: cutcube", 0), 0u) << help.out;
    for (const char* says : {"Esc", "status 1", "ssh", "man cutcube"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    EXPECT_EQ(help.err, "");
    finished version = run_program(VIEWER, {"foo", "--version"}, "", no_display);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "cutcube " CUTCUBE_VERSION "\n");
    for (const char* other : {"foo", "-h", "-v", "--"}) {
        finished run = run_program(VIEWER, {other}, "\033", no_display);
        EXPECT_EQ(run.status, 1) << other;
        EXPECT_EQ(run.out + run.err, "") << other;
    }
}

TEST(viewer, helpThatCannotBeWrittenFailsWithAMessage) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
        finished run = run_program("/bin/sh", {"-c", std::string("\"$0\" --help ") + redirect, VIEWER}, "");
        EXPECT_EQ(run.status, 2) << redirect;
        EXPECT_EQ(run.err.rfind("cutcube: cannot write to standard output: ", 0), 0u) << redirect << ": " << run.err;
    }
}

// The log of the keys follows the driver's rules for its outputs, checked
// before any display is looked for: one line and status 2, nothing touched.
// A good one is made as the viewer starts, display or none.
TEST(viewer, aRecordThatCannotBeWrittenIsOneLineAndStatus2) {
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--record"}, "needs a file name"},
        {{"--record", ""}, "needs a file name"},
        {{"--record", "missing/keys"}, "cannot write 'missing/keys': No such file or directory\n"},
        {{"--record", "."}, "cannot write '.': "},
        {{"--record", "fifo"}, "cannot write 'fifo': no process reads the pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        files dir;
        std::vector<std::string> all = {"-c",
                                        "cd \"$1\" && shift && exec env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" \"$@\"",
                                        VIEWER, dir.path.string()};
        all.insert(all.end(), c.args.begin(), c.args.end());
        finished run = run_program("/bin/sh", all, "");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("cutcube: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(dir.listing(), untouched);
    }
    files dir;
    finished run = run_program(VIEWER, {"--record", (dir.path / "old").string()}, "", {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 1);  // no display here
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir.path / "old"), "");
    EXPECT_EQ(read_file(dir.path / "hard"), "old");  // replaced, not written through
}
