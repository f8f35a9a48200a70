// SPDX-License-Identifier: MIT
// Writes what the page's script (page.js) takes from the program's own
// tables: Module.key_table, from platform/key_table.h, by KeyboardEvent.code,
// the codes alone and with Shift, Ctrl and Alt, and `true` after them for a
// keypad key; and Module.command_keys, the viewer's command keys by the names
// a link to a view writes them with, and their scan codes. The web build runs
// it in node and puts what it writes into the script ahead of page.js.
//   node page_key_table.js OUTPUT
#include <cstdio>

#include "platform/key_table.h"
#include "viewer/viewer.h"

namespace {

struct command_key {
    const char* name;
    int16_t scan;
};
constexpr command_key command_keys[] = {
    {"f1", key_f1}, {"f2", key_f2},     {"f3", key_f3},       {"f4", key_f4},     {"f5", key_f5},
    {"up", key_up}, {"left", key_left}, {"right", key_right}, {"down", key_down},
};

}  // namespace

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
    std::fprintf(out, "// Written by programs/page_key_table.cpp.\nModule.key_table = {\n");
    for (const key_row& row : key_table)
        std::fprintf(out, "  %s: [%d, %d, %d, %d%s],\n", row.code, row.plain, row.shift, row.ctrl, row.alt,
                     row.keypad ? ", true" : "");
    std::fprintf(out, "};\nModule.command_keys = {\n");
    for (const command_key& key : command_keys) std::fprintf(out, "  %s: %d,\n", key.name, key.scan);
    std::fprintf(out, "};\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
