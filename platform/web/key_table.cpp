// SPDX-License-Identifier: MIT
// Writes the key table for the page's script (page.js) as Module.key_table:
// by KeyboardEvent.code, the codes alone and with Shift, Ctrl and Alt, and
// `true` after them for a keypad key. The web build runs it in node and puts
// what it writes into the script ahead of page.js.
//   node page_key_table.js OUTPUT
#include "platform/key_table.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_key_table OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written from platform/key_table.h by platform/web/key_table.cpp.\nModule.key_table = {\n");
    for (const key_row& row : key_table)
        std::fprintf(out, "  %s: [%d, %d, %d, %d%s],\n", row.code, row.plain, row.shift, row.ctrl, row.alt,
                     row.keypad ? ", true" : "");
    std::fprintf(out, "};\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
