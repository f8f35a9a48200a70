// SPDX-License-Identifier: MIT
// Long runs under valgrind's memcheck: no error, no definite leak.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "program.h"

namespace {

// `count` random keys of every kind that neither end the run nor reach a
// fault: no Esc, no extended 27, and zoom and view-angle presses kept in bounds.
std::string randomkeys(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string keys;
    int zoom = 0, alpha = 0, beta = 0;
    while (count > 0) {
        int code = int(random() % 256);
        if (code == 27) continue;
        if (code != 0) {
            keys += char(code);
        } else {
            code = int(random() % 256);
            if (random() % 2) code = int(59 + random() % 22);  // more of the commands
            if (code == 27) continue;
            if (code == 60 && zoom >= 20) code = 61;
            zoom += code == 60 ? 1 : code == 61 && zoom > -40 ? -1 : 0;
            if ((code == 62 && ++alpha > 120) || (code == 63 && ++beta > 120)) continue;
            keys += {'\0', char(code)};
        }
        --count;
    }
    return keys + "\033";
}

TEST(longrun, hundredThousandKeysUnderMemcheck) {
    finished run = runprogram("/usr/bin/valgrind",
                              {"--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                               "--errors-for-leak-kinds=definite", "--quiet", HEADLESS, "--size", "320x200"},
                              randomkeys(100000, 7));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// `count` random key presses for xdotool, of every kind the window maps, that
// neither end the run nor reach a fault: no Esc, and no more F2, F4 or F5 in
// all than stay clear of the fault, whatever becomes of the others. When the
// program falls behind the typing, SDL may take a modifier as held or let go
// a few keys early (from the keyboard as it is now): so no brackets, as
// Ctrl+[ is Esc and Alt+] the extended 27, and no modifiers on F2, F4 and F5.
// No key follows itself: two presses of one key in the same millisecond read
// as a repeat, which the window may drop.
std::vector<std::string> randomwindowkeys(int count, uint32_t seed) {
    std::vector<std::string> keys = {"Left",      "Right",     "Up",        "Down",   "F1",       "F3",      "F6",
                                     "F10",       "F11",       "F12",       "Home",   "End",      "Prior",   "Next",
                                     "Insert",    "Delete",    "KP_Left",   "KP_Up",  "KP_Right", "KP_Down", "KP_Home",
                                     "KP_Delete", "Tab",       "BackSpace", "Return", "space",    "minus",   "comma",
                                     "shift+Tab", "ctrl+Left", "alt+Up"};
    for (char c = 'a'; c <= 'z'; ++c)
        for (const char* modifier : {"", "shift+", "ctrl+", "alt+"}) keys.push_back(modifier + std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) keys.insert(keys.end(), {std::string(1, c), "alt+" + std::string(1, c)});
    for (int f : {1, 3, 6, 7, 8, 9, 10})  // not F2, F4 or F5, which a modifier let go early makes the plain key
        for (const char* modifier : {"shift+", "ctrl+", "alt+"}) keys.push_back(modifier + ("F" + std::to_string(f)));
    std::mt19937 random(seed);
    std::vector<std::string> presses;
    int zoomsin = 0, alphas = 0, betas = 0;
    auto base = [](const std::string& key) { return key.substr(key.rfind('+') + 1); };
    while (int(presses.size()) < count) {
        std::string key =
            random() % 8 == 0 ? std::vector<std::string>{"F2", "F4", "F5"}[random() % 3] : keys[random() % keys.size()];
        if ((key == "F2" && ++zoomsin > 150) || (key == "F4" && ++alphas > 100) || (key == "F5" && ++betas > 100))
            continue;
        if (!presses.empty() && base(presses.back()) == base(key)) continue;
        presses.push_back(key);
    }
    return presses;
}

// The CPU time a process has used, in clock ticks, or -1 when it is gone.
long cputime(int pid) {
    std::string stat = processfields(pid);
    if (stat.empty()) return -1;
    std::istringstream fields(stat);
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

// Waits until the process has used no CPU for a second: true when it is then
// still alive, false when it ended, or kept busy for five minutes.
bool waitsforakey(int pid) {
    long before = cputime(pid);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long now = cputime(pid);
        if (now < 0) return false;
        if (now == before) return true;
        before = now;
    }
    return false;
}

// The same in a window under Xvfb, the keys typed with xdotool.
TEST(longrun, tenThousandKeysInAWindowUnderMemcheck) {
    // 800x600: the window at scale 1, which memcheck draws four times as fast as at 2.
    const xserver server = startxvfb(XVFB, "800x600x24");
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    // No D-Bus session: without an address libdbus would try to start one
    // through dbus-launch, which may outlive the test (and leaks a buffer
    // when it cannot).
    const std::vector<std::string> environment = {
        "DISPLAY=" + server.display, "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    finished run;
    std::thread viewer([&] {
        run = runprogram(
            "/usr/bin/timeout",
            {"-s", "KILL", "600", "/usr/bin/valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
             "--errors-for-leak-kinds=definite", "--child-silent-after-fork=yes", "--quiet", VIEWER},
            "", environment);
    });
    bool shown = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !shown && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        shown = runprogram(XDOTOOL, {"search", "--onlyvisible", "--name", "^cutcube"}, "", environment).status == 0;
    EXPECT_TRUE(shown) << "no cutcube window appeared";
    int pid = std::atoi(
        runprogram(XDOTOOL, {"search", "--onlyvisible", "--name", "^cutcube", "getwindowpid"}, "", environment)
            .out.c_str());
    std::vector<std::string> presses = randomwindowkeys(10000, 11);
    for (size_t at = 0; shown && at < presses.size(); at += 500) {
        std::vector<std::string> args = {"key", "--delay", "0"};
        args.insert(args.end(), presses.begin() + long(at), presses.begin() + long(std::min(at + 500, presses.size())));
        EXPECT_EQ(runprogram(XDOTOOL, args, "", environment).status, 0);
    }
    // Once it has taken every key it waits, using no CPU: it must still be
    // there then, so that it is the last key, Esc, that ends it.
    if (shown) {
        EXPECT_TRUE(pid > 0 && waitsforakey(pid)) << "cutcube ended before its Esc";
    }
    runprogram(XDOTOOL, {"key", "Escape"}, "", environment);
    viewer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    kill(server.pid, SIGTERM);
    finish(server.pid, std::chrono::seconds(5));
}

}  // namespace
