// SPDX-License-Identifier: MIT
// The keyboard as a PC BIOS gave it, one row a key position: the codes a key
// gives alone and with Shift, Ctrl or Alt. The displays that read keys by
// position read this table: the window by SDL's scancodes, the terminal for
// the keys that arrive as escape sequences, and the page, whose copy the web
// build writes from it (programs/page_key_table.cpp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

// A getch code as one key gives it: an ordinary code 1 to 255; `ext(scan)`
// for an extended key, which getch returns as 0 and then the scan code; or
// `none`, when the key's text, if it has any, is what counts.
constexpr uint16_t none = 0;
constexpr uint16_t extended_bit = 0x100;
constexpr uint16_t ext(int scan) { return uint16_t(extended_bit | scan); }

struct key_row {
    uint16_t usage;    // the position as a USB HID usage (keyboard page), which SDL's scancodes are
    const char* code;  // the position as KeyboardEvent.code names it
    uint16_t plain, shift, ctrl, alt;
    bool keypad = false;  // gives its digit as text with NumLock on (or Shift with it off)
};

// Ctrl with a letter goes by the letter, wherever the layout puts it, and
// is left to each display.
// clang-format off
inline constexpr key_row key_table[] = {
    // usage code           plain     shift     ctrl      alt
    {0x29, "Escape",        27,       27,       27,       ext(1)},
    {0x28, "Enter",         13,       13,       10,       none},  // Alt+Enter is the display's own
    {0x58, "NumpadEnter",   13,       13,       10,       none},
    {0x2a, "Backspace",     8,        8,        127,      ext(14)},
    {0x2b, "Tab",           9,        ext(15),  ext(148), ext(165)},
    {0x3a, "F1",            ext(59),  ext(84),  ext(94),  ext(104)},
    {0x3b, "F2",            ext(60),  ext(85),  ext(95),  ext(105)},
    {0x3c, "F3",            ext(61),  ext(86),  ext(96),  ext(106)},
    {0x3d, "F4",            ext(62),  ext(87),  ext(97),  ext(107)},
    {0x3e, "F5",            ext(63),  ext(88),  ext(98),  ext(108)},
    {0x3f, "F6",            ext(64),  ext(89),  ext(99),  ext(109)},
    {0x40, "F7",            ext(65),  ext(90),  ext(100), ext(110)},
    {0x41, "F8",            ext(66),  ext(91),  ext(101), ext(111)},
    {0x42, "F9",            ext(67),  ext(92),  ext(102), ext(112)},
    {0x43, "F10",           ext(68),  ext(93),  ext(103), ext(113)},
    {0x44, "F11",           ext(133), ext(135), ext(137), ext(139)},
    {0x45, "F12",           ext(134), ext(136), ext(138), ext(140)},
    {0x52, "ArrowUp",       ext(72),  ext(72),  ext(141), ext(152)},
    {0x50, "ArrowLeft",     ext(75),  ext(75),  ext(115), ext(155)},
    {0x4f, "ArrowRight",    ext(77),  ext(77),  ext(116), ext(157)},
    {0x51, "ArrowDown",     ext(80),  ext(80),  ext(145), ext(160)},
    {0x4a, "Home",          ext(71),  ext(71),  ext(119), ext(151)},
    {0x4d, "End",           ext(79),  ext(79),  ext(117), ext(159)},
    {0x4b, "PageUp",        ext(73),  ext(73),  ext(132), ext(153)},
    {0x4e, "PageDown",      ext(81),  ext(81),  ext(118), ext(161)},
    {0x49, "Insert",        ext(82),  ext(82),  ext(146), ext(162)},
    {0x4c, "Delete",        ext(83),  ext(83),  ext(147), ext(163)},
    {0x60, "Numpad8",       ext(72),  ext(72),  ext(141), none, true},
    {0x5c, "Numpad4",       ext(75),  ext(75),  ext(115), none, true},
    {0x5e, "Numpad6",       ext(77),  ext(77),  ext(116), none, true},
    {0x5a, "Numpad2",       ext(80),  ext(80),  ext(145), none, true},
    {0x5f, "Numpad7",       ext(71),  ext(71),  ext(119), none, true},
    {0x59, "Numpad1",       ext(79),  ext(79),  ext(117), none, true},
    {0x61, "Numpad9",       ext(73),  ext(73),  ext(132), none, true},
    {0x5b, "Numpad3",       ext(81),  ext(81),  ext(118), none, true},
    {0x62, "Numpad0",       ext(82),  ext(82),  ext(146), none, true},
    {0x63, "NumpadDecimal", ext(83),  ext(83),  ext(147), none, true},
    {0x1e, "Digit1",        none,     none,     none,     ext(120)},
    {0x1f, "Digit2",        none,     none,     ext(3),   ext(121)},
    {0x20, "Digit3",        none,     none,     none,     ext(122)},
    {0x21, "Digit4",        none,     none,     none,     ext(123)},
    {0x22, "Digit5",        none,     none,     none,     ext(124)},
    {0x23, "Digit6",        none,     none,     30,       ext(125)},
    {0x24, "Digit7",        none,     none,     none,     ext(126)},
    {0x25, "Digit8",        none,     none,     none,     ext(127)},
    {0x26, "Digit9",        none,     none,     none,     ext(128)},
    {0x27, "Digit0",        none,     none,     none,     ext(129)},
    {0x2d, "Minus",         none,     none,     31,       ext(130)},
    {0x2e, "Equal",         none,     none,     none,     ext(131)},
    {0x14, "KeyQ",          none,     none,     none,     ext(16)},
    {0x1a, "KeyW",          none,     none,     none,     ext(17)},
    {0x08, "KeyE",          none,     none,     none,     ext(18)},
    {0x15, "KeyR",          none,     none,     none,     ext(19)},
    {0x17, "KeyT",          none,     none,     none,     ext(20)},
    {0x1c, "KeyY",          none,     none,     none,     ext(21)},
    {0x18, "KeyU",          none,     none,     none,     ext(22)},
    {0x0c, "KeyI",          none,     none,     none,     ext(23)},
    {0x12, "KeyO",          none,     none,     none,     ext(24)},
    {0x13, "KeyP",          none,     none,     none,     ext(25)},
    {0x2f, "BracketLeft",   none,     none,     27,       ext(26)},
    {0x30, "BracketRight",  none,     none,     29,       ext(27)},
    {0x04, "KeyA",          none,     none,     none,     ext(30)},
    {0x16, "KeyS",          none,     none,     none,     ext(31)},
    {0x07, "KeyD",          none,     none,     none,     ext(32)},
    {0x09, "KeyF",          none,     none,     none,     ext(33)},
    {0x0a, "KeyG",          none,     none,     none,     ext(34)},
    {0x0b, "KeyH",          none,     none,     none,     ext(35)},
    {0x0d, "KeyJ",          none,     none,     none,     ext(36)},
    {0x0e, "KeyK",          none,     none,     none,     ext(37)},
    {0x0f, "KeyL",          none,     none,     none,     ext(38)},
    {0x33, "Semicolon",     none,     none,     none,     ext(39)},
    {0x34, "Quote",         none,     none,     none,     ext(40)},
    {0x35, "Backquote",     none,     none,     none,     ext(41)},
    {0x31, "Backslash",     none,     none,     28,       ext(43)},
    {0x1d, "KeyZ",          none,     none,     none,     ext(44)},
    {0x1b, "KeyX",          none,     none,     none,     ext(45)},
    {0x06, "KeyC",          none,     none,     none,     ext(46)},
    {0x19, "KeyV",          none,     none,     none,     ext(47)},
    {0x05, "KeyB",          none,     none,     none,     ext(48)},
    {0x11, "KeyN",          none,     none,     none,     ext(49)},
    {0x10, "KeyM",          none,     none,     none,     ext(50)},
    {0x36, "Comma",         none,     none,     none,     ext(51)},
    {0x37, "Period",        none,     none,     none,     ext(52)},
    {0x38, "Slash",         none,     none,     none,     ext(53)},
};
// clang-format on

// The row of the key at `usage`, or null.
constexpr const key_row* key_at(int usage) {
    for (const key_row& row : key_table)
        if (row.usage == usage) return &row;
    return nullptr;
}

// The row of the key KeyboardEvent.code calls `code`; a name that is not in
// the table does not compile where a constant is needed.
constexpr const key_row& key_named(std::string_view code) {
    for (const key_row& row : key_table)
        if (row.code == code) return row;
    std::abort();
}

// Alt before Ctrl before Shift, as the BIOS weighed them.
constexpr uint16_t code_with(const key_row& row, bool shift, bool ctrl, bool alt) {
    return alt ? row.alt : ctrl ? row.ctrl : shift ? row.shift : row.plain;
}
