// SPDX-License-Identifier: MIT
// The in-memory display, for the headless driver, the tests and the
// benchmarks: a screen that exists only in the platform's framebuffer.
//
// Does:
// - any size, set in memory_display before initgraph; or fails to open
// - keys from a descriptor, one byte a code, the end of input read as Esc
//   (a read error too, unless read_failed ends the run);
//   or from a script, whose running out aborts the program
// - calls hooks at each wait for a script code, each present and the close
// Does not:
// - show anything: present only calls the `presented` hook
// - blink: an erase and the same figure again is no change it shows
// - decode key sequences: every byte is a getch code as it stands
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/backend.h"

struct memory_settings {
    int width = screen_width;
    int height = screen_height;
    bool fails = false;  // the display does not open, as with no display at all
    // Keys come from this descriptor, one byte per code; the end of input
    // reads as Esc. With -1 they come from `script` instead, and running out
    // of the script aborts the program with a message.
    int key_fd = -1;
    std::vector<uint8_t> script;
    void (*waiting)() = nullptr;  // runs each time the program waits for a script code
    // Runs at every present (the screen was drawn into), with what present got.
    void (*presented)(const framebuffer& screen, area drawn) = nullptr;
    void (*closed)() = nullptr;  // runs when the display is given back
    // Runs when reading the keys fails, errno set; without it, or when it
    // returns, the failure reads as the end of input.
    void (*read_failed)() = nullptr;
};

extern memory_settings memory_display;
extern const backend memory_backend;

// How many codes of the script the program has read.
size_t script_codes_read();
