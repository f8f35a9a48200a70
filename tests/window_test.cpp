// SPDX-License-Identifier: MIT
// The viewer in a real window under Xvfb: keys typed with xdotool, the window
// read back with xwd and compared, pixel for pixel after undoing the whole
// scale, with what cutcube-headless draws for the same keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The desktop: 1280x1024 fits the 640x480 screen twice, with 64 rows to spare.
constexpr int desktopwidth = 1280, desktopheight = 1024;

// The window opens in about 70 ms, and in a quarter of a second with a CPU
// load on every core: forty times that is ample.
constexpr auto windowlimit = 10s;

// What cutcube-headless shows at the end of these key codes.
image headlessscreen(const std::string& keys) { return decodepng(headlessframe(HEADLESS, keys)); }

// The window's pixels that differ from the frame scaled by the largest whole
// factor that fits the window and centred on black; -1 when no scale fits.
long mismatches(const image& shot, const image& frame, int* scale = nullptr) {
    if (shot.width < frame.width || shot.height < frame.height || frame.width == 0) return -1;
    const int s = std::min(shot.width / frame.width, shot.height / frame.height);
    const int left = (shot.width - frame.width * s) / 2, top = (shot.height - frame.height * s) / 2;
    if (scale) *scale = s;
    long wrong = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            int fx = x - left, fy = y - top;
            bool inside = fx >= 0 && fy >= 0 && fx < frame.width * s && fy < frame.height * s;
            wrong += shot.at(x, y) != (inside ? frame.at(fx / s, fy / s) : 0u);
        }
    }
    return wrong;
}

// An X authority file with one cookie for every display (the number is
// Xvfb's choice): family "wild", no address, no display number.
void writeauthority(const std::string& path) {
    auto counted = [](const std::string& field) {
        return std::string{char(field.size() >> 8), char(field.size())} + field;
    };
    std::ofstream file(path, std::ios::binary);
    file << "\xff\xff" << counted("") << counted("") << counted("MIT-MAGIC-COOKIE-1") << counted(std::string(16, 'c'));
}

// One Xvfb of its own per test, on a display number it picks itself, with the
// viewer started on it.
class window : public ::testing::Test {
   protected:
    pid_t server = -1;
    std::string display;  // ":N"
    started viewer;
    std::string windowid;

    void SetUp() override { ASSERT_TRUE(startserver({})) << "Xvfb did not start: " XVFB; }

    void TearDown() override {
        if (viewer.pid > 0) finish(viewer.pid, 0ms);
        if (viewer.output >= 0) close(viewer.output);
        stopserver();
    }

    bool startserver(const std::vector<std::string>& extra) {
        xserver xvfb =
            startxvfb(XVFB, std::to_string(desktopwidth) + "x" + std::to_string(desktopheight) + "x24", extra);
        server = xvfb.pid;
        display = xvfb.display;
        return !display.empty();
    }

    // SIGKILL for a server that dies the way a crashed one does.
    void stopserver(int sig = SIGTERM) {
        if (server <= 0) return;
        kill(server, sig);
        finish(server, 5s);
        server = -1;
    }

    finished tool(const char* path, const std::vector<std::string>& args) {
        return runprogram(path, args, "", {"DISPLAY=" + display});
    }

    std::vector<std::string> environment() { return {"DISPLAY=" + display, "WAYLAND_DISPLAY="}; }

    // Starts cutcube and waits until its window shows the first frame, when
    // it is ready for keys.
    void startviewer() {
        viewer = start(VIEWER, {}, environment());
        const shownwindow shown = waitforwindow(display, viewer.pid, windowlimit);
        ASSERT_NE(shown.id, 0u) << "no cutcube window appeared: " << shown.failure << "; status " << viewerstatus(0ms)
                                << ", output: " << vieweroutput();
        ASSERT_EQ(shown.title.rfind("cutcube", 0), 0u) << shown.title;
        windowid = std::to_string(shown.id);
        ASSERT_EQ(showsframe(headlessscreen("")), 0) << "the first frame never showed";
    }

    image screenshot() { return parsexwd(tool(XWD, {"-id", windowid, "-silent"}).out); }

    // Waits for the window to show the frame; returns the pixels that still
    // differed when the wait ran out.
    long showsframe(const image& frame, int* scale = nullptr) {
        long wrong = -1;
        for (auto deadline = clock_type::now() + 10s; clock_type::now() < deadline;) {
            wrong = mismatches(screenshot(), frame, scale);
            if (wrong == 0) break;
            std::this_thread::sleep_for(20ms);
        }
        return wrong;
    }

