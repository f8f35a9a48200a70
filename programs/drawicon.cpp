// SPDX-License-Identifier: MIT
// drawicon: the viewer's icons, drawn by the viewer itself on a square
// in-memory display, with the keys on standard input as the headless driver
// reads them.
//   drawicon --size N --header FILE   the screen at the end as a C++ table of
//                                     palette indices: the window's icon,
//                                     checked in and compared by a test
//   drawicon --size N --svg FILE      the figure as it then stands, as
//                                     scalable lines over the same square
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/for_programs.h"
#include "platform/memory/memory.h"
#include "platform/palette.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&memory_backend};

// The lines' width, as a share of the square's side: thick enough to read
// when the icon is shown at 16 pixels, where a one-pixel line would fade to
// nothing; at 256 a bold line that still leaves every face open.
constexpr double stroke_share = 1.0 / 18;

std::vector<pixel> icon;

void keep_screen() {
    const framebuffer& screen = current_screen();
    icon.assign(screen.pixels, screen.pixels + size_t(screen.width) * size_t(screen.height));
}

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "drawicon: cannot %s %s\n", what, name);
    std::exit(1);
}

void write_header(const char* name, int size) {
    std::FILE* file = std::fopen(name, "w");
    if (!file) fail("write", name);
    std::fprintf(file,
                 "// SPDX-License-Identifier: MIT\n"
                 "// The window's icon, %dx%d palette indices row by row, as drawicon draws\n"
                 "// it: a test draws it again and compares (CUTCUBE_REGENERATE=1 rewrites it).\n"
                 "#pragma once\n\n#include <cstdint>\n\nconstexpr int icon_size = %d;\n"
                 "// clang-format off\n"
                 "constexpr uint8_t icon_pixels[%zu] = {",
                 size, size, size, icon.size());
    for (size_t i = 0; i < icon.size(); ++i)
        std::fprintf(file, "%s%d,", i % size_t(size) ? "" : "\n    ", int(icon[i]));
    std::fprintf(file, "\n};\n// clang-format on\n");
    if (std::fclose(file) != 0) fail("write", name);
}

// The projection before it is cut to whole pixels: a pixel n spans n to n + 1,
// so the lines lie on the pixels the bitmap lights.
void write_svg(const char* name, int size) {
    std::FILE* file = std::fopen(name, "w");
    if (!file) fail("write", name);
    const rgb ink = palette[size_t(color & 15)];
    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
                 "<rect width=\"%d\" height=\"%d\" fill=\"#000000\"/>\n"
                 "<g stroke=\"#%02x%02x%02x\" stroke-width=\"%g\" stroke-linecap=\"round\" fill=\"none\">\n",
                 size, size, size, size, size, size, ink.r, ink.g, ink.b, size * stroke_share);
    for (const edge& line : edges) {
        const vertex &from = figure[size_t(line.from)], &to = figure[size_t(line.to)];
        project(from.x, from.y, from.z);
        const float x1 = view.screenx, y1 = view.screeny;
        project(to.x, to.y, to.z);
        std::fprintf(file, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", x1, y1, view.screenx,
                     view.screeny);
    }
    std::fprintf(file, "</g>\n</svg>\n");
    if (std::fclose(file) != 0) fail("write", name);
}

}  // namespace

int main(int argc, char** argv) {
    int size = 0;
    const char *header = nullptr, *svg = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) size = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--header") == 0) header = argv[i + 1];
        if (std::strcmp(argv[i], "--svg") == 0) svg = argv[i + 1];
    }
    if (size < 1 || size > 1024 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: drawicon --size N [--header FILE] [--svg FILE] < keys\n");
        return 2;
    }
    memory_display.width = memory_display.height = size;
    memory_display.key_fd = 0;
    memory_display.closed = keep_screen;
    set_displays(displays);
    viewer();
    if (header) write_header(header, size);
    if (svg) write_svg(svg, size);
}
