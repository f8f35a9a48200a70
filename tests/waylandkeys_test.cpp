// SPDX-License-Identifier: MIT
// The Wayland window's keys: evdev key codes as wl_keyboard sends them, with
// the modifiers xkbcommon reads, to the codes a PC BIOS gave.
#include <gtest/gtest.h>

#include <set>

#include "platform/key_table.h"
#include "platform/wayland/keys.h"

namespace {

// Two table-style checks pin down the key translation. The first feeds an evdev code, a letter and
// the held modifiers to code_of_key and compares the result with a fixed number. The second runs
// usage_of_evdev over codes 0 to 255 and matches what comes back against key_table, so a row that
// no code reaches, or that two codes reach, fails.
constexpr held_modifiers plain{}, shift{true}, ctrl{false, true}, alt{false, false, true},
    num_lock{false, false, false, true}, shift_num_lock{true, false, false, true}, ctrl_alt{false, true, true};

// Sets bit 8 so that a scan code below 256 can't collide with a plain character code: extended(59)
// is 315, while 59 alone would be a semicolon.
constexpr int extended(int scan) { return 0x100 | scan; }

struct key_case {
    const char* what;
    uint32_t evdev;
    // Kept apart from evdev because the two can disagree: code 16 with U'a' expects 1 under Ctrl,
    // following the letter, but extended(16) under Alt, following the position.
    char32_t letter;
    held_modifiers held;
    int expected;  // 0: the key's text counts
};

const key_case key_cases[] = {
    {"Esc", 1, 0, plain, 27},
    {"F1", 59, 0, plain, extended(59)},
    {"F2", 60, 0, plain, extended(60)},
    {"F5", 63, 0, plain, extended(63)},
    {"Shift+F1", 59, 0, shift, extended(84)},
    {"Ctrl+F5", 63, 0, ctrl, extended(98)},
    {"Alt+F1", 59, 0, alt, extended(104)},
    {"F11", 87, 0, plain, extended(133)},
    {"F12", 88, 0, plain, extended(134)},
    {"Up", 103, 0, plain, extended(72)},
    {"Left", 105, 0, plain, extended(75)},
    {"Right", 106, 0, plain, extended(77)},
    {"Down", 108, 0, plain, extended(80)},
    {"Ctrl+Up", 103, 0, ctrl, extended(141)},
    {"Alt+Down", 108, 0, alt, extended(160)},
    {"Home", 102, 0, plain, extended(71)},
    {"End", 107, 0, plain, extended(79)},
    {"PageUp", 104, 0, plain, extended(73)},
    {"PageDown", 109, 0, plain, extended(81)},
    {"Insert", 110, 0, plain, extended(82)},
    {"Delete", 111, 0, plain, extended(83)},
    {"keypad 8 with NumLock off", 72, 0, plain, extended(72)},
    {"keypad 8 with NumLock on: its digit", 72, 0, num_lock, 0},
    {"keypad 8 with NumLock and Shift", 72, 0, shift_num_lock, extended(72)},
    {"keypad 0", 82, 0, plain, extended(82)},
    {"keypad period", 83, 0, plain, extended(83)},
    {"Enter", 28, 0, plain, 13},
    {"keypad Enter", 96, 0, plain, 13},
    {"Ctrl+Enter", 28, 0, ctrl, 10},
    {"Tab", 15, 0, plain, 9},
    {"Shift+Tab", 15, 0, shift, extended(15)},
    {"Backspace", 14, 0, plain, 8},
    {"Ctrl+Backspace", 14, 0, ctrl, 127},
    {"a: its text", 30, U'a', plain, 0},
    {"Ctrl+A", 30, U'a', ctrl, 1},
    {"Ctrl+A where AZERTY puts it", 16, U'a', ctrl, 1},
    {"Ctrl+Z", 44, U'z', ctrl, 26},
    {"Alt+Q by position", 16, U'a', alt, extended(16)},
    {"Ctrl+Alt+Q, as Alt", 16, U'a', ctrl_alt, extended(16)},
    {"Alt+M", 50, U'm', alt, extended(50)},
    {"Ctrl+2", 3, 0, ctrl, extended(3)},
    {"Ctrl+6", 7, 0, ctrl, 30},
    {"Ctrl+minus", 12, 0, ctrl, 31},
    {"Alt+1", 2, 0, alt, extended(120)},
    {"Alt+slash", 53, 0, alt, extended(53)},
    {"Shift alone", 42, 0, shift, 0},
    {"a key beyond the table (Print)", 99, 0, plain, 0},
};

TEST(waylandkeys, giveTheCodesAPcBiosGave) {
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its label.
    for (const key_case& c : key_cases) EXPECT_EQ(code_of_key(c.evdev, c.letter, c.held), c.expected) << c.what;
}

// Each row of the key table is reached by one evdev code.
TEST(waylandkeys, reachEveryRowOfTheKeyTable) {
    // A multiset keeps duplicates, so two codes giving the same usage count as 2 and fail below.
    std::multiset<uint16_t> reached;
    for (uint32_t key = 0; key < 256; ++key)
        if (uint16_t usage = usage_of_evdev(key)) reached.insert(usage);
    for (const key_row& row : key_table) EXPECT_EQ(reached.count(row.usage), 1u) << row.code;
    // With each row counted once, equal totals mean no code yields a usage that the table lacks.
    EXPECT_EQ(reached.size(), std::size(key_table));
}

}  // namespace
