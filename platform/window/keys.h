// SPDX-License-Identifier: MIT
// The window's keys: SDL's key and text events as the codes a PC BIOS gave,
// pushed for getch, with a key held since before the window had the focus
// kept from counting as a press.
#pragma once

#include <SDL.h>

// What a key going down asks of the window itself, beside its codes.
enum class window_action {
    nothing,
    full_screen,  // Alt+Enter, which the viewer never sees
    picture,      // Print Screen, which the viewer never sees, or Ctrl+S, whose code 19 it gets
};

// A key going down: pushes its codes, or leaves them to the text that SDL
// queues right behind it. A repeat asks for no action.
window_action keydown(const SDL_KeyboardEvent& down);

// Text typed: one code per character, for the characters 1 to 255.
void text(const char* utf8);

// The keys down as X keymap bits, when the window opens or takes the focus:
// their presses, until each is let go, are repeats from before.
void keys_held(const char keymap[32]);

// Each X event as SDL passes it on, before it acts on it: a key-down comes
// right behind its KeyPress. `press` and `release` say whether it is a
// KeyPress or a KeyRelease of `keycode`.
void x_event(bool press, bool release, unsigned keycode);
