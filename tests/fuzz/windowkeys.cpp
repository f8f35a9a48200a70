// SPDX-License-Identifier: MIT
// Fuzzes the window's key mapping with whatever SDL could queue: key-downs
// and repeats of any key with any modifiers, key-ups, text of any bytes,
// right behind its key-down or alone, window events and quits, read through
// getch as the viewer reads them. SDL's own queue stands in for the display,
// as in the key table's tests; no window is opened.
//
// What must hold, besides no crash and no hang:
// - every key arrives whole: an extended key is 0 and a scan code of 1 to
//   255 (a 0 there is a code cut to its low byte), and no ordinary code is 0;
// - no key is delivered twice: a key-down and the text behind it give at
//   most as many keys as the text has characters, and at least one of them
//   never more than one;
// - whatever came before, Esc pressed on its own reads as Esc.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "../eventqueue.h"
#include "platform/for_displays.h"
#include "platform/platform.h"
#include "platform/window/window.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "window keys: %s\n", what);
    std::abort();
}

// The fuzzer's bytes, read from the front; zeros once they run out.
struct bytes {
    const uint8_t* at;
    size_t left;
    uint8_t next() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
};

SDL_Event fuzzed_key(uint32_t type, bytes& input, bool repeat) {
    auto scancode = SDL_Scancode(input.next());
    uint8_t symbol = input.next();  // a character's key code, or the key's usual one
    SDL_Keycode sym = symbol < 0x80 ? SDL_Keycode(symbol) : SDL_SCANCODE_TO_KEYCODE(scancode);
    uint16_t mod = uint16_t(input.next() | input.next() << 8);
    return key_event(type, scancode, sym, mod, repeat);
}

// Text of up to 31 bytes, and the most characters it can hold: the bytes
// that do not continue a UTF-8 sequence.
SDL_Event text_event(bytes& input, int* characters) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    size_t length = input.next() % sizeof event.text.text;
    *characters = 0;
    for (size_t i = 0; i < length; ++i) {
        char byte = char(input.next());
        if (byte == 0) break;
        event.text.text[i] = byte;
        *characters += (uint8_t(byte) & 0xc0) != 0x80;
    }
    return event;
}

int queued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }

// Pushes Esc on its own behind the batch and reads every code up to it:
// the number of keys before it.
int read_batch() {
    SDL_Event esc = key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    require(SDL_PushEvent(&esc) == 1, "the queue refused Esc");
    std::vector<uint8_t> codes;
    do codes.push_back(uint8_t(getch()));
    while (!no_keys() || queued() > 0);
    int keys = 0;
    size_t last = 0;
    for (size_t i = 0; i < codes.size(); ++i, ++keys) {
        last = i;
        if (codes[i] != 0) continue;
        require(++i < codes.size(), "an extended key without its scan code");
        require(codes[i] != 0, "an extended key of scan code 0: a code cut to its low byte");
    }
    require(codes[last] == 27 && last + 1 == codes.size(), "Esc on its own is not Esc");
    return keys - 1;
}

}  // namespace

// The input: events one after another, each a byte for its kind and then its
// own bytes; a batch ends at its kind's byte or at the end of the input,
// and is read out before the next is queued, as keys come slower or faster
// than the viewer takes them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = open_event_queue();
    require(opened, "no SDL event queue");
    bytes input{data, size};
    int most = 0;  // the keys this batch may give at most
    bool keydown_before = false;
    while (input.left > 0) {
        SDL_Event event{};
        uint8_t kind = input.next() % 7;
        int characters = 0;
        bool keydown = false;
        switch (kind) {
            case 0:
            case 1:
                event = fuzzed_key(SDL_KEYDOWN, input, kind == 1);
                keydown = true;
                ++most;
                break;
            case 2: event = fuzzed_key(SDL_KEYUP, input, false); break;
            case 3:
                event = text_event(input, &characters);
                // Behind a key-down, one of the two counts: the more keys of the two.
                most += keydown_before ? (characters > 1 ? characters - 1 : 0) : characters;
                break;
            case 4:
                event.type = SDL_QUIT;
                ++most;
                break;
            case 5:
                event.type = SDL_WINDOWEVENT;
                event.window.event = input.next();
                most += event.window.event == SDL_WINDOWEVENT_CLOSE;
                break;
            case 6:
                require(read_batch() <= most, "more keys than were pressed: some counted twice");
                most = 0;
                keydown_before = false;
                continue;
        }
        require(SDL_PushEvent(&event) == 1, "the queue refused an event");
        keydown_before = keydown;
    }
    require(read_batch() <= most, "more keys than were pressed: some counted twice");
    return 0;
}
