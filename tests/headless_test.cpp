// SPDX-License-Identifier: MIT
// The headless driver's contract, end to end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "trace.h"

// Last, for its Xlib macros.
#include "support.h"

namespace {

// The screen a trace leaves behind on a 640x480 display: lit pixels by position.
std::map<std::pair<int, int>, int> screenof(const std::vector<plotted>& calls) {
    std::map<std::pair<int, int>, int> lit;
    for (const plotted& c : calls) {
        if (c.x < 0 || c.y < 0 || c.x >= 640 || c.y >= 480) continue;
        if (c.color)
            lit[{c.x, c.y}] = c.color;
        else
            lit.erase({c.x, c.y});
    }
    return lit;
}

finished headless(const std::string& keys, std::vector<std::string> args = {"--trace", "-"}) {
    return runprogram(HEADLESS, args, keys);
}

TEST(headless, escAloneTracesTheFirstFrameAndLeavesItOnScreen) {
    finished run = headless("\033");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<plotted> calls = parsetrace(run.out);
    ASSERT_EQ(calls.size(), firstframecalls);
    EXPECT_EQ(run.out.substr(0, 10), "225 316 4\n");
    EXPECT_EQ(screenof(calls).size(), firstframepixels);
}

// The first frame against a picture made once and looked at by a person.
TEST(headless, firstFrameIsTheGoldenPicture) {
    const std::filesystem::path golden = std::filesystem::path(GOLDEN) / "firstframe.png";
    const std::string frame = headlessframe(HEADLESS, "");
    if (regenerating()) writegolden(golden, frame);
    const image got = decodepng(frame), want = decodepng(readfile(golden));
    ASSERT_NE(want.width, 0) << "no golden picture " << golden;
    ASSERT_EQ(std::pair(got.width, got.height), std::pair(want.width, want.height));
    long wrong = 0;
    for (size_t i = 0; i < got.rgb.size(); ++i) wrong += got.rgb[i] != want.rgb[i];
    EXPECT_EQ(wrong, 0) << "pixels differ from " << golden;
}

TEST(headless, endOfInputReadsAsEsc) { EXPECT_EQ(parsetrace(headless("").out).size(), firstframecalls); }

TEST(headless, letterKeyRedrawsTheSameFigure) {
    std::vector<plotted> calls = parsetrace(headless("a").out);
    ASSERT_EQ(calls.size(), 2 * firstframecalls);
    for (size_t i = 0; i < firstframecalls; ++i) {
        EXPECT_EQ(calls[i].x, calls[i + firstframecalls].x);
        EXPECT_EQ(calls[i].y, calls[i + firstframecalls].y);
        EXPECT_EQ(calls[i + firstframecalls].color, 4);
    }
}

TEST(headless, unclaimedExtendedKeyErasesAndRedraws) {
    std::vector<plotted> calls = parsetrace(headless(extended(64) + "\033").out);
    ASSERT_EQ(calls.size(), 3 * firstframecalls);
    for (size_t i = 0; i < firstframecalls; ++i) {
        EXPECT_EQ(calls[firstframecalls + i].color, 0);
        EXPECT_EQ(calls[firstframecalls + i].x, calls[i].x);
        EXPECT_EQ(calls[2 * firstframecalls + i].color, 4);
    }
    EXPECT_EQ(screenof(calls), screenof({calls.begin(), calls.begin() + long(firstframecalls)}));
}

TEST(headless, extendedKey27EndsWithTheScreenEmpty) {
    finished run = headless(extended(27) + "more keys that are never read");
    EXPECT_EQ(run.status, 0);
    std::vector<plotted> calls = parsetrace(run.out);
    EXPECT_EQ(calls.size(), 2 * firstframecalls);
    EXPECT_TRUE(screenof(calls).empty());
}

// A fresh folder for one test's files, removed with everything in it.
struct scratch {
    std::filesystem::path path;
    scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "cutcube-test-XXXXXX").string();
        path = mkdtemp(name.data()) ? name : "";
    }
    ~scratch() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

TEST(headless, noDisplayExitsWith1AndPrintsNothing) {
    scratch dir;
    finished run = headless("\033", {"--no-display", "--trace", "-", "--frames", dir.path / "frames"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "frames"));
}

