// SPDX-License-Identifier: MIT
// The main loop: draw, wait for a key, and around every extended key erase
// the figure, apply the command and draw it again, so that the screen holds
// exactly one copy of the figure between keys.
#include "viewer/viewer.h"

#include <cstdlib>

#include "platform/platform.h"

std::array<vertex, 10> figure = initial_figure;
int16_t color = 4;

void draw(int16_t in) {
    drawfigure(figure[0], figure[1], figure[2], figure[3], figure[4], figure[5], figure[6], figure[7], figure[8],
               figure[9], in);
}

void opengraphics() {
    int driver = 0;  // detect
    int mode;
    initgraph(&driver, &mode, "");
    if (graphresult() != 0) std::exit(1);
}

void start_over() {
    figure = initial_figure;
    color = 4;
    view = initial_view;
    view.centerx = float(getmaxx() / 2);
    view.centery = float(getmaxy() / 2);
}

void viewer() {
    opengraphics();
    start_over();
    int16_t k;
    do {
        draw(color);
        k = int16_t(getch());
        if (k == 0) {
            k = int16_t(getch());  // the scan code of an extended key
            draw(0);
            key_command(k);
        }
    } while (k != key_esc);
    closegraph();
}
