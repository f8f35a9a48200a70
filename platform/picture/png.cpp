// SPDX-License-Identifier: MIT
// PNG output through libpng: 4-bit indexed colour with the 16-colour palette.
#include "platform/picture/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/palette.h"

namespace {

// The caller reports a failure in its own words; libpng's would be a second line.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void quiet_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_png(std::FILE* file, const pixel* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(size_t(width + 1) / 2);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (size_t i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        pack_row(pixels + size_t(y) * size_t(width), width, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file) == 0;
}
