// SPDX-License-Identifier: MIT
// The standard 16-colour PC palette, as RGB.
#pragma once

#include <array>
#include <cstdint>

struct rgb {
    uint8_t r, g, b;
};

// clang-format off
constexpr std::array<rgb, 16> palette{{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};
// clang-format on
