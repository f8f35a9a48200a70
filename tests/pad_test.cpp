// SPDX-License-Identifier: MIT
// The gamepad through the window's own event path: a virtual pad of SDL's
// (SDL_JoystickAttachVirtualEx), its buttons and stick set by the test, the
// events SDL makes of them read through getch, with SDL's event queue
// standing in for the display. No device is needed.
#include "platform/pad/pad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eventqueue.h"
#include "platform/for_displays.h"
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

using codes = std::vector<int>;

// A pad with every button and axis of SDL's game controller, in SDL's order,
// which SDL maps as a game controller of its own accord; opened here too,
// so that SDL reports its buttons from the first look on.
struct virtual_pad {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;

    virtual_pad() {
        SDL_VirtualJoystickDesc description{};
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        description.naxes = SDL_CONTROLLER_AXIS_MAX;
        description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        description.name = "cutcube's test pad";
        const int index = SDL_JoystickAttachVirtualEx(&description);
        controller = index < 0 ? nullptr : SDL_GameControllerOpen(index);
        joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
    }
    ~virtual_pad() {
        if (controller) SDL_GameControllerClose(controller);
    }

    // Sets a button, and has SDL look, so that its event is queued.
    void set(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down);
        SDL_PumpEvents();
    }
    void set(SDL_GameControllerAxis axis, int value) {
        SDL_JoystickSetVirtualAxis(joystick, axis, int16_t(value));
        SDL_PumpEvents();
    }
};

// Every code up to Alt+F12, queued behind what the pad did, which ends it:
// a repeat only comes once SDL's queue is empty.
codes read_until_end() {
    SDL_Event end = key_event(SDL_KEYDOWN, SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT);
    if (SDL_PushEvent(&end) != 1) {
        ADD_FAILURE() << "the queue refused the end";
        return {};
    }
    codes got;
    while (got.size() < 2 || got[got.size() - 2] != 0 || got.back() != 140) got.push_back(getch());
    got.resize(got.size() - 2);
    return got;
}

class pad : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(open_event_queue());
        start_pad();
        device.emplace();
        ASSERT_NE(device->joystick, nullptr) << SDL_GetError();
        EXPECT_EQ(read_until_end(), codes{}) << "plugging it in gave keys";
    }
    void TearDown() override {
        device.reset();
        stop_pad();
        closegraph();
    }
    std::optional<virtual_pad> device;
};

