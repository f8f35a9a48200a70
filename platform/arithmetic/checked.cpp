// SPDX-License-Identifier: MIT
// The floating-point checks: the system's own arithmetic goes through them,
// and a fault ends the program through the platform's way out.
#include "platform/arithmetic/checked.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/arithmetic/sincos.h"

namespace {

void (*fault_exit)(int status, const char* message) = nullptr;

// The line put together by hand: printf's formatting would be a tenth of the
// page's WebAssembly, for this one line.
[[noreturn]] void arithmetic_fault(const char* word) {
    char message[64] = "Floating point error: ";
    std::strncat(message, word, sizeof message - std::strlen(message) - 3);
    std::strcat(message, ".\n");
    if (fault_exit) fault_exit(1, message);
    std::fflush(nullptr);
    std::fputs(message, stderr);
    _exit(1);
}

}  // namespace

void set_fault_exit(void (*end)(int status, const char* message)) { fault_exit = end; }

float round_single(extended_real value) {
    using std::isfinite;
    float stored = float(value);
    if (std::isinf(stored) && isfinite(value)) arithmetic_fault("Overflow");
    return stored;
}

extended_real divide(extended_real a, extended_real b) {
    if (b == extended_real(0.0)) arithmetic_fault("Divide by 0");
    return a / b;
}

namespace {

// The math library gives no sine or cosine from 2^53 on (nor of a NaN).
void check_angle(double angle) {
    if (!(std::fabs(angle) < 0x1p53)) arithmetic_fault("Domain");
}

// glibc's results on x86-64, on any C library and processor, for every angle
// the system reaches.
double library_sine(double angle) {
    if constexpr (sincos_from_table) {
        if (const known_sincos* known = known_angle(angle)) return known->sine;
    }
    return std::sin(angle);
}
double library_cosine(double angle) {
    if constexpr (sincos_from_table) {
        if (const known_sincos* known = known_angle(angle)) return known->cosine;
    }
    return std::cos(angle);
}

}  // namespace

double sine(double angle) {
    check_angle(angle);
    return library_sine(angle);
}

double cosine(double angle) {
    check_angle(angle);
    return library_cosine(angle);
}

int64_t truncate_to_int64(float value) {
    // -2^63 and 2^63 are exact in single precision; the test also fails for NaN.
    if (!(value >= -0x1p63f && value < 0x1p63f)) arithmetic_fault("Domain");
    return int64_t(value);
}
