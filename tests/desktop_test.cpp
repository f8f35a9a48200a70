// SPDX-License-Identifier: MIT
// The window on a desktop with a real window manager, openbox under Xvfb:
// the window with its title bar and borders fits the screen at the largest
// whole scale that lets it, and carries the icon the build drew.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/backend.h"
#include "support.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

struct rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window's place on the screen, its border included.
rectangle geometry(Display* x, Window window) {
    Window root = 0, child = 0;
    int left = 0, top = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(x, window, &root, &left, &top, &width, &height, &border, &depth)) return {};
    XTranslateCoordinates(x, window, root, 0, 0, &left, &top, &child);
    return {left - int(border), top - int(border), int(width + 2 * border), int(height + 2 * border)};
}

// The window manager's frame around a client: its ancestor just below the root.
Window frame_of(Display* x, Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

class desktop : public ::testing::Test {
   protected:
    x_server server;
    started window_manager, viewer;
    Display* x = nullptr;
    std::string failure;  // why start_desktop found no window

    void TearDown() override { stop_desktop(); }

    void stop_desktop() {
        if (x) XCloseDisplay(x);
        x = nullptr;
        for (pid_t pid : {viewer.pid, window_manager.pid, server.pid})
            if (pid > 0) kill(pid, SIGTERM), finish(pid, 5s);
        viewer = window_manager = {};
        server = {};
    }

    // Xvfb of this size with openbox running on it, and cutcube's window up.
    Window start_desktop(int width, int height) {
        server = start_xvfb(XVFB, std::to_string(width) + "x" + std::to_string(height) + "x24");
        if (server.display.empty() || !(x = XOpenDisplay(server.display.c_str()))) return 0;
        const std::vector<std::string> environment = {"DISPLAY=" + server.display, "WAYLAND_DISPLAY="};
        // openbox says it is the window manager before it manages windows: a
        // window mapped in between may stay unmapped for good. Its --startup
        // command runs once it manages them, and writes to a pipe the test reads.
        const std::string ready = ::testing::TempDir() + "cutcube-openbox-" + std::to_string(getpid());
        std::remove(ready.c_str());
        if (mkfifo(ready.c_str(), 0600) != 0) return 0;
        const int started = open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        window_manager = start(OPENBOX, {"--startup", "sh -c 'echo > " + ready + "'"}, environment, false);
        const bool managing = started >= 0 && wait_for(started, 10s);
        if (started >= 0) close(started);
        std::remove(ready.c_str());
        if (!managing || property(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
            failure = "no window manager";
            return 0;
        }
        viewer = start(VIEWER, {}, environment, false);
        const shown_window shown = wait_for_window(server.display, viewer.pid, 10s);
        failure = shown.id ? "a window titled \"" + shown.title + "\"" : shown.failure;
        return shown.title.rfind("cutcube", 0) == 0 ? shown.id : 0;
    }

    // The window's _NET_WM_ICON once it is one of `size` x `size` pixels, or
    // as it is after 10 s: openbox gives a window that has none its own
    // icon, so the one read is waited for.
    std::vector<unsigned long> icon_of(Window window, unsigned long size) {
        XSelectInput(x, window, PropertyChangeMask);
        XSync(x, False);  // from here on every change is heard of
        std::vector<unsigned long> icon;
        for (auto deadline = clock_type::now() + 10s;;) {
            icon = property(x, window, "_NET_WM_ICON", XA_CARDINAL);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            if ((icon.size() >= 2 && icon[0] == size && icon[1] == size) || left.count() < 0) return icon;
            if (!XPending(x)) wait_for(ConnectionNumber(x), left);
            for (XEvent event; XPending(x);) XNextEvent(x, &event);
        }
    }
};

TEST_F(desktop, theFramedWindowFitsTheScreenAtTheLargestWholeScale) {
    struct {
        int width, height;
    } screens[] = {{2560, 1440}, {1300, 970}};
    for (auto [width, height] : screens) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Window window = start_desktop(width, height);
        ASSERT_NE(window, 0u) << "no cutcube window on " << server.display << ": " << failure;
        // Once the frame is known the window settles at the scale it leaves room for.
        std::vector<unsigned long> extents;  // left, right, top, bottom
        rectangle client, frame;
        int scale = 0;
        for (auto deadline = clock_type::now() + 10s; clock_type::now() < deadline;) {
            extents = property(x, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            if (extents.size() == 4) {
                const int across = width - int(extents[0] + extents[1]), down = height - int(extents[2] + extents[3]);
                scale = std::min(across / screen_width, down / screen_height);
                client = geometry(x, window);
                frame = geometry(x, frame_of(x, window));
                if (client.width == screen_width * scale && client.height == screen_height * scale && frame.x >= 0 &&
                    frame.y >= 0)
                    break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(extents.size(), 4u) << "openbox gave the window no frame";
        EXPECT_GE(scale, 1);
        EXPECT_EQ(client.width, screen_width * scale);
        EXPECT_EQ(client.height, screen_height * scale);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.width, width) << "frame " << frame.width << "x" << frame.height << " at " << frame.x;
        EXPECT_LE(frame.y + frame.height, height)
            << "frame " << frame.width << "x" << frame.height << " at " << frame.y;
        stop_desktop();
    }
}

TEST_F(desktop, theWindowShowsTheIconTheBuildDrew) {
    const Window window = start_desktop(1024, 768);
    ASSERT_NE(window, 0u) << "no cutcube window on " << server.display << ": " << failure;
    const std::vector<uint32_t> icon = decode_png(read_file(ICON)).rgb;
    ASSERT_EQ(icon.size(), 64u * 64u) << "no 64x64 icon at " ICON;
    std::vector<unsigned long> shown = icon_of(window, 64);
    ASSERT_EQ(shown.size(), 2 + icon.size());
    EXPECT_EQ(shown[0], 64u);
    EXPECT_EQ(shown[1], 64u);
    size_t differ = 0;
    // Xlib hands 32-bit items over as longs, sign extended.
    for (size_t i = 0; i < icon.size(); ++i) differ += (shown[2 + i] & 0xFFFFFFFFu) != (0xFF000000u | icon[i]);
    EXPECT_EQ(differ, 0u) << "of the icon's pixels differ from " ICON;
}

}  // namespace
