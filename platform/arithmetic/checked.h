// SPDX-License-Identifier: MIT
// The floating-point checks, which platform.h gives the system. Underflow and
// inexact results are never faults.
#pragma once

#include <cstdint>

#include "platform/arithmetic/extended.h"

// The system's own arithmetic goes through these checks; each fault ends
// the program through the fault exit below.

// Rounds an extended-precision value (see extended.h) to single precision. A
// finite value too large for single precision is an overflow fault
// ("Overflow").
float round_single(extended_real value);

// a / b in extended precision; b == 0 is a fault ("Divide by 0").
extended_real divide(extended_real a, extended_real b);

// sin and cos in double precision. An argument of magnitude 2^53 or more, or
// a NaN, has no result and is an invalid-operation fault ("Domain").
double sine(double angle);
double cosine(double angle);

// Truncates toward zero to a signed 64-bit integer. A NaN or a value whose
// truncation lies outside the 64-bit range is an invalid-operation fault
// ("Domain").
int64_t truncate_to_int64(float value);

// A fault ends the program with status 1 and "Floating point error: <word>.\n"
// on standard error, through `end` once set: the platform's way out, which
// gives the display back first (initgraph sets it, so that these checks need
// nothing above them). Before it is set there is no display to give back.
void set_fault_exit(void (*end)(int status, const char* message));
