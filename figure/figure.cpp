// SPDX-License-Identifier: MIT
// Projection and drawing. Intermediate products and sums are extended_real (the
// x87 extended format, 64-bit mantissa); each named result is rounded once to
// single precision, and sin and cos are taken in double.
#include "figure/figure.h"

#include "platform/platform.h"
#include "raster/line.h"

viewstate view = initial_view;

void project(float x, float y, float z) {
    const double a = view.alpha;
    const double b = view.beta;
    const extended_real sin_a = sine(a), cos_a = cosine(a);
    const extended_real sin_b = sine(b), cos_b = cosine(b);
    const extended_real lx = x, ly = y, lz = z;
    const float h = round_single(lx * sin_a + ly * cos_a);
    const float k = round_single(lz * cos_b + (lx * cos_a) * sin_b - (ly * sin_b) * sin_a);
    view.screenx = round_single(view.centerx + extended_real(h) * view.scale);
    view.screeny = round_single(view.centery - extended_real(k) * view.scale);
}

int16_t tocoord(float value) { return int16_t(truncate_to_int64(value)); }

void drawfigure(const vertex& v0, const vertex& v1, const vertex& v2, const vertex& v3, const vertex& v4,
                const vertex& v5, const vertex& v6, const vertex& v7, const vertex& v8, const vertex& v9,
                int16_t color) {
    const vertex* vertices[10] = {&v0, &v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9};
    float px[10], py[10];
    for (int i = 0; i < 10; ++i) {  // all projections before any line
        project(vertices[i]->x, vertices[i]->y, vertices[i]->z);
        px[i] = view.screenx;
        py[i] = view.screeny;
    }
    for (const edge& e : edges) {
        drawline(tocoord(px[e.from]), tocoord(py[e.from]), tocoord(px[e.to]), tocoord(py[e.to]), color);
    }
}
