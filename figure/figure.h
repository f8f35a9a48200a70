// SPDX-License-Identifier: MIT
// The solid, how it is seen, and how it is drawn and turned.
#pragma once

#include <array>
#include <cstdint>

struct vertex {
    float x, y, z;
};

// The cube of edge 2 about the origin with the corner (1, 1, 1) cut away
// through the midpoints of the three edges that meet there.
constexpr std::array<vertex, 10> initial_figure{{
    {-1, -1, -1},  // V0..V6: cube corners
    {1, -1, -1},
    {1, 1, -1},
    {-1, 1, -1},
    {-1, -1, 1},
    {1, -1, 1},
    {-1, 1, 1},
    {0, 1, 1},  // V7..V9: cut points towards the missing corner
    {1, 0, 1},
    {1, 1, 0},
}};

struct edge {
    int from, to;
};

// In drawing order: bottom square, top pentagon, uprights, the cut's triangle.
// clang-format off
constexpr std::array<edge, 15> edges{{
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 6}, {4, 5}, {5, 8}, {7, 6},
    {4, 0}, {5, 1}, {6, 3}, {9, 2}, {7, 8}, {8, 9}, {9, 7},
}};
// clang-format on

struct viewstate {
    float scale;    // screen pixels per model unit
    float alpha;    // turns the view about the z axis
    float beta;     // tilts the view out of the horizontal
    float centerx;  // screen position of the model origin
    float centery;
    float screenx;  // the last point project() produced
    float screeny;
};

constexpr float initial_angle = float(3.14159265358979323846 / 7);
constexpr viewstate initial_view{70.0f, initial_angle, initial_angle, 0, 0, 0, 0};

extern viewstate view;

// Projects a model point in parallel onto the screen; the result is left in
// view.screenx and view.screeny.
void project(float x, float y, float z);

// Truncates toward zero and keeps the low 16 bits, two's complement.
int16_t tocoord(float value);

// Draws the fifteen edges of the figure with the given vertices in `color`.
void drawfigure(const vertex& v0, const vertex& v1, const vertex& v2, const vertex& v3, const vertex& v4,
                const vertex& v5, const vertex& v6, const vertex& v7, const vertex& v8, const vertex& v9,
                int16_t color);

// Turn every vertex in place by `angle` radians: rotatez in the x-y plane
// (x towards y), rotatey in the x-z plane (x towards z).
void rotatez(vertex& v0, vertex& v1, vertex& v2, vertex& v3, vertex& v4, vertex& v5, vertex& v6, vertex& v7, vertex& v8,
             vertex& v9, float angle);
void rotatey(vertex& v0, vertex& v1, vertex& v2, vertex& v3, vertex& v4, vertex& v5, vertex& v6, vertex& v7, vertex& v8,
             vertex& v9, float angle);