TEST(headless, badOptionsExitWith2AndOneLineOfUsage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--size"},
        {"--size", "0x480"},
        {"--size", "8193x1"},
        {"--size", "640"},
        {"--size", "64x48x2"},
        {"--size", "-5x5"},
        {"--trace"},
        {"--frame", "/nonexistent/dir/f.png"},
        {"--frames"},
        {"--frames", "/nonexistent/dir/frames"},
        {"--frames", HEADLESS},
    };
    for (const auto& args : bad) {
        finished run = headless("\033", args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

// Width and height from the PNG's header chunk.
std::pair<uint32_t, uint32_t> pngsize(const std::string& png) {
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
        EXPECT_EQ(pngsize(run.out), std::pair(width, height)) << size;
    }
}

TEST(headless, frameIsAPngOfTheScreen) {
    finished run = headless("\033", {"--frame", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(1, 3), "PNG");
    EXPECT_EQ(pngsize(run.out), std::pair(640u, 480u));
}

std::string framename(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", number);
    return name;
}

TEST(headless, framesAreTheScreensAUserSeesOncePerChange) {
    scratch dir;
    std::filesystem::path frames = dir.path / "made";  // missing, so the driver makes it
    // F6 and the letter draw into the screen but leave it looking the same: no frame for them.
    finished run = headless(extended(75) + extended(64) + "a" + extended(59) + "\033", {"--frames", frames});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> shown = {headlessframe(HEADLESS, ""), headlessframe(HEADLESS, extended(75)),
                                            headlessframe(HEADLESS, extended(75) + extended(59))};
    size_t count = std::distance(std::filesystem::directory_iterator(frames), {});
    EXPECT_EQ(count, shown.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(readfile(frames / framename(int(i) + 1)), shown[i]) << i;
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
            becomeprogram(HEADLESS, args);
        }
        close(in[0]);
        keys = in[1];
    }
    void type(const std::string& codes) { EXPECT_EQ(write(keys, codes.data(), codes.size()), ssize_t(codes.size())); }
    int end() {
        close(keys);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return exitstatus(status);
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
    while (readfile(path) != bytes) {
        if (std::chrono::steady_clock::now() > until) return false;
        usleep(10000);
    }
    return true;
}

TEST(headless, eachFrameIsWrittenBeforeTheKeyAfterItIsRead) {
    scratch dir;
    running driver({"--frames", dir.path});
    ASSERT_TRUE(appears(dir.path / framename(1), headlessframe(HEADLESS, "")));
    EXPECT_FALSE(std::filesystem::exists(dir.path / framename(2)));
    driver.type(extended(75));
    EXPECT_TRUE(appears(dir.path / framename(2), headlessframe(HEADLESS, extended(75))));
    EXPECT_EQ(driver.end(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path / framename(3)));
}

// An ending signal while the driver waits for a key ends it with 128 + N,
// the --frame picture still written; one that it was started with ignored
// (nohup, a background job) stays ignored.
TEST(headless, endSignalsEndWith128PlusTheSignalUnlessIgnoredAtStart) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored at start" : ""));
            scratch dir;
            std::filesystem::path picture = dir.path / "end.png";
            void (*before)(int) = signal(sig, ignored ? SIG_IGN : SIG_DFL);  // what the driver inherits
            running driver({"--frames", dir.path, "--frame", picture});
            signal(sig, before);
            ASSERT_TRUE(appears(dir.path / framename(1), headlessframe(HEADLESS, "")));
            kill(driver.pid, sig);
            if (ignored) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to act on it, wrongly
                driver.type("\033");
                EXPECT_EQ(driver.end(), 0);
            } else {
                EXPECT_EQ(finish(std::exchange(driver.pid, -1), std::chrono::seconds(5)), 128 + sig);
                close(driver.keys);
            }
            EXPECT_EQ(readfile(picture), headlessframe(HEADLESS, ""));
        }
    }
}

TEST(headless, aFrameThatCannotBeWrittenEndsTheRunWith2) {
    scratch dir;
    std::filesystem::create_directory(dir.path / framename(2));  // in the way of the second frame
    finished run = headless(extended(75) + extended(75), {"--frames", dir.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(framename(2)), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(readfile(dir.path / framename(1)), headlessframe(HEADLESS, ""));
}

TEST(headless, aTraceOrPictureThatCannotBeWrittenIsReportedWith2) {
    for (const char* option : {"--trace", "--frame"}) {
        finished run = headless("\033", {option, "/dev/full"});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "cutcube-headless: cannot write /dev/full\n") << option;
    }
    finished fault = headless(extended(62, 200), {"--trace", "/dev/full"});  // the fault's status stands
    EXPECT_EQ(fault.status, 1);
    EXPECT_EQ(fault.err, "cutcube-headless: cannot write /dev/full\nFloating point error: Domain.\n");
}

TEST(viewer, withNoDisplayToOpenExitsWith1Silently) {
    finished run = runprogram(VIEWER, {}, "\033", {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out + run.err, "");
}

}  // namespace

// The conventional exceptions to ignoring arguments; any other argument
// still starts the viewer, which finds no display here.
TEST(viewer, helpAndVersionPrintAndExit0AndOtherArgumentsAreIgnored) {
    const std::vector<std::string> nodisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
    finished help = runprogram(VIEWER, {"--help"}, "", nodisplay);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: cutcube", 0), 0u) << help.out;
    for (const char* says : {"Esc", "status 1", "ssh", "man cutcube"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    EXPECT_EQ(help.err, "");
    finished version = runprogram(VIEWER, {"foo", "--version"}, "", nodisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "cutcube " CUTCUBE_VERSION "\n");
    for (const char* other : {"foo", "-h", "-v", "--"}) {
        finished run = runprogram(VIEWER, {other}, "\033", nodisplay);
        EXPECT_EQ(run.status, 1) << other;
        EXPECT_EQ(run.out + run.err, "") << other;
    }
}

TEST(viewer, helpThatCannotBeWrittenFailsWithAMessage) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
        finished run = runprogram("/bin/sh", {"-c", std::string("\"$0\" --help ") + redirect, VIEWER}, "");
        EXPECT_EQ(run.status, 2) << redirect;
        EXPECT_EQ(run.err.rfind("cutcube: cannot write to standard output: ", 0), 0u) << redirect << ": " << run.err;
    }
}
