// SPDX-License-Identifier: MIT
// Long runs under valgrind's memcheck: no error, no definite leak.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <thread>

#include "scripts.h"
#include "support.h"
#include "xserver.h"

namespace {

TEST(longrun, hundredThousandKeysUnderMemcheck) {
    const std::vector<uint8_t> keys = random_script(7, 100000);
    finished run = run_program("/usr/bin/valgrind",
                               {"--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                                "--errors-for-leak-kinds=definite", "--quiet", HEADLESS, "--size", "320x200"},
                               std::string(keys.begin(), keys.end()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// Waits until the process has used no CPU for a second: true when it is then
// still alive, false when it ended, or kept busy for five minutes.
bool waits_for_a_key(int pid) {
    double before = cpu_seconds(pid);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double now = cpu_seconds(pid);
        if (now < 0) return false;
        if (now == before) return true;
        before = now;
    }
    return false;
}

// Under memcheck the window opens in 1.2 to 1.4 s on an idle machine, in up
// to 2.6 s beside a CPU load on every core and in up to 6.7 s beside twice
// that: 60 s is ample.
constexpr auto window_limit = std::chrono::seconds(60);

// The same in a window under Xvfb, the keys typed with xdotool.
TEST(longrun, tenThousandKeysInAWindowUnderMemcheck) {
    // 800x600: the window at scale 1, which memcheck draws four times as fast as at 2.
    const x_server server = start_xvfb(XVFB, "800x600x24");
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    // No D-Bus session: without an address libdbus would try to start one
    // through dbus-launch, which may outlive the test (and leaks a buffer
    // when it cannot).
    const std::vector<std::string> environment = {
        "DISPLAY=" + server.display, "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    // memcheck's report in a file of its own, apart from what the viewer writes.
    const std::string report = ::testing::TempDir() + "cutcube-memcheck-" + std::to_string(getpid());
    const auto begun = std::chrono::steady_clock::now();
    started viewer =
        start("/usr/bin/valgrind",
              {"--tool=memcheck", "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
               "--child-silent-after-fork=yes", "--quiet", "--log-file=" + report, VIEWER},
              environment);
    std::string output;
    std::thread reader([&] { output = drain(viewer.output); });
    const shown_window window = wait_for_window(server.display, viewer.pid, window_limit);
    int status = -1;
    if (window.id) {
        std::vector<std::string> presses = random_window_keys(10000, 11);
        for (size_t at = 0; at < presses.size(); at += 500) {
            std::vector<std::string> args = {"key", "--delay", "0"};
            args.insert(args.end(), presses.begin() + long(at),
                        presses.begin() + long(std::min(at + 500, presses.size())));
            EXPECT_EQ(run_program(XDOTOOL, args, "", environment).status, 0);
        }
        // Once it has taken every key it waits, using no CPU: it must still be
        // there then, so that it is the last key, Esc, that ends it.
        EXPECT_TRUE(waits_for_a_key(viewer.pid)) << "cutcube ended before its Esc";
        run_program(XDOTOOL, {"key", "Escape"}, "", environment);
        status = finish(viewer.pid, std::chrono::minutes(5));
    } else {
        status = finish(viewer.pid, std::chrono::milliseconds(0));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    reader.join();
    const std::string memcheck = read_file(report);
    std::remove(report.c_str());
    if (!window.id) {
        ADD_FAILURE() << "no cutcube window appeared: " << window.failure << ", after " << std::fixed
                      << std::setprecision(1) << seconds << " s; its status " << status
                      << " (-1: still running, and killed)\ncutcube wrote: " << output
                      << "\nmemcheck wrote: " << memcheck;
    } else {
        EXPECT_EQ(window.title.rfind("cutcube", 0), 0u) << window.title;
    }
    EXPECT_EQ(status, 0) << output << memcheck;
    EXPECT_EQ(output, "");
    EXPECT_EQ(memcheck, "");
    kill(server.pid, SIGTERM);
    finish(server.pid, std::chrono::seconds(5));
}

}  // namespace
