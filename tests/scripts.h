// SPDX-License-Identifier: MIT
// Seeded random key scripts: the codes of the property tests, which the
// comparison of the headless driver in node with the native one and the long
// runs use as well, storms up to the fault, and key presses for xdotool.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "program.h"

// How many seeded scripts the property tests run, in shards of their own
// that the test runner runs side by side; a shard is named by its first seed.
constexpr uint32_t seeded_script_count = 2000;
inline std::string seeds_from(const testing::TestParamInfo<uint32_t>& shard) {
    return "from" + std::to_string(shard.param);
}

// Where the viewer must stop: the first Esc, or the first extended 27.
inline size_t end_of(const std::vector<uint8_t>& script) {
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == 0) {
            if (++i < script.size() && script[i] == 27) return i + 1;
        } else if (script[i] == 27) {
            return i + 1;
        }
    }
    return script.size();
}

// Random codes of every kind, with storms of the zoom, angle and arrow keys,
// then Esc. Zoom and angle presses are capped so that no run reaches a fault
// here, and so that frames stay small enough to check thousands of runs.
// With `length` 0, 1 to 40 keys or storms, among which an Esc or an extended
// 27 may end the run early (end_of says where); otherwise at least `length`
// codes, none of which ends the run before the last.
inline std::vector<uint8_t> random_script(uint32_t seed, size_t length = 0) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const int16_t storm_keys[] = {key_f2, key_f3, key_f4, key_f5, key_up, key_left, key_right, key_down, key_f1};
    std::vector<uint8_t> script;
    int zoom = 0, alpha = 0, beta = 0;
    auto allowed = [&](int code) {
        if (length && code == 27) return false;
        int& count = code == key_f2 || code == key_f3 ? zoom : code == key_f4 ? alpha : beta;
        if (code < key_f2 || code > key_f5) return true;
        int next = count + (code == key_f3 ? -1 : 1);
        if (next > 14) return false;  // well past the screen edges
        count = std::max(next, -40);  // F3 past that goes uncounted: the zoom stays at most the count
        return true;
    };
    for (int tokens = length ? 0 : 1 + below(40); length ? script.size() < length : tokens > 0; --tokens) {
        int kind = below(10);
        if (kind < 3) {  // an ordinary code
            const uint8_t code = uint8_t(1 + below(255));
            if (!(length && code == 27)) script.push_back(code);
        } else if (kind < 7) {  // any extended code
            int code = below(256);
            if (allowed(code)) script.insert(script.end(), {0, uint8_t(code)});
        } else {  // a storm of one key
            const uint8_t code = uint8_t(storm_keys[below(9)]);
            for (int n = 2 + below(12); n > 0 && allowed(code); --n) script.insert(script.end(), {0, code});
        }
    }
    script.push_back(27);
    return script;
}

// Six storms of keys from F1 to Down, up to 120 presses each, and Esc: zoom
// and angle storms this long run into the floating-point fault.
inline std::string storm_script(uint32_t seed) {
    std::mt19937 random(seed);
    std::string keys;
    for (int storms = 0; storms < 6; ++storms) {
        const int code = int(key_f1 + random() % 22);  // F1 to Down, and the codes between
        keys += extended(code, int(random() % 120));
    }
    return keys + "\033";
}

// `count` random key presses for xdotool, of every kind the window maps, that
// neither end the run nor reach a fault: no Esc, and no more F2, F4 or F5 in
// all than stay clear of the fault, whatever becomes of the others. When the
// program falls behind the typing, SDL may take a modifier as held or let go
// a few keys early (from the keyboard as it is now): so no brackets, as
// Ctrl+[ is Esc and Alt+] the extended 27, and no modifiers on F2, F4 and F5.
// No key follows itself: two presses of one key in the same millisecond read
// as a repeat, which the window may drop.
inline std::vector<std::string> random_window_keys(int count, uint32_t seed) {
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
    int zooms_in = 0, alphas = 0, betas = 0;
    auto base = [](const std::string& key) { return key.substr(key.rfind('+') + 1); };
    while (int(presses.size()) < count) {
        std::string key =
            random() % 8 == 0 ? std::vector<std::string>{"F2", "F4", "F5"}[random() % 3] : keys[random() % keys.size()];
        if ((key == "F2" && ++zooms_in > 150) || (key == "F4" && ++alphas > 100) || (key == "F5" && ++betas > 100))
            continue;
        if (!presses.empty() && base(presses.back()) == base(key)) continue;
        presses.push_back(key);
    }
    return presses;
}
