// SPDX-License-Identifier: MIT
// The Wayland keyboard's keys as the codes a PC BIOS gave: the key table's
// rows found by the evdev key codes wl_keyboard sends, and the modifiers
// xkbcommon reads from wl_keyboard.modifiers. No connection is needed: the
// tests call it alone.
#pragma once

#include <cstdint>

struct held_modifiers {
    bool shift = false, ctrl = false, alt = false, num_lock = false;
};

// The USB HID usage of the key at evdev code `key`, as key_table.h goes by
// them; 0 for a key that is not in the table.
uint16_t usage_of_evdev(uint32_t key);

// The code of the key at evdev code `key`, or none when its text is what
// counts. `letter` is the lower-case letter the layout gives the key (0 for
// none): Ctrl with a letter goes by the letter, wherever the layout puts it.
uint16_t code_of_key(uint32_t key, char32_t letter, held_modifiers held);
