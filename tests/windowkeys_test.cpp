// SPDX-License-Identifier: MIT
// The window's keys: SDL events as a desktop sends them, pushed on SDL's own
// event queue and read back through getch. No window is needed; the queue
// stands in for the display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eventqueue.h"
#include "pc_codes.h"
#include "platform/for_displays.h"
#include "platform/key_table.h"
#include "platform/platform.h"
#include "platform/window/window.h"

namespace {

SDL_Event down(SDL_Scancode key, SDL_Keycode sym, int mod = KMOD_NONE) {
    return key_event(SDL_KEYDOWN, key, sym, uint16_t(mod));
}

SDL_Event held(SDL_Scancode key, SDL_Keycode sym) { return key_event(SDL_KEYDOWN, key, sym, KMOD_NONE, true); }

SDL_Event up(SDL_Scancode key, SDL_Keycode sym) { return key_event(SDL_KEYUP, key, sym); }

SDL_Event typed(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
    return event;
}

SDL_Event window_event(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = uint8_t(what);
    return event;
}

SDL_Event quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

// A key-down with the text X11 sends right behind it.
std::vector<SDL_Event> press(SDL_Scancode key, SDL_Keycode sym, const char* text, int mod = KMOD_NONE) {
    return {down(key, sym, mod), typed(text)};
}

using codes = std::vector<int>;

struct key_case {
    const char* what;
    std::vector<SDL_Event> events;
    codes expected;
};

const std::vector<key_case> key_cases = {
    // Text: one code per character from 1 to 255, each key once.
    {"a with its text", press(SDL_SCANCODE_A, SDLK_a, "a"), {97}},
    {"Shift+a", press(SDL_SCANCODE_A, SDLK_a, "A", KMOD_LSHIFT), {65}},
    {"a held", {down(SDL_SCANCODE_A, SDLK_a), typed("a"), held(SDL_SCANCODE_A, SDLK_a), typed("a")}, {97, 97}},
    {"e acute", {typed("\xc3\xa9")}, {233}},
    {"y diaeresis, the last code", {typed("\xc3\xbf")}, {255}},
    {"euro sign, beyond 255", {typed("\xe2\x82\xac")}, {}},
    {"emoji, beyond 255", {typed("\xf0\x9f\x98\x80")}, {}},
    {"composed text",
     {typed("b\xc3\xa9\xe2\x82\xac"
            "c")},
     {98, 233, 99}},
    {"keypad 8 with NumLock", press(SDL_SCANCODE_KP_8, SDLK_KP_8, "8", KMOD_NUM), {56}},
    // Control keys.
    {"Esc", {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {27}},
    {"Enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {13}},
    {"keypad Enter", {down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {13}},
    {"Backspace", {down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {8}},
    {"Tab", {down(SDL_SCANCODE_TAB, SDLK_TAB)}, {9}},
    {"Ctrl+a", {down(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL)}, {1}},
    {"Ctrl+z", {down(SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL)}, {26}},
    {"Ctrl+a on a layout with a where q is", {down(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL)}, {1}},
    {"Ctrl+1 gives nothing, nor its text", press(SDL_SCANCODE_1, SDLK_1, "1", KMOD_LCTRL), {}},
    // Extended keys: 0 and the PC scan code.
    {"F1", {down(SDL_SCANCODE_F1, SDLK_F1)}, {0, 59}},
    {"F5", {down(SDL_SCANCODE_F5, SDLK_F5)}, {0, 63}},
    {"F10", {down(SDL_SCANCODE_F10, SDLK_F10)}, {0, 68}},
    {"F11", {down(SDL_SCANCODE_F11, SDLK_F11)}, {0, 133}},
    {"F12", {down(SDL_SCANCODE_F12, SDLK_F12)}, {0, 134}},
    {"Up", {down(SDL_SCANCODE_UP, SDLK_UP)}, {0, 72}},
    {"Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT)}, {0, 75}},
    {"Right", {down(SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, {0, 77}},
    {"Down", {down(SDL_SCANCODE_DOWN, SDLK_DOWN)}, {0, 80}},
    {"Shift+Left is Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT)}, {0, 75}},
    {"Home", {down(SDL_SCANCODE_HOME, SDLK_HOME)}, {0, 71}},
    {"End", {down(SDL_SCANCODE_END, SDLK_END)}, {0, 79}},
    {"PgUp", {down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)}, {0, 73}},
    {"PgDn", {down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)}, {0, 81}},
    {"Ins", {down(SDL_SCANCODE_INSERT, SDLK_INSERT)}, {0, 82}},
    {"Del", {down(SDL_SCANCODE_DELETE, SDLK_DELETE)}, {0, 83}},
    {"Shift+F1", {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)}, {0, 84}},
    {"Shift+F10", {down(SDL_SCANCODE_F10, SDLK_F10, KMOD_RSHIFT)}, {0, 93}},
    {"Ctrl+F1", {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL)}, {0, 94}},
    {"Ctrl+F10", {down(SDL_SCANCODE_F10, SDLK_F10, KMOD_RCTRL)}, {0, 103}},
    {"Alt+F1", {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT)}, {0, 104}},
    {"Alt+F10", {down(SDL_SCANCODE_F10, SDLK_F10, KMOD_RALT)}, {0, 113}},
    {"Alt+F1 with Shift and Ctrl too",
     {down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT | KMOD_LCTRL | KMOD_LSHIFT)},
     {0, 104}},
    {"Ctrl+Left", {down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)}, {0, 115}},
    // Alt with a letter, digit or bracket: the scan code of the key's position, its text dropped.
    {"Alt+q", press(SDL_SCANCODE_Q, SDLK_q, "q", KMOD_LALT), {0, 16}},
    {"Alt+m", press(SDL_SCANCODE_M, SDLK_m, "m", KMOD_RALT), {0, 50}},
    {"Alt at the q key of a layout with a there", press(SDL_SCANCODE_Q, SDLK_a, "a", KMOD_LALT), {0, 16}},
    {"Alt+[", press(SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, "[", KMOD_LALT), {0, 26}},
    {"Alt+] ends the viewer", press(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, "]", KMOD_LALT), {0, 27}},
    {"Alt+1", press(SDL_SCANCODE_1, SDLK_1, "1", KMOD_LALT), {0, 120}},
    {"Alt+0", press(SDL_SCANCODE_0, SDLK_0, "0", KMOD_LALT), {0, 129}},
    // The keypad with NumLock off acts as the keys printed on it.
    {"keypad 8", {down(SDL_SCANCODE_KP_8, SDLK_KP_8)}, {0, 72}},
    {"keypad 4", {down(SDL_SCANCODE_KP_4, SDLK_KP_4)}, {0, 75}},
    {"keypad 6", {down(SDL_SCANCODE_KP_6, SDLK_KP_6)}, {0, 77}},
    {"keypad 2", {down(SDL_SCANCODE_KP_2, SDLK_KP_2)}, {0, 80}},
    {"keypad 7", {down(SDL_SCANCODE_KP_7, SDLK_KP_7)}, {0, 71}},
    {"keypad 1", {down(SDL_SCANCODE_KP_1, SDLK_KP_1)}, {0, 79}},
    {"keypad 9", {down(SDL_SCANCODE_KP_9, SDLK_KP_9)}, {0, 73}},
    {"keypad 3", {down(SDL_SCANCODE_KP_3, SDLK_KP_3)}, {0, 81}},
    {"keypad 0", {down(SDL_SCANCODE_KP_0, SDLK_KP_0)}, {0, 82}},
    {"keypad point", {down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)}, {0, 83}},
    {"Shift+keypad 8 with NumLock off is the digit", press(SDL_SCANCODE_KP_8, SDLK_KP_8, "8", KMOD_LSHIFT), {56}},
    // The window's own key, and keys that give nothing.
    {"Alt+Enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)}, {}},
    {"right Alt+keypad Enter", {down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT)}, {}},
    {"Print Screen, the picture key, with its text dropped",
     press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, "p"),
     {}},
    {"Ctrl+S, the other picture key, gives 19 all the same", {down(SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL)}, {19}},
    {"Shift alone", {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)}, {}},
    {"a key-up", {up(SDL_SCANCODE_LEFT, SDLK_LEFT)}, {}},
    // Repeats: a held key repeats; a repeat queued before the key's release is dropped.
    {"Left held",
     {down(SDL_SCANCODE_LEFT, SDLK_LEFT), held(SDL_SCANCODE_LEFT, SDLK_LEFT), held(SDL_SCANCODE_LEFT, SDLK_LEFT)},
     {0, 75, 0, 75, 0, 75}},
    {"Left held, then let go",
     {down(SDL_SCANCODE_LEFT, SDLK_LEFT), held(SDL_SCANCODE_LEFT, SDLK_LEFT), held(SDL_SCANCODE_LEFT, SDLK_LEFT),
      up(SDL_SCANCODE_LEFT, SDLK_LEFT)},
     {0, 75}},
    {"a held, then let go, with its text",
     {down(SDL_SCANCODE_A, SDLK_a), typed("a"), held(SDL_SCANCODE_A, SDLK_a), typed("a"), up(SDL_SCANCODE_A, SDLK_a)},
     {97}},
    {"Left's repeats live on while another key is let go",
     {down(SDL_SCANCODE_LEFT, SDLK_LEFT), held(SDL_SCANCODE_LEFT, SDLK_LEFT), up(SDL_SCANCODE_UP, SDLK_UP)},
     {0, 75, 0, 75}},
    {"a new press after a release counts",
     {down(SDL_SCANCODE_LEFT, SDLK_LEFT), up(SDL_SCANCODE_LEFT, SDLK_LEFT), down(SDL_SCANCODE_LEFT, SDLK_LEFT)},
     {0, 75, 0, 75}},
    // Closing the window reads as Esc.
    {"window closed", {window_event(SDL_WINDOWEVENT_CLOSE)}, {27}},
    {"quit", {quit()}, {27}},
    {"exposed, no window to draw", {window_event(SDL_WINDOWEVENT_EXPOSED)}, {}},
};