    void typekeys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(tool(XDOTOOL, args).status, 0);
    }

    // The window manager's close button: a WM_DELETE_WINDOW message.
    void closewindow() {
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(std::stoul(windowid));
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
        XCloseDisplay(x);
    }

    // Waits for cutcube to end; its status, or -1 if it had to be killed.
    int viewerstatus(std::chrono::milliseconds limit = 5s) {
        int status = finish(viewer.pid, limit);
        viewer.pid = -1;
        return status;
    }

    std::string vieweroutput() {
        std::string text = drain(viewer.output);
        viewer.output = -1;
        return text;
    }
};

TEST_F(window, showsTheHeadlessFrameAfterMixedKeys) {
    startviewer();
    typekeys({"Left", "Up", "F1", "F2", "F3", "F4", "F5", "Right", "Down", "Down", "KP_Left", "x", "shift+F1", "F2"});
    std::string codes = extended(75) + extended(72) + extended(59) + extended(60) + extended(61) + extended(62) +
                        extended(63) + extended(77) + extended(80) + extended(80) + extended(75) + "x" + extended(84) +
                        extended(60);
    int scale = 0;
    EXPECT_EQ(showsframe(headlessscreen(codes), &scale), 0);
    EXPECT_EQ(scale, 2) << "the largest whole scale that fits " << desktopwidth << "x" << desktopheight;
    typekeys({"Escape"});
    EXPECT_EQ(viewerstatus(), 0);
    EXPECT_EQ(vieweroutput(), "");
}

// Over ssh the window cannot share memory with the X server.
TEST_F(window, showsTheFrameWithoutSharedMemory) {
    stopserver();
    ASSERT_TRUE(startserver({"-extension", "MIT-SHM"}));
    startviewer();
    typekeys({"Right", "F5", "F2"});
    EXPECT_EQ(showsframe(headlessscreen(extended(77) + extended(63) + extended(60))), 0);
}

TEST_F(window, aResizedWindowIsRedrawnLetterboxed) {
    startviewer();
    typekeys({"F1", "Left"});
    image frame = headlessscreen(extended(59) + extended(75));
    ASSERT_EQ(showsframe(frame), 0);
    ASSERT_EQ(tool(XDOTOOL, {"windowmove", "--sync", windowid, "0", "0"}).status, 0);  // all of it on the desktop
    for (auto [width, height, scale] : {std::tuple{1000, 700, 1}, {1279, 1023, 1}, {1280, 1024, 2}, {1280, 960, 2}}) {
        ASSERT_EQ(
            tool(XDOTOOL, {"windowsize", "--sync", windowid, std::to_string(width), std::to_string(height)}).status, 0);
        int shown = 0;
        EXPECT_EQ(showsframe(frame, &shown), 0) << width << "x" << height;
        EXPECT_EQ(shown, scale) << width << "x" << height;
        EXPECT_EQ(screenshot().width, width);
    }
}

TEST_F(window, anExposedWindowIsRedrawn) {
    startviewer();
    typekeys({"F1", "Up"});
    image frame = headlessscreen(extended(59) + extended(72));
    ASSERT_EQ(showsframe(frame), 0);
    ASSERT_EQ(tool(XDOTOOL, {"windowunmap", "--sync", windowid}).status, 0);  // Xvfb keeps nothing of it
    ASSERT_EQ(tool(XDOTOOL, {"windowmap", "--sync", windowid}).status, 0);
    EXPECT_EQ(showsframe(frame), 0);
}

TEST_F(window, closingTheWindowEndsLikeEsc) {
    startviewer();
    closewindow();
    EXPECT_EQ(viewerstatus(), 0);
    EXPECT_EQ(vieweroutput(), "");
}

TEST_F(window, endSignalsEndWith128PlusTheSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGSEGV, SIGRTMIN}) {
        startviewer();
        kill(viewer.pid, sig);
        EXPECT_EQ(viewerstatus(), 128 + sig) << strsignal(sig);
        EXPECT_EQ(vieweroutput(), "") << strsignal(sig);
    }
}

// The window may take as long as the desktop makes it to open: a window
// manager that has hung takes its map request and never answers (this test
// holds the root's redirection for it), and a stopped X server answers
// nothing at all. The signals that end the program end it all the same.
TEST_F(window, endSignalsEndItWhileTheDesktopHoldsTheWindowOpening) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureRedirectMask);
    XSync(x, False);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        viewer = start(VIEWER, {}, environment());
        XEvent event{};
        while (event.type != MapRequest && waitfor(ConnectionNumber(x), windowlimit))
            while (XPending(x) && event.type != MapRequest) XNextEvent(x, &event);
        ASSERT_EQ(event.type, MapRequest) << "cutcube never asked for its window to be mapped";
        kill(viewer.pid, sig);
        EXPECT_EQ(viewerstatus(), 128 + sig) << "window unmapped, " << strsignal(sig);
        EXPECT_EQ(vieweroutput(), "") << strsignal(sig);
    }
    XCloseDisplay(x);
    kill(server, SIGSTOP);
    viewer = start(VIEWER, {}, environment());
    std::this_thread::sleep_for(300ms);  // into its connection's set-up, which is where it ends either way
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewerstatus(), 128 + SIGTERM) << "server stopped";
    EXPECT_EQ(vieweroutput(), "");
    kill(server, SIGCONT);
}

