// SPDX-License-Identifier: MIT
// What the end-to-end tests and the benchmarks share beyond running a
// program: the screen cutcube-headless shows after some keys, golden
// references and the switch that rewrites them, and a process's CPU time.
#pragma once

#include <png.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "program.h"

// ---- The screen after some keys ------------------------------------------

// The PNG that the headless driver at `headless` writes of its screen once it
// has read these key codes (the end of them reads as Esc); "" when it failed.
inline std::string headless_frame(const std::string& headless, const std::string& keys) {
    finished run = run_program(headless, {"--frame", "-"}, keys);
    return run.status == 0 ? run.out : "";
}

struct image {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const image&) const = default;
};

// Where two pictures first differ: how many pixels differ, the first of them
// in reading order and its colour in each, as "3 pixels differ, the first at
// (x, y): #RRGGBB, not #RRGGBB"; or their sizes, or "" when they are alike.
inline std::string picture_difference(const image& got, const image& want) {
    auto size = [](const image& picture) {
        return std::to_string(picture.width) + "x" + std::to_string(picture.height);
    };
    if (got.width != want.width || got.height != want.height) return "the size is " + size(got) + ", not " + size(want);
    auto colour = [](uint32_t rgb) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", unsigned(rgb));
        return std::string(hex);
    };
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); ++i) {
        if (got.rgb[i] != want.rgb[i] && count++ == 0) first = i;
    }
    if (count == 0) return "";
    const int x = int(first % size_t(got.width)), y = int(first / size_t(got.width));
    return std::to_string(count) + (count == 1 ? " pixel differs" : " pixels differ") + ", the first at (" +
           std::to_string(x) + ", " + std::to_string(y) + "): " + colour(got.at(x, y)) + ", not " +
           colour(want.at(x, y));
}

// A PNG's pixels; an empty image when it cannot be read.
inline image decode_png(const std::string& bytes) {
    image picture;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return picture;
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> channels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, channels.data(), 0, nullptr)) return picture;
    picture.width = int(png.width);
    picture.height = int(png.height);
    for (size_t i = 0; i < channels.size(); i += 3)
        picture.rgb.push_back(uint32_t(channels[i]) << 16 | uint32_t(channels[i + 1]) << 8 | channels[i + 2]);
    return picture;
}

// ---- Golden references -----------------------------------------------------

// Checked in under tests/golden, each made once from what the program showed
// and looked at by a person. With CUTCUBE_REGENERATE=1 in the environment the
// tests that compare against one write what they got in its place instead.
inline bool regenerating() {
    const char* setting = std::getenv("CUTCUBE_REGENERATE");
    return setting && std::string(setting) == "1";
}

inline void write_golden(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a test got where it differs from the golden reference `golden`:
// written under the golden one's name into `folder`, the build's test output,
// to be looked at beside it. Returns the path of what it wrote.
inline std::filesystem::path write_actual(const std::filesystem::path& folder, const std::filesystem::path& golden,
                                          const std::string& bytes) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / golden.filename();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// ---- CPU time ---------------------------------------------------------------

// The CPU time a process has used, all its threads together, in seconds to
// the nanosecond; -1 when it is gone or a zombie waiting to be reaped.
inline double cpu_seconds(pid_t pid) {
    if (process_fields(pid).empty()) return -1;
    double nanoseconds = 0;
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        std::ifstream schedstat(task.path() / "schedstat");  // time on the CPU first
        double used = 0;
        if (schedstat >> used) nanoseconds += used;
    }
    return failed ? -1 : nanoseconds / 1e9;
}

// Waits for a process that used `idle` seconds of CPU to use more: true once
// it does, false when it ends or stays idle for `limit`.
inline bool wait_until_busy(pid_t pid, double idle, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        double used = cpu_seconds(pid);
        if (used < 0) return false;
        if (used > idle) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ---- A process that waits -----------------------------------------------

// Waits, 10 s at most, until `pid` sleeps with `bytes` queued in the pipe
// behind `end`, either end of it.
inline bool sleeps_with_queued(pid_t pid, int end, int bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int queued = 0; std::chrono::steady_clock::now() < until; usleep(1000))
        if (ioctl(end, FIONREAD, &queued) == 0 && queued == bytes && process_fields(pid).substr(0, 1) == "S")
            return true;
    return false;
}
