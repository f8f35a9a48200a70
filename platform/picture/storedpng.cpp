// SPDX-License-Identifier: MIT
// PNG output without libpng, for builds that cannot have it (the headless
// driver under node): the same 4-bit indexed image in the palette's colours,
// its data in zlib's stored blocks, uncompressed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/palette.h"
#include "platform/picture/png.h"

namespace {

constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

void big_endian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

bool write_chunk(std::FILE* file, const char (&type)[5], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    big_endian(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 4; i < chunk.size(); ++i) crc = crc_table[(crc ^ chunk[i]) & 0xFF] ^ (crc >> 8);
    big_endian(chunk, crc ^ 0xFFFFFFFFu);
    return std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
}

// The rows, each after its filter byte 0, as a zlib stream of stored blocks.
std::vector<uint8_t> image_data(const pixel* pixels, int width, int height) {
    const size_t row_bytes = size_t(width + 1) / 2;
    std::vector<uint8_t> raw(size_t(height) * (1 + row_bytes));  // filter bytes 0
    for (int y = 0; y < height; ++y)
        pack_row(pixels + size_t(y) * size_t(width), width, raw.data() + size_t(y) * (1 + row_bytes) + 1);
    std::vector<uint8_t> zlib = {0x78, 0x01};
    uint32_t a = 1, b = 0;                   // Adler-32
    for (size_t at = 0; at < raw.size();) {  // never empty: each row has its filter byte
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        zlib.insert(zlib.end(),
                    {uint8_t(last), uint8_t(length), uint8_t(length >> 8), uint8_t(~length), uint8_t(~length >> 8)});
        for (size_t i = at; i < at + length; ++i) {
            a = (a + raw[i]) % 65521;
            b = (b + a) % 65521;
            zlib.push_back(raw[i]);
        }
        at += length;
    }
    big_endian(zlib, b << 16 | a);
    return zlib;
}

}  // namespace

bool write_png(std::FILE* file, const pixel* pixels, int width, int height) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    big_endian(header, uint32_t(width));
    big_endian(header, uint32_t(height));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, indexed, deflate, no filter, no interlace
    std::vector<uint8_t> colours;
    for (const rgb& c : palette) colours.insert(colours.end(), {c.r, c.g, c.b});
    const bool written = std::fwrite(signature, 1, sizeof signature, file) == sizeof signature &&
                         write_chunk(file, "IHDR", header) && write_chunk(file, "PLTE", colours) &&
                         write_chunk(file, "IDAT", image_data(pixels, width, height)) && write_chunk(file, "IEND", {});
    return written && std::fflush(file) == 0;
}
