// SPDX-License-Identifier: MIT
// The viewer in its Wayland window: Debian's weston, nested with its x11
// backend on an Xvfb of the test's own, shows its output in one X window,
// which xwd reads back and xdotool types into. The picture is found in it and
// compared, pixel for pixel after undoing the whole scale, with what
// cutcube-headless draws for the same keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support.h"
#include "uinput.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Bounds on waits that end as soon as what they wait for happens; a
// compositor and a window start in well under a second.
constexpr auto start_limit = 60s;

image headless_screen(const std::string& keys) { return decode_png(headless_frame(HEADLESS, keys)); }

// Where the frame shows in a picture of the output, at which whole scale, and
// with how many of the picture's pixels unlike it.
struct placed {
    int scale = 0;  // 0: nowhere
    int left = 0, top = 0;
    long wrong = -1;
};

// Counts no further than `limit`: a place that is no better than the best one
// so far is dropped at once. Scoring each candidate in full takes minutes on
// a busy machine whenever a picture is taken before the compositor has shown
// the frame, which used up the whole wait on one look.
long mismatches(const image& shot, const image& frame, int scale, int left, int top, long limit) {
    if (left < 0 || top < 0 || left + frame.width * scale > shot.width || top + frame.height * scale > shot.height)
        return -1;
    long wrong = 0;
    for (int y = 0; y < frame.height * scale; ++y)
        for (int x = 0; x < frame.width * scale; ++x)
            if (shot.at(left + x, top + y) != frame.at(x / scale, y / scale) && ++wrong >= limit) return wrong;
    return wrong;
}

// The frame's first lit pixel, in reading order, is the first of its colour
// in the picture's area: each pixel of that colour in the shot is tried as
// that pixel, at each whole scale. With `exact`, only a place without a wrong
// pixel counts (wrong stays -1 otherwise); without, the least wrong is found.
placed find_frame(const image& shot, const image& frame, bool exact) {
    size_t first = 0;
    while (first < frame.rgb.size() && frame.rgb[first] == 0) ++first;
    if (first == frame.rgb.size() || shot.width == 0) return {};
    const int fx = int(first % size_t(frame.width)), fy = int(first / size_t(frame.width));
    placed best;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.at(x, y) != frame.rgb[first]) continue;
            for (int scale = 1; scale <= 4; ++scale) {
                const long limit = exact ? 1 : best.wrong >= 0 ? best.wrong : LONG_MAX;
                long wrong = mismatches(shot, frame, scale, x - fx * scale, y - fy * scale, limit);
                if (exact && wrong != 0) continue;
                if (wrong < 0 || (best.wrong >= 0 && wrong >= best.wrong)) continue;
                best = {scale, x - fx * scale, y - fy * scale, wrong};
                if (wrong == 0) return best;
            }
        }
    }
    return best;
}

// The distinct colours in a part of a picture.
std::set<uint32_t> colours_in(const image& shot, int left, int top, int width, int height) {
    std::set<uint32_t> colours;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) colours.insert(shot.at(x, y));
    return colours;
}

// The threads of a running process, from /proc.
int threads_of(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        (void)task;
        ++count;
    }
    return count;
}

// Asleep in a poll, as /proc shows it.
bool waits_in_poll(pid_t pid) {
    return process_fields(pid).substr(0, 1) == "S" &&
           read_file("/proc/" + std::to_string(pid) + "/wchan") == "do_sys_poll";
}

// The viewer that `script` (process `parent`) runs, maybe through a shell,
// once it is asleep in its wait for a key, as /proc shows it; -1 before then.
pid_t waiting_viewer(pid_t parent) {
    pid_t at = parent;
    for (int depth = 0; depth < 3; ++depth) {
        const std::string children =
            read_file("/proc/" + std::to_string(at) + "/task/" + std::to_string(at) + "/children");
        if (children.empty()) return -1;
        at = pid_t(std::stol(children));
        if (read_file("/proc/" + std::to_string(at) + "/comm") != "cutcube\n") continue;
        return waits_in_poll(at) ? at : -1;
    }
    return -1;
}

// The palette, as 0xRRGGBB.
const std::set<uint32_t> palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A viewable top-level window of this class (WM_CLASS; any window for ""),
// and of this width where one is given, or 0.
Window window_of_class(Display* x, const std::string& name, int width = 0) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        XClassHint hint{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            (width == 0 || attributes.width == width) &&
            (name.empty() || (XGetClassHint(x, children[i], &hint) && hint.res_class && name == hint.res_class)))
            found = children[i];
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
}

