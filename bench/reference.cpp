// SPDX-License-Identifier: MIT
// The reference for the window benchmarks: the plain SDL_Renderer way to show
// a 640x480 frame of palette indices (a streaming texture, scaled by the
// renderer, no vsync), against which cutcube's window surface is measured.
//   reference            shows the frame and waits for Esc, a close or SIGTERM
//   reference FRAMES     prints "present_ms <median milliseconds per frame>"
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/pattern.h"
#include "platform/palette.h"

namespace {

struct reference_state {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> indices = std::vector<uint8_t>(screen_width * screen_height);
};
reference_state state;

void paint(int frame) {
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            state.indices[size_t(y * screen_width + x)] = uint8_t(pattern_colour(x, y, frame));
}

void present() {
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(state.texture, nullptr, &pixels, &pitch);
    for (int y = 0; y < screen_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < screen_width; ++x) {
            rgb c = palette[state.indices[size_t(y * screen_width + x)]];
            row[x] = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        }
    }
    SDL_UnlockTexture(state.texture);
    SDL_RenderClear(state.renderer);
    SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
    SDL_RenderPresent(state.renderer);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width,
                                          screen_height, SDL_WINDOW_RESIZABLE);
    state.renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!state.renderer) return 1;
    SDL_RenderSetLogicalSize(state.renderer, screen_width, screen_height);
    SDL_RenderSetIntegerScale(state.renderer, SDL_TRUE);
    state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                      screen_height);
    paint(0);
    present();
    present();  // into both buffers: a GL renderer on Xvfb now and then drops its first frame
    if (frames > 0) {
        std::vector<double> times;
        for (int frame = 1; frame <= frames; ++frame) {
            paint(frame);
            auto begin = std::chrono::steady_clock::now();
            present();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        }
        std::nth_element(times.begin(), times.begin() + frames / 2, times.end());
        std::printf("present_ms %.3f\n", times[size_t(frames / 2)]);
    } else {
        for (SDL_Event event; SDL_WaitEvent(&event) && event.type != SDL_QUIT;) {
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) break;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) present();
        }
    }
    SDL_Quit();
}
