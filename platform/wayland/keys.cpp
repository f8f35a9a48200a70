// SPDX-License-Identifier: MIT
// The evdev key codes of the key table's positions, and the code of a key.
#include "platform/wayland/keys.h"

#include <linux/input-event-codes.h>

#include <iterator>

#include "platform/key_table.h"

namespace {

// Finds the code of a pressed key in two steps: a fixed table turns the evdev code into a usage,
// and the usage picks the key table's row, from which code_with takes the code for the held
// modifiers. Ctrl with a letter goes round both tables. Nothing is kept between calls, so the
// modifiers come in with each one.
struct evdev_key {
    uint16_t evdev, usage;
};

// Every position the key table has a row for, and no other: a key that is
// not here is read by its text.
// clang-format off
constexpr evdev_key evdev_keys[] = {
    {KEY_ESC, 0x29},        {KEY_ENTER, 0x28},      {KEY_KPENTER, 0x58},    {KEY_BACKSPACE, 0x2a},
    {KEY_TAB, 0x2b},        {KEY_F1, 0x3a},         {KEY_F2, 0x3b},         {KEY_F3, 0x3c},
    {KEY_F4, 0x3d},         {KEY_F5, 0x3e},         {KEY_F6, 0x3f},         {KEY_F7, 0x40},
    {KEY_F8, 0x41},         {KEY_F9, 0x42},         {KEY_F10, 0x43},        {KEY_F11, 0x44},
    {KEY_F12, 0x45},        {KEY_UP, 0x52},         {KEY_LEFT, 0x50},       {KEY_RIGHT, 0x4f},
    {KEY_DOWN, 0x51},       {KEY_HOME, 0x4a},       {KEY_END, 0x4d},        {KEY_PAGEUP, 0x4b},
    {KEY_PAGEDOWN, 0x4e},   {KEY_INSERT, 0x49},     {KEY_DELETE, 0x4c},     {KEY_KP8, 0x60},
    {KEY_KP4, 0x5c},        {KEY_KP6, 0x5e},        {KEY_KP2, 0x5a},        {KEY_KP7, 0x5f},
    {KEY_KP1, 0x59},        {KEY_KP9, 0x61},        {KEY_KP3, 0x5b},        {KEY_KP0, 0x62},
    {KEY_KPDOT, 0x63},      {KEY_1, 0x1e},          {KEY_2, 0x1f},          {KEY_3, 0x20},
    {KEY_4, 0x21},          {KEY_5, 0x22},          {KEY_6, 0x23},          {KEY_7, 0x24},
    {KEY_8, 0x25},          {KEY_9, 0x26},          {KEY_0, 0x27},          {KEY_MINUS, 0x2d},
    {KEY_EQUAL, 0x2e},      {KEY_Q, 0x14},          {KEY_W, 0x1a},          {KEY_E, 0x08},
    {KEY_R, 0x15},          {KEY_T, 0x17},          {KEY_Y, 0x1c},          {KEY_U, 0x18},
    {KEY_I, 0x0c},          {KEY_O, 0x12},          {KEY_P, 0x13},          {KEY_LEFTBRACE, 0x2f},
    {KEY_RIGHTBRACE, 0x30}, {KEY_A, 0x04},          {KEY_S, 0x16},          {KEY_D, 0x07},
    {KEY_F, 0x09},          {KEY_G, 0x0a},          {KEY_H, 0x0b},          {KEY_J, 0x0d},
    {KEY_K, 0x0e},          {KEY_L, 0x0f},          {KEY_SEMICOLON, 0x33},  {KEY_APOSTROPHE, 0x34},
    {KEY_GRAVE, 0x35},      {KEY_BACKSLASH, 0x31},  {KEY_Z, 0x1d},          {KEY_X, 0x1b},
    {KEY_C, 0x06},          {KEY_V, 0x19},          {KEY_B, 0x05},          {KEY_N, 0x11},
    {KEY_M, 0x10},          {KEY_COMMA, 0x36},      {KEY_DOT, 0x37},        {KEY_SLASH, 0x38},
};
// clang-format on
static_assert(std::size(evdev_keys) == std::size(key_table), "one evdev code a row of the key table");

}  // namespace

uint16_t usage_of_evdev(uint32_t key) {
    // A plain scan of the rows. The 16-bit evdev field widens for the comparison, so a key above
    // 0xFFFF matches nothing rather than matching by its low bits.
    for (const evdev_key& known : evdev_keys)
        if (known.evdev == key) return known.usage;
    return 0;
}

uint16_t code_of_key(uint32_t key, char32_t letter, held_modifiers held) {
    // Tested before the table, which goes by position: where the layout puts 'a' on KEY_Q, Ctrl
    // with that key gives 1. A letter of 0 lies below 'a' and falls through, as does Ctrl with Alt
    // held.
    if (held.ctrl && !held.alt && letter >= U'a' && letter <= U'z') return uint16_t(letter - U'a' + 1);
    const key_row* row = key_at(usage_of_evdev(key));
    if (!row) return none;
    // Shift reverses Num Lock: with just one of the two on, the keypad key is left to its text;
    // with both or neither it goes on to code_with.
    if (row->keypad && held.num_lock != held.shift) return none;  // the digit, as text
    return code_with(*row, held.shift, held.ctrl, held.alt);
}
