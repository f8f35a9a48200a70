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
#include "uinput.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The desktop: 1280x1024 fits the 640x480 screen twice, with 64 rows to spare.
constexpr int desktop_width = 1280, desktop_height = 1024;

// The window opens in about 70 ms, and in a quarter of a second with a CPU
// load on every core. The waits end as soon as what they wait for comes, so
// their limits are for a machine far busier still (the suite on two cores
// beside a load on both): they only tell a fault from slowness.
constexpr auto window_limit = 60s;

// What cutcube-headless shows at the end of these key codes.
image headless_screen(const std::string& keys) { return decode_png(headless_frame(HEADLESS, keys)); }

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
void write_authority(const std::string& path) {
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
    std::string window_id;
    std::vector<std::string> extra_environment;  // for the viewer, beside the display

    void SetUp() override { ASSERT_TRUE(start_server({})) << "Xvfb did not start: " XVFB; }

    void TearDown() override {
        if (viewer.pid > 0) finish(viewer.pid, 0ms);
        if (viewer.output >= 0) close(viewer.output);
        stop_server();
    }

    bool start_server(const std::vector<std::string>& extra, int depth = 24) {
        x_server xvfb = start_xvfb(
            XVFB, std::to_string(desktop_width) + "x" + std::to_string(desktop_height) + "x" + std::to_string(depth),
            extra);
        server = xvfb.pid;
        display = xvfb.display;
        return !display.empty();
    }

    // SIGKILL for a server that dies the way a crashed one does.
    void stop_server(int sig = SIGTERM) {
        if (server <= 0) return;
        kill(server, sig);
        finish(server, 5s);
        server = -1;
    }

    finished tool(const char* path, const std::vector<std::string>& args) {
        return run_program(path, args, "", {"DISPLAY=" + display});
    }

    // through_gl: the window draws through GL, whose drivers leak under the
    // sanitizers (tests/CMakeLists.txt).
    std::vector<std::string> environment(bool through_gl = false) {
        std::vector<std::string> settings = {"DISPLAY=" + display, "WAYLAND_DISPLAY="};
#ifdef THROUGH_GL
        if (through_gl) settings.push_back(THROUGH_GL);
#endif
        (void)through_gl;
        settings.insert(settings.end(), extra_environment.begin(), extra_environment.end());
        return settings;
    }

    // Starts cutcube and waits until its window shows the first frame, when
    // it is ready for keys.
    void start_viewer(bool through_gl = false, const std::vector<std::string>& args = {}) {
        viewer = start(VIEWER, args, environment(through_gl));
        const shown_window shown = wait_for_window(display, viewer.pid, window_limit);
        ASSERT_NE(shown.id, 0u) << "no cutcube window appeared: " << shown.failure << "; status " << viewer_status(0ms)
                                << ", output: " << viewer_output();
        ASSERT_EQ(shown.title.rfind("cutcube", 0), 0u) << shown.title;
        EXPECT_NE(shown.title.find("F4 F5"), std::string::npos) << "the title names F4 and F5: " << shown.title;
        window_id = std::to_string(shown.id);
        ASSERT_EQ(shows_frame(headless_screen("")), 0) << "the first frame never showed";
    }

    image screenshot() { return parse_xwd(tool(XWD, {"-id", window_id, "-silent"}).out); }

    // Waits for the window to show the frame; returns the pixels that still
    // differed when the wait ran out.
    long shows_frame(const image& frame, int* scale = nullptr) {
        long wrong = -1;
        for (auto deadline = clock_type::now() + window_limit; clock_type::now() < deadline;) {
            wrong = mismatches(screenshot(), frame, scale);
            if (wrong == 0) break;
            std::this_thread::sleep_for(20ms);
        }
        return wrong;
    }

    void type_keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(tool(XDOTOOL, args).status, 0);
    }

    std::string title() {
        std::string name = tool(XDOTOOL, {"getwindowname", window_id}).out;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // Waits for the window's title to begin with `wanted`; the last one seen.
    std::string waits_for_title(const std::string& wanted) {
        std::string seen;
        for (auto deadline = clock_type::now() + window_limit; clock_type::now() < deadline;) {
            seen = title();
            if (seen.rfind(wanted, 0) == 0) break;
            std::this_thread::sleep_for(20ms);
        }
        return seen;
    }

    // The window manager's close button: a WM_DELETE_WINDOW message.
    void close_window() {
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(std::stoul(window_id));
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
        XCloseDisplay(x);
    }

    // Waits for cutcube to end; its status, or -1 if it had to be killed.
    int viewer_status(std::chrono::milliseconds limit = window_limit) { return take_status(viewer, limit); }
    std::string viewer_output() { return take_output(viewer); }
};

