// SPDX-License-Identifier: MIT
// The PC's own codes for keys (pc_codes.txt), which the displays' key tests
// hold the key table against.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct pc_code {
    std::string code;  // the position, as KeyboardEvent.code names it
    int usage;         // the position as a USB HID usage
    std::string held;  // "-", "shift", "ctrl" or "alt"
    std::vector<int> codes;
};

inline std::vector<pc_code> pc_codes() {
    std::ifstream file(PC_CODES);
    if (!file) throw std::runtime_error("cannot read " PC_CODES);
    std::vector<pc_code> keys;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        pc_code key;
        std::string usage;
        fields >> key.code >> usage >> key.held;
        key.usage = std::stoi(usage, nullptr, 16);
        for (int code; fields >> code;) key.codes.push_back(code);
        keys.push_back(key);
    }
    return keys;
}
