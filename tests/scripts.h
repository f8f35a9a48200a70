// SPDX-License-Identifier: MIT
// The seeded random key scripts of the property tests, which the comparison
// of the headless driver in node with the native one runs as well.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "program.h"

// How many seeded scripts the property tests run, in shards of their own
// that the test runner runs side by side; a shard is named by its first seed.
constexpr uint32_t seeded_scripts = 2000;
inline std::string seeds_from(const testing::TestParamInfo<uint32_t>& shard) {
    return "from" + std::to_string(shard.param);
}

// Where the viewer must stop: the first Esc, or the first extended 27.
inline size_t endof(const std::vector<uint8_t>& script) {
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == 0) {
            if (++i < script.size() && script[i] == 27) return i + 1;
        } else if (script[i] == 27) {
            return i + 1;
        }
    }
    return script.size();
}

// Random codes of every kind, with storms of the zoom, angle and arrow keys.
// Zoom and angle presses are capped so that no run reaches a fault here, and
// so that frames stay small enough to check thousands of runs.
inline std::vector<uint8_t> randomscript(uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const uint8_t stormkeys[] = {60, 61, 62, 63, 72, 75, 77, 80, 59};
    std::vector<uint8_t> script;
    int zoom = 0, alpha = 0, beta = 0;
    auto allowed = [&](int code) {
        int& count = code == 60 || code == 61 ? zoom : code == 62 ? alpha : beta;
        if (code < 60 || code > 63) return true;
        int next = count + (code == 61 ? -1 : 1);
        if (next > 14) return false;  // well past the screen edges
        count = next;
        return true;
    };
    for (int tokens = 1 + below(40); tokens > 0; --tokens) {
        int kind = below(10);
        if (kind < 3) {  // an ordinary code
            script.push_back(uint8_t(1 + below(255)));
        } else if (kind < 7) {  // any extended code
            int code = below(256);
            if (allowed(code)) script.insert(script.end(), {0, uint8_t(code)});
        } else {  // a storm of one key
            uint8_t code = stormkeys[below(9)];
            for (int n = 2 + below(12); n > 0 && allowed(code); --n) script.insert(script.end(), {0, code});
        }
    }
    script.push_back(27);
    return script;
}

// Six storms of keys from F1 to Down, up to 120 presses each, and Esc: zoom
// and angle storms this long run into the floating-point fault.
inline std::string stormscript(uint32_t seed) {
    std::mt19937 random(seed);
    std::string keys;
    for (int storms = 0; storms < 6; ++storms) {
        const int code = int(59 + random() % 22);
        keys += extended(code, int(random() % 120));
    }
    return keys + "\033";
}