// Each button pressed and let go: the codes of its key, once.
TEST_F(pad, eachButtonGivesItsKey) {
    const struct {
        const char* what;
        SDL_GameControllerButton button;
        codes expected;
    } cases[] = {
        {"D-pad up: Up", SDL_CONTROLLER_BUTTON_DPAD_UP, {0, 72}},
        {"D-pad left: Left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, {0, 75}},
        {"D-pad right: Right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {0, 77}},
        {"D-pad down: Down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, {0, 80}},
        {"A: F1", SDL_CONTROLLER_BUTTON_A, {0, 59}},
        {"right shoulder: F2", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {0, 60}},
        {"left shoulder: F3", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {0, 61}},
        {"X: F4", SDL_CONTROLLER_BUTTON_X, {0, 62}},
        {"Y: F5", SDL_CONTROLLER_BUTTON_Y, {0, 63}},
        {"Back: Esc", SDL_CONTROLLER_BUTTON_BACK, {27}},
        {"Start: Alt+Enter, the window's own", SDL_CONTROLLER_BUTTON_START, {}},
        {"B: nothing", SDL_CONTROLLER_BUTTON_B, {}},
        {"the guide button: nothing", SDL_CONTROLLER_BUTTON_GUIDE, {}},
        {"the right stick's button: nothing", SDL_CONTROLLER_BUTTON_RIGHTSTICK, {}},
    };
    for (const auto& c : cases) {
        device->set(c.button, true);
        device->set(c.button, false);
        EXPECT_EQ(read_until_end(), c.expected) << c.what;
    }
}

// The left stick is the arrows from half way on, by the larger push; the
// right stick and the triggers are nothing.
TEST_F(pad, theLeftStickGivesTheArrows) {
    const struct {
        const char* what;
        std::vector<std::pair<SDL_GameControllerAxis, int>> moves;
        codes expected;
    } cases[] = {
        {"left", {{SDL_CONTROLLER_AXIS_LEFTX, -32768}, {SDL_CONTROLLER_AXIS_LEFTX, 0}}, {0, 75}},
        {"right", {{SDL_CONTROLLER_AXIS_LEFTX, 32767}, {SDL_CONTROLLER_AXIS_LEFTX, 0}}, {0, 77}},
        {"up", {{SDL_CONTROLLER_AXIS_LEFTY, -32768}, {SDL_CONTROLLER_AXIS_LEFTY, 0}}, {0, 72}},
        {"down", {{SDL_CONTROLLER_AXIS_LEFTY, 32767}, {SDL_CONTROLLER_AXIS_LEFTY, 0}}, {0, 80}},
        {"less than half way", {{SDL_CONTROLLER_AXIS_LEFTX, 16000}, {SDL_CONTROLLER_AXIS_LEFTX, 0}}, {}},
        {"half way, and back a little: one press",
         {{SDL_CONTROLLER_AXIS_LEFTX, 16384},
          {SDL_CONTROLLER_AXIS_LEFTX, 12000},
          {SDL_CONTROLLER_AXIS_LEFTX, 20000},
          {SDL_CONTROLLER_AXIS_LEFTX, 0}},
         {0, 77}},
        {"down and a little left: down",
         {{SDL_CONTROLLER_AXIS_LEFTX, -20000},
          {SDL_CONTROLLER_AXIS_LEFTY, 30000},
          {SDL_CONTROLLER_AXIS_LEFTY, 0},
          {SDL_CONTROLLER_AXIS_LEFTX, 0}},
         {0, 75, 0, 80, 0, 75}},
        {"the right stick", {{SDL_CONTROLLER_AXIS_RIGHTX, -32768}, {SDL_CONTROLLER_AXIS_RIGHTX, 0}}, {}},
        {"a trigger", {{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0}}, {}},
    };
    for (const auto& c : cases) {
        for (auto [axis, value] : c.moves) device->set(axis, value);
        EXPECT_EQ(read_until_end(), c.expected) << c.what;
    }
}

// A held button repeats its key, and stops when let go; so does the stick.
TEST_F(pad, aHeldButtonRepeatsUntilLetGo) {
    device->set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    codes got;
    for (int i = 0; i < 6; ++i) got.push_back(getch());
    EXPECT_EQ(got, (codes{0, 60, 0, 60, 0, 60}));
    device->set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    EXPECT_EQ(read_until_end(), codes{});

    device->set(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    got.clear();
    for (int i = 0; i < 4; ++i) got.push_back(getch());
    EXPECT_EQ(got, (codes{0, 75, 0, 75}));
    device->set(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(read_until_end(), codes{});
}

// Without the keyboard's focus a press gives nothing, and what was held
// stops repeating; with it back, presses count again.
TEST_F(pad, withoutTheFocusNothingCounts) {
    device->set(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 62);
    pad_focus(false);
    device->set(SDL_CONTROLLER_BUTTON_X, false);
    device->set(SDL_CONTROLLER_BUTTON_A, true);
    device->set(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(read_until_end(), codes{});
    pad_focus(true);
    device->set(SDL_CONTROLLER_BUTTON_A, true);
    device->set(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(read_until_end(), (codes{0, 59}));
}

// The pad pulled out while its button is held: the repeat stops with it.
TEST_F(pad, aPadPulledOutStopsItsRepeat) {
    device->set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    SDL_GameControllerClose(device->controller);
    device->controller = nullptr;
    SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(read_until_end(), codes{});
}

// Holding the right shoulder zooms in as holding F2 does, until the fault.
TEST(padviewer, holdingTheRightShoulderReachesTheFault) {
    EXPECT_EXIT(
        {
            set_displays(event_queue_only);
            start_pad();
            virtual_pad device;
            if (!device.joystick) std::exit(3);
            SDL_JoystickSetVirtualButton(device.joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
            viewer();
            std::exit(4);
        },
        ::testing::ExitedWithCode(1), "^Floating point error: Domain.\n$");
}

}  // namespace
