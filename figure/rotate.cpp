// SPDX-License-Identifier: MIT
// Rotations of the vertex table in place. c and s are rounded to single
// precision once per call; each new coordinate is formed in extended
// precision and rounded once, when stored. Rounding accumulates by design.
#include "figure/figure.h"
#include "platform/platform.h"

namespace {

// Turns the pair (a, b) of every vertex: a towards b by the angle.
template <float vertex::*a, float vertex::*b>
void turn(vertex* const (&vertices)[10], float angle) {
    const extended_real c = round_single(cosine(angle));
    const extended_real s = round_single(sine(angle));
    for (vertex* v : vertices) {
        const extended_real old_a = v->*a, old_b = v->*b;
        v->*a = round_single(old_a * c - old_b * s);
        v->*b = round_single(old_a * s + old_b * c);
    }
}

}  // namespace

void rotatez(vertex& v0, vertex& v1, vertex& v2, vertex& v3, vertex& v4, vertex& v5, vertex& v6, vertex& v7, vertex& v8,
             vertex& v9, float angle) {
    vertex* const vertices[10] = {&v0, &v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9};
    turn<&vertex::x, &vertex::y>(vertices, angle);
}

void rotatey(vertex& v0, vertex& v1, vertex& v2, vertex& v3, vertex& v4, vertex& v5, vertex& v6, vertex& v7, vertex& v8,
             vertex& v9, float angle) {
    vertex* const vertices[10] = {&v0, &v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9};
    turn<&vertex::x, &vertex::z>(vertices, angle);
}
