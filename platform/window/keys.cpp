// SPDX-License-Identifier: MIT
// The window's keys, on SDL2: see keys.h.
#include "platform/window/keys.h"

#include <cstring>
#include <utility>

#include "platform/for_displays.h"
#include "platform/key_table.h"

namespace {

struct key_state {
    // The keys that were down when the window opened or took the focus, and
    // are not let go since, as X keymap bits. Their repeats are no presses:
    // only a key that goes down while the window has the focus counts.
    char held[32]{};
    bool press_of_held = false;  // the X event SDL passed on last was a KeyPress of one of them
};
key_state state;

constexpr uint16_t ctrl_s = 19;  // the picture key beside Print Screen; the viewer gets it too, and it changes nothing

// SDL's scancodes are the USB HID usages the key table goes by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_KP_PERIOD == 0x63);

// By key position, but Ctrl with a letter goes by the letter itself.
uint16_t code_of(const SDL_Keysym& key) {
    const bool alt = key.mod & KMOD_ALT, ctrl = key.mod & KMOD_CTRL, shift = key.mod & KMOD_SHIFT;
    if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) return uint16_t(key.sym - SDLK_a + 1);
    const key_row* row = key_at(key.scancode);
    if (!row) return none;
    if (row->keypad && bool(key.mod & KMOD_NUM) != shift) return none;  // the digit, as text
    return code_with(*row, shift, ctrl, alt);
}

void push_code(uint16_t code) {
    if (code & extended_bit) push_key(0);
    push_key(uint8_t(code));
}

// Key-up events are queued in the order they happened, so a release queued
// behind this repeat means the key is already up.
bool released_since(SDL_Scancode key) {
    SDL_PumpEvents();
    SDL_Event ups[128];
    int queued = SDL_PeepEvents(ups, 128, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP);
    for (int i = 0; i < queued; ++i)
        if (ups[i].key.keysym.scancode == key) return true;
    return false;
}

// SDL queues a key-down's text, when it has one, right behind it.
void drop_text_of() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT)
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
}

}  // namespace

window_action keydown(const SDL_KeyboardEvent& down) {
    const SDL_Keysym& key = down.keysym;
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    // With Ctrl or Alt held a key's text is never a code of its own.
    bool taken = key.mod & (KMOD_CTRL | KMOD_ALT);
    window_action action = window_action::nothing;
    if (std::exchange(state.press_of_held, false)) {
        taken = true;  // held since before the window had the focus: an Esc from the launcher, say
    } else if (down.repeat && released_since(key.scancode)) {
        taken = true;  // stale: the figure must stop when the key is let go
    } else if (enter && (key.mod & KMOD_ALT)) {
        if (!down.repeat) action = window_action::full_screen;
    } else if (key.scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (!down.repeat) action = window_action::picture;  // the PC's BIOS kept it: no code
        taken = true;
    } else if (uint16_t code = code_of(key)) {
        push_code(code);
        if (code == ctrl_s && !down.repeat) action = window_action::picture;
        taken = true;
    }
    if (taken) drop_text_of();
    return action;
}

void text(const char* utf8) {
    for (auto* at = reinterpret_cast<const unsigned char*>(utf8); *at;) {
        int length = *at < 0x80 ? 1 : *at >> 5 == 6 ? 2 : *at >> 4 == 14 ? 3 : *at >> 3 == 30 ? 4 : 0;
        if (!length) {  // not the start of a character
            ++at;
            continue;
        }
        unsigned character = length == 1 ? *at : *at & (0x7F >> length);
        int i = 1;
        for (; i < length && (at[i] & 0xC0) == 0x80; ++i) character = character << 6 | (at[i] & 0x3F);
        if (i == length && character >= 1 && character <= 255) push_key(uint8_t(character));
        at += i;
    }
}

void keys_held(const char keymap[32]) {
    std::memcpy(state.held, keymap, sizeof state.held);
    state.held[0] = 0;  // keycodes 0 to 7 are none
}

void x_event(bool press, bool release, unsigned keycode) {
    const char bit = char(1 << (keycode % 8));
    char& byte = state.held[keycode / 8 % 32];
    state.press_of_held = press && (byte & bit);
    // SDL asks for detectable auto-repeat: a release is the key let go.
    if (release) byte &= char(~bit);
}
