// SPDX-License-Identifier: MIT
// Prints the key table as JSON, an object a row, for the browser tests to
// hold the page's copy of it and the page's keys against.
#include <cstdio>
#include <iterator>

#include "platform/key_table.h"

int main() {
    std::printf("[\n");
    for (const key_row& row : key_table)
        std::printf(
            "  {\"usage\": %d, \"code\": \"%s\", \"plain\": %d, \"shift\": %d, \"ctrl\": %d, \"alt\": %d, "
            "\"keypad\": %s}%s\n",
            row.usage, row.code, row.plain, row.shift, row.ctrl, row.alt, row.keypad ? "true" : "false",
            &row == std::end(key_table) - 1 ? "" : ",");
    std::printf("]\n");
}
