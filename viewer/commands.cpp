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
        case key_f1: color = int16_t((color + 1) % 15 + 1); break;  // steps by two through 1..15
        case key_f2: view.scale = round_single(view.scale * extended_real(factor)); break;
        case key_f3: view.scale = round_single(divide(view.scale, factor)); break;
        case key_f4: view.alpha = round_single(view.alpha * extended_real(factor)); break;
        case key_f5: view.beta = round_single(view.beta * extended_real(factor)); break;
        case key_up: turn_y(-step); break;
        case key_left: turn_z(step); break;
        case key_right: turn_z(-step); break;
        case key_down: turn_y(step); break;
        default: break;
    }
}