// Each case ends with Alt+F12: its code with nothing left behind it, in
// getch's queue or SDL's, is the end.
const codes end_of_case = {0, 140};

bool drained() { return no_keys() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0; }

codes read_case(const std::vector<SDL_Event>& events) {
    for (SDL_Event event : events) EXPECT_EQ(SDL_PushEvent(&event), 1);
    SDL_Event end = down(SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT);
    if (SDL_PushEvent(&end) != 1) {
        ADD_FAILURE() << "the queue refused the end of the case";
        return {};
    }
    codes got;
    while (got.size() < 2 || !std::equal(end_of_case.begin(), end_of_case.end(), got.end() - 2) || !drained())
        got.push_back(getch());
    got.resize(got.size() - 2);
    return got;
}

TEST(windowkeys, eachEventGivesItsCodesOnce) {
    ASSERT_TRUE(open_event_queue());
    for (const key_case& c : key_cases) EXPECT_EQ(read_case(c.events), c.expected) << c.what;
    closegraph();
}

// Each key of the PC's codes at its scancode, with what is held with it: the
// PC's codes. The key carries no letter, so that only its position counts.
TEST(windowkeys, keysGiveThePcCodes) {
    ASSERT_TRUE(open_event_queue());
    for (const pc_code& key : pc_codes()) {
        const int mod = key.held == "shift"  ? KMOD_LSHIFT
                        : key.held == "ctrl" ? KMOD_RCTRL
                        : key.held == "alt"  ? KMOD_LALT
                                             : KMOD_NONE;
        EXPECT_EQ(read_case({down(SDL_Scancode(key.usage), SDLK_UNKNOWN, mod)}), key.codes)
            << key.held << " " << key.code;
    }
    closegraph();
}

