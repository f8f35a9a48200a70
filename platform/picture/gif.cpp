// SPDX-License-Identifier: MIT
#include "platform/picture/gif.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/palette.h"

namespace {

constexpr int colour_bits = 4;                // 16 colours
constexpr int clear_code = 1 << colour_bits;  // then the end code, then the first string's
constexpr int end_code = clear_code + 1;
constexpr int max_codes = 4096;  // 12-bit codes
constexpr size_t header_size = 6 + 7 + 3 * 16 + 19;
constexpr size_t control_size = 8;  // a frame's delay and disposal, ahead of its image

void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(uint8_t(value & 0xff));
    out.push_back(uint8_t(value >> 8 & 0xff));
}

void put_header(std::vector<uint8_t>& out, int width, int height) {
    static constexpr char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width);
    put16(out, height);
    out.insert(out.end(), {0xb3, 0, 0});  // a global table of 16 colours of 4 bits; background 0; square pixels
    for (const rgb& c : palette) out.insert(out.end(), {c.r, c.g, c.b});
    static constexpr char loop[] = "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00";  // loop for ever
    out.insert(out.end(), loop, loop + 19);
}

// Each frame is drawn over the one before, which is left in place.
void put_control(std::vector<uint8_t>& out, int delay) {
    out.insert(out.end(), {0x21, 0xf9, 4, 1 << 2});
    put16(out, delay);
    out.insert(out.end(), {0, 0});
}

// The codes, packed from the lowest bit up, in sub-blocks of at most 255 bytes.
struct code_writer {
    std::vector<uint8_t>& out;
    size_t count_at = 0;  // the length byte of the sub-block being filled
    uint32_t bits = 0;
    int held = 0;

    void put_byte(uint8_t byte) {
        if (out[count_at] == 255) {
            count_at = out.size();
            out.push_back(0);
        }
        out.push_back(byte);
        ++out[count_at];
    }
    void put(int code, int width) {
        bits |= uint32_t(code) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8) put_byte(uint8_t(bits & 0xff));
    }
    void finish() {
        if (held > 0) put_byte(uint8_t(bits & 0xff));
        out.push_back(0);
    }
};

// The rectangle `part` of a screen `width` pixels wide, as one image.
void put_image(std::vector<uint8_t>& out, const pixel* pixels, int width, const area& part, int left, int top) {
    out.push_back(0x2c);
    put16(out, left);
    put16(out, top);
    put16(out, part.x1 - part.x0);
    put16(out, part.y1 - part.y0);
    out.push_back(0);  // the global table, not interlaced
    out.push_back(colour_bits);
    code_writer codes{out, out.size()};
    out.push_back(0);
    // The string table: the code of each string followed by each colour, 0 where none yet.
    static std::array<std::array<uint16_t, 16>, max_codes> next;
    std::memset(next.data(), 0, sizeof next);
    int code_width = colour_bits + 1;
    int next_code = end_code + 1;
    codes.put(clear_code, code_width);
    int string = -1;
    for (int y = part.y0; y < part.y1; ++y) {
        const pixel* row = pixels + size_t(y) * size_t(width);
        for (int x = part.x0; x < part.x1; ++x) {
            const int colour = int(row[x]) & 15;
            if (string < 0) {
                string = colour;
                continue;
            }
            if (const int longer = next[size_t(string)][size_t(colour)]) {
                string = longer;
                continue;
            }
            codes.put(string, code_width);
            if (next_code < max_codes) {
                if (next_code == 1 << code_width) ++code_width;
                next[size_t(string)][size_t(colour)] = uint16_t(next_code++);
            } else {  // the table is full: start it again
                codes.put(clear_code, code_width);
                std::memset(next.data(), 0, sizeof next);
                code_width = colour_bits + 1;
                next_code = end_code + 1;
            }
            string = colour;
        }
    }
    if (string >= 0) codes.put(string, code_width);
    codes.put(end_code, code_width);
    codes.finish();
}

area join(const area& a, const area& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The smallest rectangle that holds every pixel where `pixels` and `before` differ.
area difference(const pixel* pixels, const pixel* before, int width, int height) {
    area part = nothing_drawn;
    for (int y = 0; y < height; ++y) {
        const size_t row = size_t(y) * size_t(width);
        if (std::memcmp(pixels + row, before + row, size_t(width)) == 0) continue;
        int x0 = 0, x1 = width;
        while (pixels[row + size_t(x0)] == before[row + size_t(x0)]) ++x0;
        while (pixels[row + size_t(x1 - 1)] == before[row + size_t(x1 - 1)]) --x1;
        part = join(part, {x0, y, x1, y + 1});
    }
    return part;
}

}  // namespace

