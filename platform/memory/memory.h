// The in-memory display: a screen of any size that exists only in the shared
// framebuffer, with keys from a file descriptor or from a script. It serves
// the headless driver and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"

struct memorysettings {
    int width = 640;
    int height = 480;
    bool fails = false;  // the display does not open, as with no display at all
    // Keys come from this descriptor, one byte per code; the end of input
    // reads as Esc. With -1 they come from `script` instead, and running out
    // of the script aborts the program with a message.
    int keyfd = -1;
    std::vector<uint8_t> script;
    void (*waiting)() = nullptr;    // runs each time the program waits for a script code
    void (*presented)() = nullptr;  // runs at every present (the screen changed)
    void (*closed)() = nullptr;     // runs when the display is given back
};

extern memorysettings memorydisplay;
extern const backend memorybackend;

// How many codes of the script the program has read.
size_t memoryscriptread();