TEST_F(window, losingTheXServerEndsTheProgramSilently) {
    startviewer();
    stopserver(SIGKILL);
    EXPECT_EQ(viewerstatus(), 1);
    EXPECT_EQ(vieweroutput(), "");
}

// The ways out once more, while a burst of keys is still being drawn, and the
// server dropping the client (xkill) and another client destroying the window
// as well: each ends the program within the wait, silently and with no crash.
TEST_F(window, everyWayOutEndsItWhileDrawingToo) {
    auto dropclient = [&] { tool(XDOTOOL, {"windowkill", windowid}); };
    auto destroywindow = [&] { tool(XDOTOOL, {"windowclose", windowid}); };  // another client's XDestroyWindow
    struct {
        const char* what;
        bool drawing;
        std::function<void()> act;
        int status;
    } cases[] = {
        {"the server drops the client", false, dropclient, 1},
        {"the server drops the client", true, dropclient, 1},
        {"the close button", true, [&] { closewindow(); }, 0},
        {"another client destroys the window", false, destroywindow, 0},
        {"another client destroys the window", true, destroywindow, 0},
        {"SIGTERM", true, [&] { kill(viewer.pid, SIGTERM); }, 128 + SIGTERM},
        {"the X server killed", true, [&] { stopserver(SIGKILL); }, 1},
    };
    std::vector<std::string> burst = {"key", "--delay", "0"};
    burst.insert(burst.end(), 600, "Right");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.drawing ? ", while drawing" : ""));
        if (server <= 0) {
            ASSERT_TRUE(startserver({}));
        }
        startviewer();
        std::thread typing;
        if (c.drawing) {  // act once it has begun on the keys: it uses no CPU while it waits for one
            const double idle = cpuseconds(viewer.pid);
            typing = std::thread([&] { tool(XDOTOOL, burst); });
            EXPECT_TRUE(waituntilbusy(viewer.pid, idle)) << "cutcube never took the keys";
        }
        c.act();
        EXPECT_EQ(viewerstatus(), c.status);
        if (typing.joinable()) typing.join();
        EXPECT_EQ(vieweroutput(), "");
    }
}

// A program that polls wakes up; one that blocks in its event wait is never
// scheduled while nothing happens.
TEST_F(window, waitingForAKeyNeverWakesUp) {
    startviewer();
    auto switches = [&] {  // of all its threads
        long total = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(viewer.pid) + "/task")) {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches:") != std::string::npos)
                    total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    };
    long before = switches();
    std::this_thread::sleep_for(3500ms);  // SDL polls joysticks every 3 s when they are on
    EXPECT_LE(switches() - before, 1);
}

// With a display that cannot be used the viewer ends with status 1 and says
// nothing, though SDL and Xlib have their reasons.
TEST_F(window, unusableDisplaysEndWith1Silently) {
    stopserver();
    std::string authority = ::testing::TempDir() + "cutcube-xauthority-" + std::to_string(getpid());
    writeauthority(authority);
    ASSERT_TRUE(startserver({"-auth", authority}));
    const std::vector<std::vector<std::string>> cases = {
        {"DISPLAY=" + display, "XAUTHORITY=/nonexistent"},  // the server refuses us
        {"DISPLAY=" + display, "XAUTHORITY=" + authority, "SDL_VIDEODRIVER=offscreen"},
        {"DISPLAY=" + display, "XAUTHORITY=" + authority, "SDL_VIDEODRIVER=dummy"},
        {"DISPLAY=" + display, "XAUTHORITY=" + authority, "SDL_VIDEODRIVER=evdev"},
        {"DISPLAY=:" + std::to_string(std::stoi(display.substr(1)) + 1000)},  // no server there
    };
    for (const auto& environment : cases) {
        started run = start(VIEWER, {}, environment);
        EXPECT_EQ(finish(run.pid, 5s), 1) << environment.back();
        EXPECT_EQ(drain(run.output), "") << environment.back();
    }
    // The same server lets it in with the right cookie.
    const std::vector<std::string> allowed = {"DISPLAY=" + display, "XAUTHORITY=" + authority};
    viewer = start(VIEWER, {}, allowed);
    const char* own = getenv("XAUTHORITY");
    const std::string kept = own ? own : "";
    setenv("XAUTHORITY", authority.c_str(), 1);  // for the test's own look at the server
    EXPECT_NE(waitforwindow(display, viewer.pid, windowlimit).id, 0u);
    own ? setenv("XAUTHORITY", kept.c_str(), 1) : unsetenv("XAUTHORITY");
    std::remove(authority.c_str());
}

}  // namespace
