// SPDX-License-Identifier: MIT
// The viewer: opens the display, draws the figure and answers keys until Esc.
#pragma once

#include <array>
#include <cstdint>

#include "figure/figure.h"

// The viewer's state for the run.
extern std::array<vertex, 10> figure;
extern int16_t color;                                       // the figure's palette index; 0 erases
constexpr float step = float(3.14159265358979323846 / 20);  // one turn of an arrow key
constexpr double factor = 1.25;                             // one zoom or view-angle step

// The keys the viewer answers: the PC scan codes of the extended keys its
// commands are bound to, and Esc, whose code (as an extended key's scan code
// too) ends the run.
constexpr int16_t key_f1 = 59, key_f2 = 60, key_f3 = 61, key_f4 = 62, key_f5 = 63;
constexpr int16_t key_up = 72, key_left = 75, key_right = 77, key_down = 80;
constexpr int16_t key_esc = 27;

// Opens the display, or ends the program with status 1 and no message.
void opengraphics();

// Applies the command of one extended key's scan code; other codes do nothing.
void key_command(int16_t k);

// Sets the figure, colour and view to those a run starts with, the view
// centred on the open display.
void start_over();

// Draws the figure in palette index `in`; 0 erases it.
void draw(int16_t in);

// The whole program: open, draw, read keys until Esc (or the extended key
// 27), close. Starts from the initial figure, colour and view each time.
void viewer();
