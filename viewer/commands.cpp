// SPDX-License-Identifier: MIT
// The nine key commands, by scan code. Each only changes state; the main loop
// erases before and draws after.
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

void turn_z(float angle) {
    rotatez(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
            figure[9], angle);
}

void turn_y(float angle) {
    rotatey(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
            figure[9], angle);
}

}  // namespace

void key_command(int16_t k) {
    switch (k) {
        case 59: color = int16_t((color + 1) % 15 + 1); break;  // F1: steps by two through 1..15
        case 60: view.scale = round_single(view.scale * extended_real(factor)); break;  // F2
        case 61: view.scale = round_single(divide(view.scale, factor)); break;          // F3
        case 62: view.alpha = round_single(view.alpha * extended_real(factor)); break;  // F4
        case 63: view.beta = round_single(view.beta * extended_real(factor)); break;    // F5
        case 72: turn_y(-step); break;                                                  // Up
        case 75: turn_z(step); break;                                                   // Left
        case 77: turn_z(-step); break;                                                  // Right
        case 80: turn_y(step); break;                                                   // Down
        default: break;
    }
}
