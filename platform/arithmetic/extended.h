// SPDX-License-Identifier: MIT
// The extended precision in which the system forms its products and sums:
// the x87 format, a 64-bit significand rounded to nearest, ties to even,
// after every operation. Where long double is that format (x86), `extended_real`
// is long double itself. Elsewhere long double is wider (IEEE quad on
// WebAssembly) and would round less often, so `extended_real` is soft_extended,
// which rounds exactly as the x87 does: the same pixels on every platform.
#pragma once

#include <cfloat>
#include <cstdint>

// A finite x87 extended value: significand * 2^(exponent - 63), the
// significand's top bit set, or zero. The system's operands are floats and
// doubles, whose products and sums lie far inside the format's exponent
// range, so it holds no infinity, no NaN and no denormal.
struct soft_extended {
    uint64_t significand = 0;
    int exponent = 0;
    bool negative = false;

    soft_extended() = default;
    soft_extended(float value);       // exact
    soft_extended(double value);      // exact
    explicit operator float() const;  // rounded to nearest even, to infinity past the float range
};

soft_extended operator+(soft_extended a, soft_extended b);
soft_extended operator-(soft_extended a, soft_extended b);
soft_extended operator*(soft_extended a, soft_extended b);
soft_extended operator/(soft_extended a, soft_extended b);  // b must not be zero
bool operator==(soft_extended a, soft_extended b);

inline bool isfinite(soft_extended) { return true; }

// On the x87 stack a float or double result would round to its type only
// when stored; CMakeLists.txt asks for SSE2 there.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 must compute float and double with SSE2 (-msse2 -mfpmath=sse) to round them as written"
#endif

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
using extended_real = long double;
#else
using extended_real = soft_extended;
#endif
