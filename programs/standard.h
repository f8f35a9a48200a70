// SPDX-License-Identifier: MIT
// What every program does with its standard descriptors: makes them safe to
// rely on before it opens anything, and reports a text on standard output
// that could not be written.
#pragma once

#include <string_view>

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of their numbers: standard input then reads
// as empty, and standard output and error fail every write, as if still
// closed. Call first in main.
void openstandarddescriptors();

// Writes `text` to standard output and exits with status 0; if it could not
// all be written, says so on standard error as "<program>: cannot write
// to standard output: <reason>" and exits with `failure`.
[[noreturn]] void printandexit(const char* program, std::string_view text, int failure);
