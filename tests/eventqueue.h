// SPDX-License-Identifier: MIT
// A display that is only SDL's event queue: the window's key handling reads
// what a test pushes there, with no window open. Shared by the key table's
// tests and the fuzz target.
#pragma once

#include <SDL.h>

#include "platform/for_programs.h"
#include "platform/platform.h"
#include "platform/window/window.h"

inline bool open_queue(int* width, int* height) {
    *width = screen_width;
    *height = screen_height;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return false;
    SDL_StartTextInput();  // as the window does; text events are refused without it
    return true;
}
inline void no_present(const framebuffer&, area) {}
inline void wait_queue() { window_backend.wait_key(); }
inline void close_queue() { SDL_Quit(); }

inline const backend event_queue{open_queue, no_present, wait_queue, close_queue};
inline const backend* const event_queue_only[] = {&event_queue};

// Opens the event queue as the display, handed down first.
inline bool open_event_queue() {
    set_displays(event_queue_only);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    return graphresult() == 0;
}

// A key going down (SDL_KEYDOWN) or up (SDL_KEYUP), as SDL queues it.
inline SDL_Event key_event(uint32_t type, SDL_Scancode key, SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                           bool repeat = false) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym = {key, sym, mod, 0};
    return event;
}
