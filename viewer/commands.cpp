// SPDX-License-Identifier: MIT
// The nine key commands, by scan code. Each only changes state; the main loop
// erases before and draws after.
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

void turnz(float angle) {
    rotatez(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
            figure[9], angle);
}

void turny(float angle) {
    rotatey(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
            figure[9], angle);
}

}  // namespace

void keycommand(int16_t k) {
    switch (k) {
        case 59: color = int16_t((color + 1) % 15 + 1); break;                       // F1: steps by two through 1..15
        case 60: view.scale = roundsingle(view.scale * (long double)factor); break;  // F2
        case 61: view.scale = roundsingle(divide(view.scale, factor)); break;        // F3
        case 62: view.alpha = roundsingle(view.alpha * (long double)factor); break;  // F4
        case 63: view.beta = roundsingle(view.beta * (long double)factor); break;    // F5
        case 72: turny(-step); break;                                                // Up
        case 75: turnz(step); break;                                                 // Left
        case 77: turnz(-step); break;                                                // Right
        case 80: turny(step); break;                                                 // Down
        default: break;
    }
}