// An Xvfb and a weston of the test's own, with a runtime folder of its own
// for weston's socket, so that any number of these run side by side.
class wayland : public ::testing::Test {
   protected:
    std::string runtime;  // XDG_RUNTIME_DIR
    const std::string socket = "cutcube-test-" + std::to_string(getpid());
    x_server xvfb;
    pid_t weston = -1;
    std::string weston_window;                // its output's X window
    int output_width = 0, output_height = 0;  // in device pixels
    started viewer;

    void SetUp() override {
        std::string folder = ::testing::TempDir() + "cutcube-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        runtime = folder;
    }

    void TearDown() override {
        if (viewer.pid > 0) finish(viewer.pid, 0ms);
        if (viewer.output >= 0) close(viewer.output);
        if (weston > 0) {
            kill(weston, SIGTERM);
            finish(weston, 5s);
        }
        if (xvfb.pid > 0) {
            kill(xvfb.pid, SIGTERM);
            finish(xvfb.pid, 5s);
        }
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }

    // Waits for weston's socket; false if weston ended first.
    bool wait_for_socket() { return !wait_for_socket(socket).empty(); }

    // Waits for a socket in the runtime folder whose name starts with
    // `prefix`: its name, or "" if the compositor ended first.
    std::string wait_for_socket(const std::string& prefix) {
        for (auto deadline = clock_type::now() + start_limit; clock_type::now() < deadline;) {
            std::error_code error;
            for (const auto& each : std::filesystem::directory_iterator(runtime, error))
                if (each.is_socket() && each.path().filename().string().starts_with(prefix))
                    return each.path().filename();
            if (wait_for_end(weston, 10ms)) return "";
        }
        return "";
    }

