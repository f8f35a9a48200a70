// SPDX-License-Identifier: MIT
// The floating-point checks of platform.h: the system's own arithmetic goes
// through them, and a fault gives the display back as every other way out
// does, then ends with status 1.
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/arithmetic/sincos.h"
#include "platform/for_displays.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void fpfault(const char* word) {
    givebackdisplay();
    std::fflush(nullptr);
    std::fprintf(stderr, "Floating point error: %s.\n", word);
    _exit(1);
}

}  // namespace

float roundsingle(extendedreal value) {
    using std::isfinite;
    float stored = float(value);
    if (std::isinf(stored) && isfinite(value)) fpfault("Overflow");
    return stored;
}

extendedreal divide(extendedreal a, extendedreal b) {
    if (b == extendedreal(0.0)) fpfault("Divide by 0");
    return a / b;
}

namespace {

// The math library gives no sine or cosine from 2^53 on (nor of a NaN).
void checkangle(double angle) {
    if (!(std::fabs(angle) < 0x1p53)) fpfault("Domain");
}

// glibc's results on x86-64, on any C library and processor, for every angle
// the system reaches.
double librarysine(double angle) {
    if constexpr (sincosfromtable) {
        if (const knownsincos* known = knownangle(angle)) return known->sine;
    }
    return std::sin(angle);
}
double librarycosine(double angle) {
    if constexpr (sincosfromtable) {
        if (const knownsincos* known = knownangle(angle)) return known->cosine;
    }
    return std::cos(angle);
}

}  // namespace

double sine(double angle) {
    checkangle(angle);
    return librarysine(angle);
}

double cosine(double angle) {
    checkangle(angle);
    return librarycosine(angle);
}

int64_t truncatetoint64(float value) {
    // -2^63 and 2^63 are exact in single precision; the test also fails for NaN.
    if (!(value >= -0x1p63f && value < 0x1p63f)) fpfault("Domain");
    return int64_t(value);
}
