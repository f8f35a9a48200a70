// SPDX-License-Identifier: MIT
// gifbench: what the animations and the pictures cost. The GIF's bytes that
// cutcube-headless --gif writes for the README's demo keys and for a storm of
// 150 keys, whole and cropped; the frames a second the encoder takes, over the frames
// of those keys; and the time save_picture takes to write one 640x480 screen.
//   gifbench HEADLESS
#include "platform/picture/gif.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/picture/save.h"
#include "tests/program.h"

namespace {

std::string press(int scan, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += std::string(1, '\0') + char(scan);
    return keys;
}

// As docs/make-pictures presses them.
const std::string demo_keys = press(75, 6) + press(72, 3) + press(60, 2) + press(59, 1) + press(75, 4) + press(61, 2);
// 150 keys that each change the screen: turns, tilts, zooms and colours in turn.
const std::string storm_keys = [] {
    const int scans[] = {75, 72, 60, 59, 77, 80, 61};
    std::string keys;
    for (int i = 0; i < 150; ++i) keys += press(scans[i % 7], 1);
    return keys;
}();

// The palette indices of a 4-bit PNG the driver wrote.
std::vector<pixel> indices(const std::string& file) {
    std::vector<pixel> pixels;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) return pixels;
    png.format = PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP;  // each pixel its index, one byte
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(png));
    std::vector<uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rows.data(), 0, colours.data())) return pixels;
    for (uint8_t index : rows) pixels.push_back(pixel(index));
    return pixels;
}

std::vector<std::vector<pixel>> frames_of(const std::string& keys, const std::string& headless) {
    char name[] = "/tmp/cutcube-gifbench-XXXXXX";
    const std::string folder = mkdtemp(name);
    run_program(headless, {"--frames", folder}, keys);
    std::vector<std::vector<pixel>> frames;
    for (int number = 1;; ++number) {
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "/frame-%05d.png", number);
        if (!std::filesystem::exists(folder + leaf)) break;
        frames.push_back(indices(folder + leaf));
    }
    std::filesystem::remove_all(folder);
    return frames;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames a second, the median of several runs of the whole encoding.
double frames_per_second(const std::vector<std::vector<pixel>>& frames) {
    std::vector<double> rates;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        gif_animation gif;
        start_gif(gif, screen_width, screen_height);
        for (const auto& frame : frames) add_gif_frame(gif, frame.data(), 35);
        end_gif(gif, 150);
        rates.push_back(double(frames.size()) / seconds_since(start));
    }
    return median(rates);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gifbench HEADLESS\n");
        return 2;
    }
    const std::string headless = argv[1];
    for (const auto& [name, keys] : {std::pair{"demo", demo_keys}, std::pair{"storm", storm_keys}}) {
        const size_t whole = run_program(headless, {"--gif", "-"}, keys).out.size();
        const size_t cropped = run_program(headless, {"--gif", "-", "--crop"}, keys).out.size();
        const auto frames = frames_of(keys, headless);
        std::printf("%s frames %zu bytes %zu cropped %zu fps %.0f\n", name, frames.size(), whole, cropped,
                    frames_per_second(frames));
    }
    char name[] = "/tmp/cutcube-gifbench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const auto first = frames_of("\033", headless).at(0);
    const framebuffer shown{screen_width, screen_height, const_cast<pixel*>(first.data())};
    std::vector<double> times;
    std::tm when{};
    for (int run = 0; run < 51; ++run) {
        when.tm_sec = run;  // a name of its own each time
        const auto start = std::chrono::steady_clock::now();
        save_picture_in(shown, folder, when);
        times.push_back(seconds_since(start) * 1000);
    }
    std::filesystem::remove_all(folder);
    std::printf("picture ms %.3f\n", median(times));
}