// Every scancode SDL has, alone and with each modifier, NumLock off and on:
// its row's codes, or nothing for a key the table does not hold. The key
// carries no letter, so Ctrl goes by the table too.
TEST(windowkeys, everyScancodeGivesItsRowsCodes) {
    ASSERT_TRUE(open_event_queue());
    struct held {
        const char* name;
        int mod;
        uint16_t key_row::*code;
    };
    const held modifiers[] = {{"", KMOD_NONE, &key_row::plain},
                              {"Shift+", KMOD_LSHIFT, &key_row::shift},
                              {"Ctrl+", KMOD_RCTRL, &key_row::ctrl},
                              {"Alt+", KMOD_LALT, &key_row::alt}};
    int rows = 0;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const key_row* row = key_at(scancode);
        rows += row != nullptr;
        for (const held& modifier : modifiers)
            for (bool numlock : {false, true}) {
                const bool digit = row && row->keypad && numlock != (modifier.mod == KMOD_LSHIFT);
                const int code = row && !digit ? row->*modifier.code : none;
                const codes expected = code == none          ? codes{}
                                       : code & extended_bit ? codes{0, code & 0xff}
                                                             : codes{code};
                const int mod = modifier.mod | (numlock ? KMOD_NUM : 0);
                EXPECT_EQ(read_case({down(SDL_Scancode(scancode), SDLK_UNKNOWN, mod)}), expected)
                    << modifier.name << SDL_GetScancodeName(SDL_Scancode(scancode)) << " (" << scancode << ")"
                    << (numlock ? " with NumLock" : "");
            }
    }
    EXPECT_EQ(rows, int(std::size(key_table)));  // every row is some scancode's
    closegraph();
}

// Keys typed faster than they are read come out in order, none lost.
TEST(windowkeys, aBurstOfKeysKeepsItsOrder) {
    ASSERT_TRUE(open_event_queue());
    std::vector<SDL_Event> burst;
    codes expected;
    for (int i = 0; i < 200; ++i) {
        if (i % 2) {
            burst.push_back(down(SDL_SCANCODE_F2, SDLK_F2));
            expected.insert(expected.end(), {0, 60});
        } else {
            std::vector<SDL_Event> b = press(SDL_SCANCODE_B, SDLK_b, "b");
            burst.insert(burst.end(), b.begin(), b.end());
            expected.push_back('b');
        }
    }
    EXPECT_EQ(read_case(burst), expected);
    closegraph();
}

}  // namespace