TEST_F(window, showsTheHeadlessFrameAfterMixedKeys) {
    start_viewer();
    type_keys({"Left", "Up", "F1", "F2", "F3", "F4", "F5", "Right", "Down", "Down", "KP_Left", "x", "shift+F1", "F2"});
    std::string codes = extended(key_left) + extended(key_up) + extended(key_f1) + extended(key_f2) + extended(key_f3) +
                        extended(key_f4) + extended(key_f5) + extended(key_right) + extended(key_down) +
                        extended(key_down) + extended(key_left) + "x" + extended(84) + extended(key_f2);
    int scale = 0;
    EXPECT_EQ(shows_frame(headless_screen(codes), &scale), 0);
    EXPECT_EQ(scale, 2) << "the largest whole scale that fits " << desktop_width << "x" << desktop_height;
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// Every key the viewer took is in the log, and the driver draws the same
// session from it.
TEST_F(window, recordLogsEveryKeyTheDriverDrawsAgain) {
    char name[] = "/tmp/cutcube-record-XXXXXX";
    const std::filesystem::path folder = mkdtemp(name);
    start_viewer(false, {"--record", (folder / "keys").string()});
    type_keys({"Left", "F2", "ctrl+s", "F1", "x", "Down", "Escape"});
    EXPECT_EQ(viewer_status(), 0);
    const std::string keys = read_file(folder / "keys");
    EXPECT_EQ(keys, extended(75) + extended(60) + "\x13" + extended(59) + "x" + extended(80) + "\x1b");
    finished replay = run_program(HEADLESS, {"--frame", "-"}, keys);
    EXPECT_EQ(replay.status, 0);
    EXPECT_EQ(decode_png(replay.out), headless_screen(extended(75) + extended(60) + extended(59) + extended(80)));
    std::filesystem::remove_all(folder);
}

// Ctrl+S saves the screen as the keys before it left it into the folder
// user-dirs.dirs names, and the viewer gets its 19, which changes nothing;
// Print Screen saves it too, and the viewer gets nothing. The title says
// where each went until the next key.
TEST_F(window, ctrlSAndPrintScreenSaveThePictureAndTheTitleSaysWhere) {
    char name[] = "/tmp/cutcube-pictures-XXXXXX";
    const std::filesystem::path home = mkdtemp(name), pictures = home / "Bilder";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    extra_environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME="};
    start_viewer(false, {"--record", (home / "keys").string()});
    const std::string keys_title = title();
    std::vector<std::filesystem::path> known;

    type_keys({"Left", "F2", "ctrl+s"});
    const std::filesystem::path first = new_picture(pictures, known, window_limit);
    ASSERT_FALSE(first.empty()) << "no picture";
    EXPECT_EQ(first.filename().string().rfind("cutcube-20", 0), 0u) << first;
    EXPECT_EQ(first.filename().string().size(), std::string("cutcube-2026-01-02-030405.png").size()) << first;
    EXPECT_EQ(read_file(first), headless_frame(HEADLESS, extended(75) + extended(60)));
    EXPECT_EQ(waits_for_title("cutcube: saved ~/Bilder/" + first.filename().string()),
              "cutcube: saved ~/Bilder/" + first.filename().string());

    type_keys({"Up"});  // the title is back at the next key
    EXPECT_EQ(waits_for_title(keys_title), keys_title);
    type_keys({"Print"});
    const std::filesystem::path second = new_picture(pictures, known, window_limit);
    ASSERT_FALSE(second.empty()) << "no picture for Print Screen";
    EXPECT_EQ(read_file(second), headless_frame(HEADLESS, extended(75) + extended(60) + extended(72)));
    EXPECT_EQ(waits_for_title("cutcube: saved ~/Bilder/" + second.filename().string()),
              "cutcube: saved ~/Bilder/" + second.filename().string());

    type_keys({"F1", "Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
    EXPECT_EQ(read_file(home / "keys"), extended(75) + extended(60) + "\x13" + extended(72) + extended(59) + "\x1b");
    std::filesystem::remove_all(home);
}

// With no key after it the title comes back by itself, through the wait's
// timeout; then the wait sleeps for good again.
TEST_F(window, theTitleComesBackByItselfAndThenTheWaitSleeps) {
    char name[] = "/tmp/cutcube-pictures-XXXXXX";
    const std::filesystem::path home = mkdtemp(name);
    std::filesystem::create_directories(home / "Pictures");
    extra_environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME="};
    start_viewer();
    const std::string keys_title = title();
    type_keys({"ctrl+s"});
    EXPECT_EQ(waits_for_title("cutcube: saved ~/Pictures/cutcube-").rfind("cutcube: saved ~/Pictures/cutcube-", 0), 0u);
    EXPECT_EQ(waits_for_title(keys_title), keys_title);
    auto switches = [&] {
        long total = 0;
        std::ifstream status("/proc/" + std::to_string(viewer.pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
        return total;
    };
    const long before = switches();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(switches() - before, 1);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    std::filesystem::remove_all(home);
}

// A folder that takes no file: the title says why, and nothing is printed.
TEST_F(window, aPictureThatCannotBeSavedSaysWhyInTheTitle) {
    char name[] = "/tmp/cutcube-pictures-XXXXXX";
    const std::filesystem::path home = mkdtemp(name);
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/proc\"\n";
    extra_environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME="};
    start_viewer();
    type_keys({"Print"});
    EXPECT_EQ(waits_for_title("cutcube: not saved: /proc: "), "cutcube: not saved: /proc: No such file or directory");
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
    std::filesystem::remove_all(home);
}

// A pad plugged in before the window opens works it: the right shoulder
// zooms in, the D-pad turns, Back ends the program. Only where a pad can be
// made: /dev/uinput is missing in most containers.
TEST_F(window, aUinputPadWorksTheViewer) {
    uinput_pad pad;
    if (pad.fd < 0) GTEST_SKIP() << "no pad can be made through /dev/uinput: " << std::strerror(pad.error);
    if (pad.node().empty()) GTEST_SKIP() << "the uinput pad has no node in /dev/input (no devtmpfs on /dev)";
    start_viewer();
    ASSERT_EQ(tool(XDOTOOL, {"windowfocus", "--sync", window_id}).status, 0);  // SDL takes a pad only with the focus
    // Opened by SDL and watched by the window's poll: two descriptors on it.
    for (auto deadline = clock_type::now() + window_limit;
         input_devices_open(viewer.pid) < 2 && clock_type::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(input_devices_open(viewer.pid), 2) << "the window never opened the pad";
    pad.press(BTN_TR);
    EXPECT_EQ(shows_frame(headless_screen(extended(key_f2))), 0);
    pad.send(EV_ABS, ABS_HAT0X, -1);
    pad.send(EV_ABS, ABS_HAT0X, 0);
    pad.press(BTN_SOUTH);
    EXPECT_EQ(shows_frame(headless_screen(extended(key_f2) + extended(key_left) + extended(key_f1))), 0);
    pad.press(BTN_SELECT);
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// A key already held when the window opens (the Esc that started it from a
// launcher, say), repeating, is no press: only keys that go down while the
// window has the focus count.
TEST_F(window, aKeyHeldWhenItOpensIsNoPress) {
    // A server whose keys repeat every 10 ms once held for a second: a
    // typed key is let go long before that.
    stop_server();
    ASSERT_TRUE(start_server({"-ardelay", "1000", "-arinterval", "10"}));
    ASSERT_EQ(tool(XDOTOOL, {"keydown", "Escape"}).status, 0);
    start_viewer();
    ASSERT_EQ(tool(XDOTOOL, {"windowfocus", "--sync", window_id}).status, 0);  // as a window manager gives it
    std::this_thread::sleep_for(1200ms);                                       // the Esc repeats meanwhile
    type_keys({"Left"});
    EXPECT_EQ(shows_frame(headless_screen(extended(key_left))), 0);
    ASSERT_EQ(tool(XDOTOOL, {"keyup", "Escape"}).status, 0);
    type_keys({"Up"});
    EXPECT_EQ(shows_frame(headless_screen(extended(key_left) + extended(key_up))), 0);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// Over ssh the window cannot share memory with the X server.
TEST_F(window, showsTheFrameWithoutSharedMemory) {
    stop_server();
    ASSERT_TRUE(start_server({"-extension", "MIT-SHM"}));
    start_viewer();
    type_keys({"Right", "F5", "F2"});
    EXPECT_EQ(shows_frame(headless_screen(extended(key_right) + extended(key_f5) + extended(key_f2))), 0);
}

// A 10-bit desktop shows the same picture, each colour's top 8 bits the
// frame's; one of 256 colours has no pixel format SDL can draw in, and
// counts as no display.
TEST_F(window, showsTheFrameAtDepth30AndCountsDepth8AsNoDisplay) {
    stop_server();
    ASSERT_TRUE(start_server({}, 30));
    start_viewer(true);
    type_keys({"Left", "F1", "F2"});
    EXPECT_EQ(shows_frame(headless_screen(extended(key_left) + extended(key_f1) + extended(key_f2))), 0);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    stop_server();
    ASSERT_TRUE(start_server({}, 8));
    started run = start(VIEWER, {}, environment());
    EXPECT_EQ(finish(run.pid, 10s), 1);
    EXPECT_EQ(drain(run.output), "");
}

TEST_F(window, aResizedWindowIsRedrawnLetterboxed) {
    start_viewer();
    type_keys({"F1", "Left"});
    image frame = headless_screen(extended(key_f1) + extended(key_left));
    ASSERT_EQ(shows_frame(frame), 0);
    ASSERT_EQ(tool(XDOTOOL, {"windowmove", "--sync", window_id, "0", "0"}).status, 0);  // all of it on the desktop
    for (auto [width, height, scale] : {std::tuple{1000, 700, 1}, {1279, 1023, 1}, {1280, 1024, 2}, {1280, 960, 2}}) {
        ASSERT_EQ(
            tool(XDOTOOL, {"windowsize", "--sync", window_id, std::to_string(width), std::to_string(height)}).status,
            0);
        int shown = 0;
        EXPECT_EQ(shows_frame(frame, &shown), 0) << width << "x" << height;
        EXPECT_EQ(shown, scale) << width << "x" << height;
        EXPECT_EQ(screenshot().width, width);
    }
}

TEST_F(window, anExposedWindowIsRedrawn) {
    start_viewer();
    type_keys({"F1", "Up"});
    image frame = headless_screen(extended(key_f1) + extended(key_up));
    ASSERT_EQ(shows_frame(frame), 0);
    ASSERT_EQ(tool(XDOTOOL, {"windowunmap", "--sync", window_id}).status, 0);  // Xvfb keeps nothing of it
    ASSERT_EQ(tool(XDOTOOL, {"windowmap", "--sync", window_id}).status, 0);
    EXPECT_EQ(shows_frame(frame), 0);
}

TEST_F(window, closingTheWindowEndsLikeEsc) {
    start_viewer();
    close_window();
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

TEST_F(window, endSignalsEndWith128PlusTheSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGSEGV, SIGRTMIN}) {
        start_viewer();
        kill(viewer.pid, sig);
        EXPECT_EQ(viewer_status(), 128 + sig) << strsignal(sig);
        EXPECT_EQ(viewer_output(), "") << strsignal(sig);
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
        while (event.type != MapRequest && wait_for(ConnectionNumber(x), window_limit))
            while (XPending(x) && event.type != MapRequest) XNextEvent(x, &event);
        ASSERT_EQ(event.type, MapRequest) << "cutcube never asked for its window to be mapped";
        kill(viewer.pid, sig);
        EXPECT_EQ(viewer_status(), 128 + sig) << "window unmapped, " << strsignal(sig);
        EXPECT_EQ(viewer_output(), "") << strsignal(sig);
    }
    XCloseDisplay(x);
    kill(server, SIGSTOP);
    viewer = start(VIEWER, {}, environment());
    // Asleep in its connection's set-up, which the server never answers.
    auto connected = [&] {
        if (process_fields(viewer.pid).substr(0, 1) != "S") return false;
        std::error_code failed;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(viewer.pid) + "/fd", failed))
            if (std::filesystem::read_symlink(fd.path(), failed).string().rfind("socket:", 0) == 0) return true;
        return false;
    };
    for (auto deadline = clock_type::now() + window_limit; !connected() && clock_type::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(connected());
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer_status(), 128 + SIGTERM) << "server stopped";
    EXPECT_EQ(viewer_output(), "");
    kill(server, SIGCONT);
}

// The window waits on its X connection and the platform's signals in one
// poll, on one thread; an ending signal ends it while the X server is
// stopped, whether the viewer waits for a key or is blocked on the server
// in the middle of a burst of keys: nothing on the way out waits on it.
TEST_F(window, runsOnOneThreadAndEndsOnASignalWhileTheServerIsStopped) {
    std::vector<std::string> burst = {"key", "--delay", "0"};
    burst.insert(burst.end(), 600, "Right");
    for (bool drawing : {false, true}) {
        SCOPED_TRACE(drawing ? "drawing" : "waiting for a key");
        if (server <= 0) {
            ASSERT_TRUE(start_server({}));
        }
        start_viewer();
        size_t threads = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(viewer.pid) + "/task")) {
            (void)task;
            ++threads;
        }
        EXPECT_EQ(threads, 1u);
        std::thread typing;
        if (drawing) {
            const double idle = cpu_seconds(viewer.pid);
            typing = std::thread([&] { tool(XDOTOOL, burst); });
            EXPECT_TRUE(wait_until_busy(viewer.pid, idle)) << "cutcube never took the keys";
        }
        kill(server, SIGSTOP);
        // Stopped, and the viewer asleep: in its wait, or on the server.
        auto asleep = [&] {
            return process_fields(server).substr(0, 1) == "T" && process_fields(viewer.pid).substr(0, 1) == "S";
        };
        for (auto deadline = clock_type::now() + window_limit; !asleep() && clock_type::now() < deadline;)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(asleep());
        kill(viewer.pid, SIGTERM);
        EXPECT_EQ(viewer_status(), 128 + SIGTERM);
        EXPECT_EQ(viewer_output(), "");
        kill(server, SIGCONT);
        if (typing.joinable()) typing.join();
        stop_server();
    }
}

TEST_F(window, losingTheXServerEndsTheProgramSilently) {
    start_viewer();
    stop_server(SIGKILL);
    EXPECT_EQ(viewer_status(), 1);
    EXPECT_EQ(viewer_output(), "");
}

// The ways out once more, while a burst of keys is still being drawn, and the
// server dropping the client (xkill) and another client destroying the window
// as well: each ends the program within the wait, silently and with no crash.
TEST_F(window, everyWayOutEndsItWhileDrawingToo) {
    auto drop_client = [&] { tool(XDOTOOL, {"windowkill", window_id}); };
    auto destroy_window = [&] { tool(XDOTOOL, {"windowclose", window_id}); };  // another client's XDestroyWindow
    struct {
        const char* what;
        bool drawing;
        std::function<void()> act;
        int status;
    } cases[] = {
        {"the server drops the client", false, drop_client, 1},
        {"the server drops the client", true, drop_client, 1},
        {"the close button", true, [&] { close_window(); }, 0},
        {"another client destroys the window", false, destroy_window, 0},
        {"another client destroys the window", true, destroy_window, 0},
        {"SIGTERM", true, [&] { kill(viewer.pid, SIGTERM); }, 128 + SIGTERM},
        {"the X server killed", true, [&] { stop_server(SIGKILL); }, 1},
    };
    std::vector<std::string> burst = {"key", "--delay", "0"};
    burst.insert(burst.end(), 600, "Right");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.drawing ? ", while drawing" : ""));
        if (server <= 0) {
            ASSERT_TRUE(start_server({}));
        }
        start_viewer();
        std::thread typing;
        if (c.drawing) {  // act once it has begun on the keys: it uses no CPU while it waits for one
            const double idle = cpu_seconds(viewer.pid);
            typing = std::thread([&] { tool(XDOTOOL, burst); });
            EXPECT_TRUE(wait_until_busy(viewer.pid, idle)) << "cutcube never took the keys";
        }
        c.act();
        EXPECT_EQ(viewer_status(), c.status);
        if (typing.joinable()) typing.join();
        EXPECT_EQ(viewer_output(), "");
    }
}

// A program that polls wakes up; one that blocks in its event wait is never
// scheduled while nothing happens.
TEST_F(window, waitingForAKeyNeverWakesUp) {
    start_viewer();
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
    stop_server();
    std::string authority = ::testing::TempDir() + "cutcube-xauthority-" + std::to_string(getpid());
    write_authority(authority);
    ASSERT_TRUE(start_server({"-auth", authority}));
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
    EXPECT_NE(wait_for_window(display, viewer.pid, window_limit).id, 0u);
    own ? setenv("XAUTHORITY", kept.c_str(), 1) : unsetenv("XAUTHORITY");
    std::remove(authority.c_str());
}

}  // namespace
