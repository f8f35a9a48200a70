// SPDX-License-Identifier: MIT
// The window's presents, one by one: the viewer on the window backend over
// SDL's offscreen driver, which writes the window's surface out as a BMP
// picture at each present when SDL_VIDEO_OFFSCREEN_SAVE_FRAMES is set.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/for_displays.h"
#include "platform/for_programs.h"
#include "platform/window/window.h"
#include "viewer/viewer.h"

namespace {

std::vector<uint8_t> script;
size_t next_code = 0;

void scripted_key() { push_key(script.at(next_code++)); }

const backend offscreen_window{.open = open_offscreen_window,
                               .present = window_backend.present,
                               .wait_key = scripted_key,
                               .close = window_backend.close};
const backend* const displays[] = {&offscreen_window};

// What a saved frame shows: the screen all black, or some of it lit.
enum shows { blank, figure };

// The frames SDL saved in `folder`, in order.
std::vector<shows> saved_frames(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<shows> frames;
    for (const auto& name : names) {
        SDL_Surface* frame = SDL_LoadBMP(name.c_str());
        if (!frame) {
            ADD_FAILURE() << "cannot read " << name;
            continue;
        }
        SDL_LockSurface(frame);
        const auto* bytes = static_cast<const uint8_t*>(frame->pixels);
        bool lit = false;
        for (int y = 0; y < frame->h && !lit; ++y)
            for (int x = 0; x < frame->w * frame->format->BytesPerPixel && !lit; ++x)
                lit = bytes[size_t(y) * size_t(frame->pitch) + size_t(x)] != 0;
        SDL_UnlockSurface(frame);
        SDL_FreeSurface(frame);
        frames.push_back(lit ? figure : blank);
    }
    return frames;
}

// An extended key that changes nothing erases the figure and draws it again,
// and the window shows the erase as a present of its own; a key with a
// command shows only what it draws, and a key that draws nothing, nothing.
TEST(windowframes, anExtendedKeyWithoutACommandBlinksOnce) {
    const struct {
        const char* what;
        std::vector<uint8_t> keys;
        std::vector<shows> frames;
    } cases[] = {
        {"F6", {0, 64, 27}, {figure, blank, figure}},
        {"Alt+F12", {0, 140, 27}, {figure, blank, figure}},
        {"Left", {0, 75, 27}, {figure, figure}},
        {"a", {'a', 27}, {figure}},
    };
    set_displays(displays);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[] = "/tmp/cutcube-frames-XXXXXX";
        const std::filesystem::path folder = mkdtemp(name);
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(folder);  // where SDL saves them
        setenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1", 1);
        script = c.keys;
        next_code = 0;
        viewer();
        unsetenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES");
        std::filesystem::current_path(here);
        EXPECT_EQ(next_code, c.keys.size());
        EXPECT_EQ(saved_frames(folder), c.frames);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