void start_gif(gif_animation& gif, int width, int height) {
    gif = gif_animation{};
    gif.width = width;
    gif.height = height;
    put_header(gif.bytes, width, height);
    gif.shown.assign(size_t(width) * size_t(height), pixel{0});
}

void add_gif_frame(gif_animation& gif, const pixel* pixels, int delay) {
    const area whole{0, 0, gif.width, gif.height};
    const area part = gif.frames ? difference(pixels, gif.shown.data(), gif.width, gif.height) : whole;
    gif.used = join(gif.used, gif.frames ? part : difference(pixels, gif.shown.data(), gif.width, gif.height));
    if (part.empty()) {  // the frame before stays for longer
        const size_t at = gif.ready + 4;
        const int longer = std::min(gif.bytes[at] + (gif.bytes[at + 1] << 8) + delay, 65535);
        gif.bytes[at] = uint8_t(longer & 0xff);
        gif.bytes[at + 1] = uint8_t(longer >> 8);
        return;
    }
    gif.ready = gif.bytes.size();
    put_control(gif.bytes, delay);
    if (gif.frames) {
        gif.placed.push_back(gif.bytes.size());
    } else {
        gif.first.assign(pixels, pixels + gif.shown.size());
    }
    put_image(gif.bytes, pixels, gif.width, part, part.x0, part.y0);
    for (int y = part.y0; y < part.y1; ++y) {
        const size_t at = size_t(y) * size_t(gif.width) + size_t(part.x0);
        std::copy_n(pixels + at, part.x1 - part.x0, gif.shown.begin() + ptrdiff_t(at));
    }
    ++gif.frames;
}

namespace {

// Every frame cut to `box`: the first drawn again over it alone, the others
// moved by its corner (each lies inside it, for nothing changes outside).
void crop_gif(gif_animation& gif, const area& box) {
    std::vector<uint8_t> cropped;
    put_header(cropped, box.x1 - box.x0, box.y1 - box.y0);
    put_control(cropped, gif.bytes[header_size + 4] + (gif.bytes[header_size + 5] << 8));
    put_image(cropped, gif.first.data(), gif.width, box, 0, 0);
    const size_t rest = gif.placed.empty() ? gif.bytes.size() : gif.placed.front() - control_size;
    for (size_t at : gif.placed) {
        const int left = gif.bytes[at + 1] + (gif.bytes[at + 2] << 8) - box.x0;
        const int top = gif.bytes[at + 3] + (gif.bytes[at + 4] << 8) - box.y0;
        gif.bytes[at + 1] = uint8_t(left & 0xff);
        gif.bytes[at + 2] = uint8_t(left >> 8);
        gif.bytes[at + 3] = uint8_t(top & 0xff);
        gif.bytes[at + 4] = uint8_t(top >> 8);
    }
    cropped.insert(cropped.end(), gif.bytes.begin() + ptrdiff_t(rest), gif.bytes.end());
    gif.bytes = std::move(cropped);
    gif.width = box.x1 - box.x0;
    gif.height = box.y1 - box.y0;
}

}  // namespace

void drop_ready(gif_animation& gif) {
    gif.bytes.erase(gif.bytes.begin(), gif.bytes.begin() + ptrdiff_t(gif.ready));
    gif.ready = 0;
}

void end_gif(gif_animation& gif, int last_delay, bool crop, int margin) {
    if (gif.frames) {
        gif.bytes[gif.ready + 4] = uint8_t(last_delay & 0xff);
        gif.bytes[gif.ready + 5] = uint8_t(last_delay >> 8 & 0xff);
    }
    if (crop && gif.frames) {
        const area box = gif.used.empty() ? area{0, 0, 1, 1} : gif.used;
        crop_gif(gif, {std::max(box.x0 - margin, 0), std::max(box.y0 - margin, 0), std::min(box.x1 + margin, gif.width),
                       std::min(box.y1 + margin, gif.height)});
    }
    gif.bytes.push_back(0x3b);
    gif.ready = gif.bytes.size();
}
