// SPDX-License-Identifier: MIT
// The gamepad, for the window and the Wayland window: SDL's game controller
// subsystem alone (its mapping database and hot-plugging, no video), its
// buttons pressed as keys of the key table.
//
// Does:
// - D-pad and left stick: the arrows; right shoulder F2, left shoulder F3;
//   A F1, X F4, Y F5; Back Esc; Start Alt+Enter, which is the display's own
// - a held button or stick direction repeats as a held key does: after
//   500 ms, 30 times a second, the last one pressed, stopping when it is let go
// - pads plugged in and out while it runs, any number of them
// - only while the display has the keyboard's focus
// - no thread: SDL's hidapi drivers are off (the kernel's evdev drivers serve
//   the same pads through the mapping database), and SDL finds pads through
//   inotify on /dev/input instead of udev, which the wait watches too
// - its descriptors for the display's one poll: /dev/input, and each open
//   pad's device; the wait needs a timeout only for a repeat, or while a pad
//   with no device of its own is attached (SDL's virtual joysticks)
// Does not:
// - rumble, read the triggers, the right stick, B or the guide button
// - print anything, or keep the display from opening when it cannot start
#pragma once

#include <SDL.h>
#include <poll.h>

#include <cstddef>
#include <span>

// Starts SDL's game controller subsystem; with SDL's video already started
// (the window) its events come through the same queue. No pad when it fails.
void start_pad();

// Closes every pad and stops the subsystem (SDL_Quit then stops the rest).
void stop_pad();

// What a pad's button asks of the display itself, beside its keys.
enum class pad_action { nothing, full_screen };

// Whether the display has the keyboard's focus: without it a pad's presses
// are dropped, as SDL drops them for its own windows, and nothing repeats.
// The focus is taken to be there until a display says otherwise.
void pad_focus(bool focused);

// Takes one event from SDL's queue if it is a pad's (one plugged in or out,
// a button, the stick); true when it was. Pushes the keys it gives.
bool take_pad_event(const SDL_Event& event, pad_action* action);

// Takes every pad event SDL has, for a display that takes no other SDL
// event (the Wayland window); the rest are dropped.
pad_action take_pad_events();

// Puts the descriptors the wait is to watch for the pads into `room`; how
// many it put.
size_t pad_descriptors(std::span<pollfd> room);

// After the wait: reads what came on those descriptors (revents set), for
// SDL's next look to take from its own.
void drain_pad_descriptors(std::span<const pollfd> watched);

// How long the wait may sleep for the pads, in milliseconds, once
// pad_descriptors has filled its room: until the held button repeats, or a
// short look while a pad is attached whose device the wait does not watch
// (none of its own, or no room); -1 for good.
int pad_wait_time();

// Pushes the held button's repeat when it is due; true when it did.
bool take_pad_repeat();