    // weston on its x11 backend, with an output of `width` x `height` in its
    // units at `scale` device pixels a unit, filling the Xvfb's screen.
    void start_desktop(int width, int height, int scale) {
        output_width = width * scale;
        output_height = height * scale;
        xvfb = start_xvfb(XVFB, std::to_string(output_width) + "x" + std::to_string(output_height) + "x24");
        ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start: " XVFB;
        weston = start(WESTON,
                       {"--backend=x11-backend.so", "--use-pixman", "--no-config", "--idle-time=0",
                        "--socket=" + socket, "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                        "--scale=" + std::to_string(scale)},
                       {"DISPLAY=" + xvfb.display, "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY="}, false)
                     .pid;
        ASSERT_TRUE(wait_for_socket()) << "weston did not start: " WESTON;
        const Window output = wait_for_window_of_class("Weston Compositor");
        ASSERT_NE(output, 0u) << "weston showed no output";
        weston_window = std::to_string(output);
        ASSERT_TRUE(shows_panel(output_width / 2, 16 * scale)) << "weston showed no panel";
        // Keys go to the output's window; the pointer, which weston draws
        // into its output, to a corner the picture never covers (the panel's).
        ASSERT_EQ(tool(XDOTOOL, {"windowfocus", "--sync", weston_window}).status, 0);
        ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", "0", "0"}).status, 0);
    }

    // The first viewable top-level window of this class (and width) on the
    // Xvfb, once one shows; 0 if none does.
    Window wait_for_window_of_class(const std::string& name, int width = 0) {
        Display* x = XOpenDisplay(xvfb.display.c_str());
        if (!x) return 0;
        Window found = 0;
        for (auto deadline = clock_type::now() + start_limit; !found && clock_type::now() < deadline;) {
            found = window_of_class(x, name, width);
            if (!found) std::this_thread::sleep_for(10ms);
        }
        XCloseDisplay(x);
        return found;
    }

    // A window opened before the panel shows may be placed under it, as
    // weston leaves the panel's rows out of where it places windows only from
    // then on: the panel, 32 units of translucent black over the background,
    // is dark at (x, y) where the background is light.
    bool shows_panel(int x, int y) {
        for (auto deadline = clock_type::now() + start_limit; clock_type::now() < deadline;) {
            const uint32_t colour = screenshot().at(x, y);
            const uint32_t brightest = std::max({colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF});
            if (brightest > 0 && brightest < 0x60) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    finished tool(const char* path, const std::vector<std::string>& args) {
        return run_program(path, args, "", {"DISPLAY=" + xvfb.display});
    }

    // As a Wayland desktop with XWayland starts a program: both displays named.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> all = {"DISPLAY=" + xvfb.display, "WAYLAND_DISPLAY=" + socket,
                                        "XDG_RUNTIME_DIR=" + runtime};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    image screenshot() { return parse_xwd(tool(XWD, {"-root", "-silent"}).out); }

    // Waits for the output to show the frame, where `wanted` says if it is
    // given; where it showed last.
    placed shows_frame(const image& frame, const std::function<bool(const placed&)>& wanted = {}) {
        image shot;
        for (auto deadline = clock_type::now() + start_limit; clock_type::now() < deadline;) {
            shot = screenshot();
            const placed at = find_frame(shot, frame, true);
            if (at.wrong == 0 && (!wanted || wanted(at))) return at;
            std::this_thread::sleep_for(20ms);
        }
        return find_frame(shot, frame, false);  // how near the last look came, for the message
    }

    void type_keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(tool(XDOTOOL, args).status, 0);
    }

    int viewer_status(std::chrono::milliseconds limit = start_limit) { return take_status(viewer, limit); }
    std::string viewer_output() { return take_output(viewer); }
};

struct output_case {
    int width, height, scale;  // the output, in its units, and its device pixels a unit
    int shown;                 // the picture's scale in device pixels
};

// GoogleTest names each case by it.
void PrintTo(const output_case& output, std::ostream* out) {
    *out << output.width << "x" << output.height << " units at scale " << output.scale;
}

class outputs : public wayland, public ::testing::WithParamInterface<output_case> {};

// With both displays named the window goes to Wayland, in device pixels: the
// largest whole scale at which it fits the output with the panel and the
// title bar, and only the palette's colours. Alt+Enter fills the output with
// it, centred, and brings the window back.
TEST_P(outputs, showTheHeadlessFrameInDevicePixels) {
    const output_case output = GetParam();
    start_desktop(output.width, output.height, output.scale);
    viewer = start(VIEWER, {}, environment());
    placed at = shows_frame(headless_screen(""));
    ASSERT_EQ(at.wrong, 0) << "the first frame never showed; status " << viewer_status(0ms)
                           << ", output: " << viewer_output();
    EXPECT_EQ(at.scale, output.shown);
    EXPECT_EQ(threads_of(viewer.pid), 1);
    {
        Display* x = XOpenDisplay(xvfb.display.c_str());
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(window_of(x, viewer.pid), 0u) << "cutcube opened an X11 window";
        XCloseDisplay(x);
    }

    // F6 blinks: the erased screen, then the figure again.
    type_keys({"Left", "Up", "F1", "F2", "F3", "F4", "F5", "Right", "Down", "shift+F1", "F6"});
    const std::string codes = extended(key_left) + extended(key_up) + extended(key_f1) + extended(key_f2) +
                              extended(key_f3) + extended(key_f4) + extended(key_f5) + extended(key_right) +
                              extended(key_down) + extended(84) + extended(64);
    const image frame = headless_screen(codes);
    at = shows_frame(frame);
    EXPECT_EQ(at.wrong, 0);
    EXPECT_EQ(at.scale, output.shown);
    const std::set<uint32_t> colours =
        colours_in(screenshot(), at.left, at.top, frame.width * at.scale, frame.height * at.scale);
    for (uint32_t colour : colours) EXPECT_EQ(palette.count(colour), 1u) << std::hex << colour;
    RecordProperty("colours", int(colours.size()));

    type_keys({"alt+Return"});
    auto centred = [&](const placed& where) {
        return where.left == (output_width - frame.width * where.scale) / 2 &&
               where.top == (output_height - frame.height * where.scale) / 2;
    };
    const placed full = shows_frame(frame, centred);
    EXPECT_EQ(full.wrong, 0) << "full screen";
    EXPECT_EQ(full.scale, output.shown) << "full screen";
    EXPECT_EQ(full.left, (output_width - frame.width * full.scale) / 2) << "full screen";
    EXPECT_EQ(full.top, (output_height - frame.height * full.scale) / 2) << "full screen";
    type_keys({"alt+Return", "F1"});
    const placed back = shows_frame(headless_screen(codes + extended(key_f1)),
                                    [&](const placed& where) { return where.left == at.left && where.top == at.top; });
    EXPECT_EQ(back.wrong, 0) << "back in the window";
    EXPECT_EQ(back.scale, output.shown) << "back in the window";
    EXPECT_EQ(back.left, at.left) << "back in the window";

    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// 1600x1100 device pixels fit the screen twice with room for the frame, and
// so do 800x550 units at 2 device pixels a unit; at 3 a unit, three times.
INSTANTIATE_TEST_SUITE_P(wayland, outputs,
                         ::testing::Values(output_case{1600, 1100, 1, 2}, output_case{800, 550, 2, 2},
                                           output_case{800, 550, 3, 3}),
                         [](const auto& test) { return "scale" + std::to_string(test.param.scale); });

// A point on a picture, {-1, -1} for none.
struct point {
    int x = -1, y = -1;
};

// The centre of the close button of the title bar drawn right above the
// picture, as it shows: the bar is the run of rows of its right end's colour
// up from the picture's top (the button's own, lit or not, on a bar caught
// half redrawn); the "x" is the rightmost group of columns in it that hold
// another colour. None where no bar of at least 8 rows shows yet.
point close_button(const image& shot, const placed& at, int frame_width) {
    const int left = at.left + 1, right = at.left + frame_width * at.scale - 1, bottom = at.top - 1;
    if (bottom < 0) return {};
    const uint32_t bar = shot.at(right, bottom);
    int top = bottom;
    while (top > 0 && shot.at(right, top - 1) == bar) --top;
    if (bottom - top + 1 < 8) return {};
    auto lit = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (shot.at(x, y) != bar) return true;
        return false;
    };
    int last = right;
    while (last > left && !lit(last)) --last;
    int first = last;
    while (first > left && lit(first - 1)) --first;
    if (first <= left) return {};  // no gap before the group: no button of its own
    int high = bottom, low = top;
    for (int y = top; y <= bottom; ++y)
        for (int x = first; x <= last; ++x)
            if (shot.at(x, y) != bar) {
                high = std::min(high, y);
                low = std::max(low, y);
            }
    return {(first + last) / 2, (high + low) / 2};
}

// The close button is found on each look from what the output shows: the
// window may be placed anywhere, show its bar a moment after the picture,
// and move while it starts. A click before the bar takes it is lost, so
// it is found and clicked again until the viewer ends, for as long as a
// start may take.
TEST_F(wayland, closingTheWindowEndsLikeEsc) {
    start_desktop(800, 550, 2);
    viewer = start(VIEWER, {}, environment());
    const image frame = headless_screen("");
    std::string seen = "the first frame never showed";
    bool ended = false;
    for (auto deadline = clock_type::now() + start_limit; !ended && clock_type::now() < deadline;) {
        const image shot = screenshot();
        const placed at = find_frame(shot, frame, true);
        const point button = at.wrong == 0 ? close_button(shot, at, frame.width) : point{};
        if (button.x < 0) {
            if (at.wrong == 0) seen = "no title bar with a button above the picture";
            ended = wait_for_end(viewer.pid, 20ms);
            continue;
        }
        seen = "clicked at " + std::to_string(button.x) + ", " + std::to_string(button.y);
        ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", std::to_string(button.x), std::to_string(button.y)}).status, 0);
        ASSERT_EQ(tool(XDOTOOL, {"click", "1"}).status, 0);
        ended = wait_for_end(viewer.pid, 1s);
        // Off the bar again, where the pointer would hide or light the button.
        if (!ended) {
            ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", "0", "0"}).status, 0);
        }
    }
    EXPECT_TRUE(ended) << seen;
    EXPECT_EQ(viewer_status(0ms), 0);
    EXPECT_EQ(viewer_output(), "");
}

// A double click on the title bar maximizes the window, the picture centred
// in the output below the panel at the same scale; another gives it back.
TEST_F(wayland, aDoubleClickOnTheTitleBarMaximizesAndGivesBack) {
    start_desktop(800, 550, 2);
    viewer = start(VIEWER, {}, environment());
    const image frame = headless_screen("");
    const placed at = shows_frame(frame);
    ASSERT_EQ(at.wrong, 0) << "the first frame never showed";
    // The bar's middle (its left end may lie under the panel's tooltip).
    const int x = at.left + frame.width * at.scale / 2, y = at.top - 12 * at.scale;
    const int panel = 32 * 2, bar = 24 * 2;
    auto double_click = [&] {
        ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
        ASSERT_EQ(tool(XDOTOOL, {"click", "--repeat", "2", "--delay", "80", "1"}).status, 0);
        ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", "0", "0"}).status, 0);
    };
    double_click();
    const placed maximized = shows_frame(frame, [&](const placed& where) { return where.left != at.left; });
    EXPECT_EQ(maximized.scale, 2);
    EXPECT_EQ(maximized.left, (output_width - 1280) / 2);
    EXPECT_EQ(maximized.top, panel + bar + (output_height - panel - bar - 960) / 2);
    double_click();
    const placed back = shows_frame(frame, [&](const placed& where) { return where.left == at.left; });
    EXPECT_EQ(back.left, at.left);
    EXPECT_EQ(back.top, at.top);
}

// sway draws title bars itself and says so through xdg-decoration: the window
// draws none of its own (no pixel of its blue outside the picture). sway
// refuses to run as root, so a root test runs it as nobody.
TEST_F(wayland, aCompositorThatDrawsTitleBarsGetsNoneOfTheWindows) {
    xvfb = start_xvfb(XVFB, "1280x1024x24");
    ASSERT_FALSE(xvfb.display.empty());
    const std::string config = runtime + "/sway.config";
    std::ofstream(config) << "default_border normal\n";
    std::vector<std::string> command = {SWAY, "-c", config};
    if (geteuid() == 0) {
        ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        command.insert(command.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    weston = start(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                   {"DISPLAY=" + xvfb.display, "XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime,
                    "WAYLAND_DISPLAY=", "WLR_BACKENDS=x11", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                   false)
                 .pid;
    const std::string name = wait_for_socket("wayland-");
    ASSERT_FALSE(name.empty()) << "sway did not start: " SWAY;
    // Its socket comes before its output and its keyboard: its output's X
    // window shows once both are there.
    ASSERT_NE(wait_for_window_of_class(""), 0u) << "sway showed no output";
    viewer = start(VIEWER, {}, {"WAYLAND_DISPLAY=" + name, "XDG_RUNTIME_DIR=" + runtime, "DISPLAY="});
    const image frame = headless_screen("");
    const placed at = shows_frame(frame);
    ASSERT_EQ(at.wrong, 0) << "the first frame never showed; status " << viewer_status(0ms)
                           << ", output: " << viewer_output();
    const image shot = screenshot();
    long blue = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const bool in_picture = x >= at.left && x < at.left + frame.width * at.scale && y >= at.top &&
                                    y < at.top + frame.height * at.scale;
            if (!in_picture && shot.at(x, y) == 0x0000AA) ++blue;
        }
    EXPECT_EQ(blue, 0);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
}

// SDL_VIDEODRIVER=x11 chooses the X11 display instead.
TEST_F(wayland, sdlVideoDriverChoosesX11) {
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment({"SDL_VIDEODRIVER=x11"}));
    const shown_window shown = wait_for_window(xvfb.display, viewer.pid, start_limit);
    EXPECT_NE(shown.id, 0u) << shown.failure;
}

// weston's headless backend has no seat: it counts as no display at all,
// and an X11 display, when one is named, is used.
TEST_F(wayland, aDisplayWithoutAKeyboardCountsAsNone) {
    weston = start(WESTON, {"--backend=headless-backend.so", "--no-config", "--idle-time=0", "--socket=" + socket},
                   {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=", "DISPLAY="}, false)
                 .pid;
    ASSERT_TRUE(wait_for_socket()) << "weston did not start: " WESTON;
    const std::vector<std::string> wayland_only = {"WAYLAND_DISPLAY=" + socket, "XDG_RUNTIME_DIR=" + runtime,
                                                   "DISPLAY="};
    for (const char* driver : {"SDL_VIDEODRIVER=", "SDL_VIDEODRIVER=wayland"}) {
        std::vector<std::string> settings = wayland_only;
        settings.push_back(driver);
        started run = start(VIEWER, {}, settings);
        EXPECT_EQ(finish(run.pid, 10s), 1) << driver;
        EXPECT_EQ(drain(run.output), "") << driver;
    }
    xvfb = start_xvfb(XVFB, "1280x1024x24");
    ASSERT_FALSE(xvfb.display.empty());
    viewer = start(VIEWER, {}, environment());
    const shown_window shown = wait_for_window(xvfb.display, viewer.pid, start_limit);
    EXPECT_NE(shown.id, 0u) << "no window on the X11 display: " << shown.failure;
}

// The compositor repeats nothing itself: the viewer repeats a held key at
// the rate it gives, so that holding F2 zooms in until the fault ends it.
TEST_F(wayland, holdingF2ReachesTheFault) {
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment());
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    ASSERT_EQ(tool(XDOTOOL, {"keydown", "F2"}).status, 0);
    EXPECT_EQ(viewer_status(), 1);
    EXPECT_EQ(viewer_output(), "Floating point error: Domain.\n");
    ASSERT_EQ(tool(XDOTOOL, {"keyup", "F2"}).status, 0);
}

// A key already down as the window takes the focus (the Esc that started it
// from a launcher, say) is no press, nor does it repeat: only keys that go
// down while the window has the focus count.
TEST_F(wayland, aKeyHeldWhenItOpensIsNoPress) {
    start_desktop(800, 550, 1);
    ASSERT_EQ(tool(XDOTOOL, {"keydown", "Escape"}).status, 0);
    viewer = start(VIEWER, {}, environment());
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    type_keys({"Left"});
    EXPECT_EQ(shows_frame(headless_screen(extended(75))).wrong, 0);
    ASSERT_EQ(tool(XDOTOOL, {"keyup", "Escape"}).status, 0);
    type_keys({"Up"});
    EXPECT_EQ(shows_frame(headless_screen(extended(75) + extended(72))).wrong, 0);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// What the viewer asked of the compositor after a key, from libwayland's
// log of its requests and events (WAYLAND_DEBUG): each line's request or
// event, "wl_surface@3.attach(" say, in order.
std::vector<std::string> protocol_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t name = line.find_first_not_of(" ->", line.find(']') + 1);
        if (line.rfind('[', 0) == 0 && name != std::string::npos) lines.push_back(line.substr(name));
    }
    return lines;
}

// The index of the first line from `from` on that starts with `start` and
// holds `part`, or the end.
size_t find_line(const std::vector<std::string>& lines, size_t from, const std::string& start,
                 const std::string& part = "") {
    while (from < lines.size() && (lines[from].rfind(start, 0) != 0 || lines[from].find(part) == std::string::npos))
        ++from;
    return from;
}

// A key that changes nothing (a) sends the compositor nothing; F6, which
// erases the figure and draws it again as it was, blinks: the erased screen
// goes up on its own, with a frame callback, and the figure again only once
// the compositor has shown it. (Their evdev codes: a 30, F6 64.)
TEST_F(wayland, anEraseThatChangesNothingBlinksForAFrame) {
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment({"WAYLAND_DEBUG=client"}));
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    type_keys({"a", "F6", "F1"});
    ASSERT_EQ(shows_frame(headless_screen("a" + extended(64) + extended(59))).wrong, 0);
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    const std::vector<std::string> lines = protocol_lines(viewer_output());
    const size_t letter = find_line(lines, 0, "wl_keyboard@", ", 30, 1)");
    const size_t f6 = find_line(lines, letter, "wl_keyboard@", ", 64, 1)");
    const size_t frame = find_line(lines, f6, "wl_surface@", ".frame(new id wl_callback@");
    ASSERT_LT(frame, lines.size()) << "no frame callback after F6";
    const std::string& asked = lines[frame];
    const std::string surface = asked.substr(0, asked.find('.'));
    const size_t id = asked.find("wl_callback@");
    const std::string callback = asked.substr(id, asked.find(')', id) - id);
    for (size_t i = letter; i < frame; ++i) EXPECT_NE(lines[i].rfind(surface + ".attach(", 0), 0u) << lines[i];
    const size_t erased = find_line(lines, frame, surface + ".attach(");
    const size_t done = find_line(lines, frame, callback + ".done(");
    const size_t figure = find_line(lines, erased + 1, surface + ".attach(");
    EXPECT_LT(erased, done) << "the erased screen never went up";
    EXPECT_LT(done, figure) << "the figure came back before the compositor had shown the erased screen";
    EXPECT_LT(figure, lines.size()) << "the figure never came back";
}

// Dragged by its title bar from an output at scale 1 until it is on one at
// scale 2 too, the window draws itself again in the larger scale's device
// pixels: libwayland's log shows the second output entered, then a buffer
// scale of 2 and buffers of 1280x1008 (the screen at 2 and the bar's 24
// units). weston's x11 backend lays its outputs out side by side, X1 then
// X2, each in an X window of its own.
TEST_F(wayland, aWindowMovedOntoAnOutputOfAnotherScaleIsDrawnAtThatScale) {
    xvfb = start_xvfb(XVFB, "2400x1100x24");
    ASSERT_FALSE(xvfb.display.empty());
    const std::string config = runtime + "/weston.ini";
    std::ofstream(config) << "[output]\nname=X1\nmode=800x550\nscale=1\n[output]\nname=X2\nmode=800x550\nscale=2\n";
    weston = start(WESTON,
                   {"--backend=x11-backend.so", "--use-pixman", "--config=" + config, "--output-count=2",
                    "--idle-time=0", "--socket=" + socket},
                   {"DISPLAY=" + xvfb.display, "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY="}, false)
                 .pid;
    ASSERT_TRUE(wait_for_socket()) << "weston did not start: " WESTON;
    // Both output windows open at the X screen's corner: X2's, the one twice
    // as large, goes beside X1's, where weston's layout has it, and the
    // pointer onto X1's panel, off any window.
    const Window second = wait_for_window_of_class("Weston Compositor", 1600);
    ASSERT_NE(second, 0u) << "weston showed no second output";
    ASSERT_EQ(tool(XDOTOOL, {"windowmove", "--sync", std::to_string(second), "800", "0"}).status, 0);
    ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", "600", "8"}).status, 0);  // on the panel
    ASSERT_TRUE(shows_panel(400, 16)) << "weston showed no panel on X1";
    viewer = start(VIEWER, {}, environment({"WAYLAND_DEBUG=client"}));
    const image frame = headless_screen("");
    const placed at = shows_frame(frame, [](const placed& where) { return where.left + 640 <= 800; });
    ASSERT_EQ(at.wrong, 0) << "the first frame never showed on X1";
    ASSERT_EQ(at.scale, 1);
    // Dragged 300 units right, its right end lies past X1's.
    const int x = at.left + 320, y = at.top - 12;
    ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1"}).status, 0);
    for (int step = 1; step <= 6; ++step)
        ASSERT_EQ(tool(XDOTOOL, {"mousemove", "--sync", std::to_string(x + 50 * step), std::to_string(y)}).status, 0);
    ASSERT_EQ(tool(XDOTOOL, {"mouseup", "1"}).status, 0);
    // The window's bar shows on X2, doubled: 48 rows of its blue.
    bool on_second = false;
    for (auto deadline = clock_type::now() + start_limit; !on_second && clock_type::now() < deadline;) {
        const image shot = screenshot();
        int rows = 0;
        for (int row = 0; row < shot.height; ++row) rows += shot.at(801, row) == 0x0000AA;
        on_second = rows == 48;
        if (!on_second) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(on_second) << "no bar of 48 rows on X2";
    type_keys({"Escape"});
    EXPECT_EQ(viewer_status(), 0);
    const std::vector<std::string> lines = protocol_lines(viewer_output());
    const size_t first = find_line(lines, 0, "wl_surface@", ".enter(wl_output@");
    ASSERT_LT(first, lines.size()) << "no output entered";
    const std::string entered = lines[first];
    size_t next = first + 1;
    while (next < lines.size() &&
           (lines[next].find(".enter(wl_output@") == std::string::npos || lines[next] == entered))
        ++next;
    ASSERT_LT(next, lines.size()) << "no second output entered";
    const size_t scaled = find_line(lines, next, "wl_surface@", ".set_buffer_scale(2)");
    const size_t made = find_line(lines, scaled, "wl_shm_pool@", ", 1280, 1008, 5120, ");
    EXPECT_LT(scaled, lines.size()) << "no buffer scale of 2";
    EXPECT_LT(made, lines.size()) << "no buffers of 1280x1008";
}

// Ctrl+S, typed right behind keys that the viewer takes later, saves the
// screen as those keys leave it, into the folder user-dirs.dirs names, and
// the viewer gets its 19, which changes nothing; Print Screen (evdev 99)
// saves it too, and the viewer gets nothing. The title says where each
// went, and the keys again at the next key pressed.
TEST_F(wayland, ctrlSAndPrintScreenSaveThePictureAndTheTitleSaysWhere) {
    start_desktop(800, 550, 1);
    const std::filesystem::path home = std::filesystem::path(runtime) / "home", pictures = home / "Bilder";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const std::filesystem::path keys = home / "keys";
    viewer = start(VIEWER, {"--record", keys.string()},
                   environment({"WAYLAND_DEBUG=client", "HOME=" + home.string(), "XDG_CONFIG_HOME="}));
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    std::vector<std::filesystem::path> known;
    {
        std::vector<std::string> args = {"key", "--delay", "0", "Left", "F2", "ctrl+s", "Up", "Up"};
        ASSERT_EQ(tool(XDOTOOL, args).status, 0);
    }
    const std::filesystem::path first = new_picture(pictures, known, start_limit);
    ASSERT_FALSE(first.empty()) << "no picture";
    EXPECT_EQ(read_file(first), headless_frame(HEADLESS, extended(75) + extended(60)));
    type_keys({"Print"});
    const std::filesystem::path second = new_picture(pictures, known, start_limit);
    ASSERT_FALSE(second.empty()) << "no picture for Print Screen";
    EXPECT_EQ(read_file(second), headless_frame(HEADLESS, extended(75) + extended(60) + extended(72, 2)));
    type_keys({"F1", "Escape"});
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(read_file(keys), extended(75) + extended(60) + "\x13" + extended(72, 2) + extended(59) + "\x1b");

    const std::vector<std::string> lines = protocol_lines(viewer_output());
    auto titled = [&](size_t from, const std::string& text) {
        return find_line(lines, from, "xdg_toplevel@", ".set_title(\"" + text + "\")");
    };
    const std::string keys_title = "cutcube: arrows turn, F2 F3 zoom, F4 F5 view, F1 colour, Esc ends";
    const size_t saved = titled(0, "cutcube: saved ~/Bilder/" + first.filename().string());
    const size_t print = find_line(lines, saved, "wl_keyboard@", ", 99, 1)");
    const size_t saved_again = titled(print, "cutcube: saved ~/Bilder/" + second.filename().string());
    const size_t f1 = find_line(lines, saved_again, "wl_keyboard@", ", 59, 1)");
    EXPECT_LT(saved, lines.size()) << "the title never said where the first went";
    EXPECT_LT(saved_again, lines.size()) << "the title never said where the second went";
    EXPECT_LT(f1, titled(f1, keys_title)) << "the title never came back at F1";
}

// A pad plugged in before the window opens works it, through SDL's game
// controllers alone: the right shoulder zooms in, the D-pad turns, Back
// ends the program. Only where a pad can be made: /dev/uinput is missing in
// most containers.
TEST_F(wayland, aUinputPadWorksTheViewer) {
    uinput_pad pad;
    if (pad.fd < 0) GTEST_SKIP() << "no pad can be made through /dev/uinput: " << std::strerror(pad.error);
    if (pad.node().empty()) GTEST_SKIP() << "the uinput pad has no node in /dev/input (no devtmpfs on /dev)";
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment());
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    for (auto deadline = clock_type::now() + start_limit;
         input_devices_open(viewer.pid) < 2 && clock_type::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(input_devices_open(viewer.pid), 2) << "the window never opened the pad";
    pad.press(BTN_TR);
    EXPECT_EQ(shows_frame(headless_screen(extended(key_f2))).wrong, 0);
    pad.send(EV_ABS, ABS_HAT0X, -1);
    pad.send(EV_ABS, ABS_HAT0X, 0);
    pad.press(BTN_SOUTH);
    EXPECT_EQ(shows_frame(headless_screen(extended(key_f2) + extended(key_left) + extended(key_f1))).wrong, 0);
    pad.press(BTN_SELECT);
    EXPECT_EQ(viewer_status(), 0);
    EXPECT_EQ(viewer_output(), "");
}

// A compositor that goes away ends the viewer as a lost X server does.
TEST_F(wayland, aCompositorThatGoesAwayEndsItWithStatus1Silently) {
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment());
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    kill(weston, SIGKILL);
    finish(weston, start_limit);
    weston = -1;
    EXPECT_EQ(viewer_status(), 1);
    EXPECT_EQ(viewer_output(), "");
}

// An ending signal ends the viewer while the compositor is stopped: its wait
// takes the signal, and the window is left for the compositor to take back.
TEST_F(wayland, aSignalEndsItWhileTheCompositorIsStopped) {
    start_desktop(800, 550, 1);
    viewer = start(VIEWER, {}, environment());
    ASSERT_EQ(shows_frame(headless_screen("")).wrong, 0) << "the first frame never showed";
    ASSERT_EQ(kill(weston, SIGSTOP), 0);
    for (auto deadline = clock_type::now() + start_limit; !waits_in_poll(viewer.pid);) {
        ASSERT_LT(clock_type::now(), deadline) << "the viewer never waited for a key";
        std::this_thread::sleep_for(10ms);
    }
    kill(viewer.pid, SIGTERM);
    const int status = viewer_status();
    kill(weston, SIGCONT);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(viewer_output(), "");
}

// A compositor on the runtime folder's wayland-0 that neither WAYLAND_DISPLAY
// nor WAYLAND_SOCKET names (an ssh login on the desktop user's machine): the
// viewer draws in its terminal instead, where Esc ends it.
TEST_F(wayland, aCompositorNobodyNamedOpensNoWindow) {
    xvfb = start_xvfb(XVFB, "800x600x24");
    ASSERT_FALSE(xvfb.display.empty());
    weston = start(WESTON,
                   {"--backend=x11-backend.so", "--use-pixman", "--no-config", "--idle-time=0", "--socket=wayland-0",
                    "--width=800", "--height=600"},
                   {"DISPLAY=" + xvfb.display, "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY="}, false)
                 .pid;
    const std::filesystem::path socket_path = std::filesystem::path(runtime) / "wayland-0";
    for (auto deadline = clock_type::now() + start_limit; !std::filesystem::exists(socket_path);) {
        ASSERT_LT(clock_type::now(), deadline) << "weston did not start: " WESTON;
        ASSERT_FALSE(wait_for_end(weston, 10ms)) << "weston ended";
    }
    // The terminal's keys come through a FIFO once the viewer waits for them.
    const std::string keys = runtime + "/keys";
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    viewer = start("/bin/sh", {"-c", "exec script -qfec \"$0\" /dev/null <\"$1\"", VIEWER, keys},
                   {"XDG_RUNTIME_DIR=" + runtime, "LANG=C.UTF-8", "TERM=xterm"});
    const int writer = open(keys.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    pid_t shown = -1;
    for (auto deadline = clock_type::now() + start_limit; shown < 0 && clock_type::now() < deadline;) {
        shown = waiting_viewer(viewer.pid);
        if (shown < 0) std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(shown, 0) << "the viewer never waited for a key";
    // Kept open until the viewer ends: script would pass the FIFO's end on
    // as a ^D, which right behind the Esc would make another key of it.
    EXPECT_EQ(write(writer, "\033", 1), 1);
    EXPECT_EQ(viewer_status(), 0);
    close(writer);
    EXPECT_NE(viewer_output(), "") << "nothing drawn in the terminal";
}

}  // namespace
