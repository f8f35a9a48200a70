// SPDX-License-Identifier: MIT
// The gamepad on SDL's game controller API: see pad.h.
#include "platform/pad/pad.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/for_displays.h"
#include "platform/key_table.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::chrono::milliseconds repeat_delay{500};
constexpr std::chrono::microseconds repeat_interval{1000000 / 30};
constexpr int look_time = 10;  // ms between looks at a pad that has no device to wait on

// The stick counts as pushed from half way, and as let go below a third,
// so that it does not flicker at the edge.
constexpr int pushed_at = 16384, let_go_at = 10923;

// SDL's scancodes are the USB HID usages the key table goes by.
static_assert(SDL_SCANCODE_F1 == 0x3a && SDL_SCANCODE_UP == 0x52);

// Each button as the key it presses, by the key table's position.
struct pad_key {
    SDL_GameControllerButton button;
    SDL_Scancode key;
};
constexpr pad_key pad_keys[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_SCANCODE_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_SCANCODE_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_SCANCODE_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_SCANCODE_RIGHT},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_SCANCODE_F2},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_SCANCODE_F3},
    {SDL_CONTROLLER_BUTTON_A, SDL_SCANCODE_F1},
    {SDL_CONTROLLER_BUTTON_X, SDL_SCANCODE_F4},
    {SDL_CONTROLLER_BUTTON_Y, SDL_SCANCODE_F5},
    {SDL_CONTROLLER_BUTTON_BACK, SDL_SCANCODE_ESCAPE},
};
// Start is Alt+Enter, the display's own key.
constexpr SDL_GameControllerButton full_screen_button = SDL_CONTROLLER_BUTTON_START;

// What repeats: a button, or the stick's direction (stick_source).
constexpr int stick_source = SDL_CONTROLLER_BUTTON_MAX;

struct open_pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    int device = -1;                            // our own descriptor on its device, to wake the wait; -1 for none
    bool watched = false;                       // the wait watches `device`: pad_descriptors found room for it
    int x = 0, y = 0;                           // the left stick
    SDL_Scancode stick = SDL_SCANCODE_UNKNOWN;  // the arrow it holds down
};

struct pad_state {
    bool started = false;
    bool focused = true;
    int input_folder = -1;  // inotify on /dev/input, as SDL's own
    std::vector<open_pad> pads;
    uint16_t repeating = none;  // the code of the held button, none when nothing repeats
    SDL_JoystickID repeating_pad = -1;
    int repeating_source = -1;
    clock_type::time_point next_repeat;
};
pad_state state;

void push_code(uint16_t code) {
    if (code & extended_bit) push_key(0);
    push_key(uint8_t(code));
}

void press(SDL_JoystickID pad, int source, SDL_Scancode key) {
    const key_row* row = key_at(key);
    if (!row) return;
    push_code(row->plain);
    state.repeating = row->plain;
    state.repeating_pad = pad;
    state.repeating_source = source;
    state.next_repeat = clock_type::now() + repeat_delay;
}

void let_go(SDL_JoystickID pad, int source) {
    if (state.repeating_pad == pad && state.repeating_source == source) state.repeating = none;
}

open_pad* pad_of(SDL_JoystickID id) {
    for (open_pad& pad : state.pads)
        if (pad.id == id) return &pad;
    return nullptr;
}

void close_pad(open_pad& pad) {
    if (state.repeating_pad == pad.id) state.repeating = none;
    if (pad.device >= 0) close(pad.device);
    SDL_GameControllerClose(pad.controller);
}

void plugged_in(int index) {
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (pad_of(id)) {  // told twice: once as SDL started, once as it found the pad
        SDL_GameControllerClose(controller);
        return;
    }
    open_pad pad{controller, id};
    if (const char* path = SDL_GameControllerPath(controller))
        pad.device = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    state.pads.push_back(pad);
}

void pulled_out(SDL_JoystickID id) {
    auto gone = std::find_if(state.pads.begin(), state.pads.end(), [&](const open_pad& pad) { return pad.id == id; });
    if (gone == state.pads.end()) return;
    close_pad(*gone);
    state.pads.erase(gone);
}

// The arrow the stick holds down, the larger of its two pushes.
SDL_Scancode stick_key(const open_pad& pad) {
    const int across = std::abs(pad.x), along = std::abs(pad.y);
    if (std::max(across, along) < (pad.stick == SDL_SCANCODE_UNKNOWN ? pushed_at : let_go_at))
        return SDL_SCANCODE_UNKNOWN;
    if (across >= along) return pad.x < 0 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT;
    return pad.y < 0 ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN;
}

void stick_moved(const SDL_ControllerAxisEvent& moved) {
    open_pad* pad = pad_of(moved.which);
    if (!pad || (moved.axis != SDL_CONTROLLER_AXIS_LEFTX && moved.axis != SDL_CONTROLLER_AXIS_LEFTY)) return;
    (moved.axis == SDL_CONTROLLER_AXIS_LEFTX ? pad->x : pad->y) = moved.value;
    const SDL_Scancode now = stick_key(*pad);
    if (now == pad->stick) return;
    if (pad->stick != SDL_SCANCODE_UNKNOWN) let_go(pad->id, stick_source);
    pad->stick = now;
    if (now != SDL_SCANCODE_UNKNOWN && state.focused) press(pad->id, stick_source, now);
}

pad_action button(const SDL_ControllerButtonEvent& pushed) {
    if (!pad_of(pushed.which)) return pad_action::nothing;
    if (pushed.state != SDL_PRESSED) {
        let_go(pushed.which, pushed.button);
        return pad_action::nothing;
    }
    if (!state.focused) return pad_action::nothing;
    if (pushed.button == full_screen_button) return pad_action::full_screen;
    for (const pad_key& each : pad_keys)
        if (each.button == pushed.button) press(pushed.which, pushed.button, each.key);
    return pad_action::nothing;
}

void ignore_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void start_pad() {
    if (state.started) return;
    SDL_LogSetOutputFunction(ignore_log, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hidapi drivers find their devices through udev or by a look every
    // few seconds, neither of which a poll can wait on.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    // Found through inotify on /dev/input, SDL learns of a pad as soon as our
    // own inotify there wakes the wait; udev's news may come after it.
    SDL_setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 0);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    state.started = true;
    state.input_folder = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.input_folder >= 0 &&
        inotify_add_watch(state.input_folder, "/dev/input", IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVE) < 0) {
        close(state.input_folder);
        state.input_folder = -1;
    }
}

void stop_pad() {
    if (!state.started) return;
    for (open_pad& pad : state.pads) close_pad(pad);
    if (state.input_folder >= 0) close(state.input_folder);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    state = pad_state{};
}

void pad_focus(bool focused) {
    state.focused = focused;
    if (!focused) state.repeating = none;
}

bool take_pad_event(const SDL_Event& event, pad_action* action) {
    *action = pad_action::nothing;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: plugged_in(event.cdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED: pulled_out(event.cdevice.which); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: *action = button(event.cbutton); return true;
        case SDL_CONTROLLERAXISMOTION: stick_moved(event.caxis); return true;
        default: return false;
    }
}

pad_action take_pad_events() {
    if (!state.started) return pad_action::nothing;
    bool full_screen = false;
    SDL_Event event;
    pad_action action = pad_action::nothing;
    while (SDL_PollEvent(&event))
        if (take_pad_event(event, &action) && action == pad_action::full_screen) full_screen = !full_screen;
    return full_screen ? pad_action::full_screen : pad_action::nothing;
}

size_t pad_descriptors(std::span<pollfd> room) {
    size_t used = 0;
    if (state.input_folder >= 0 && used < room.size()) room[used++] = {state.input_folder, POLLIN, 0};
    for (open_pad& pad : state.pads) {
        pad.watched = pad.device >= 0 && used < room.size();
        if (pad.watched) room[used++] = {pad.device, POLLIN, 0};
    }
    return used;
}

// A device that has gone (POLLHUP, POLLERR) would wake the wait at once
// until SDL finds it gone: then it is looked at as one without a device.
void drain_pad_descriptors(std::span<const pollfd> watched) {
    char buffer[4096];
    for (const pollfd& each : watched) {
        if (each.revents & POLLIN)
            while (read(each.fd, buffer, sizeof buffer) > 0) continue;
        if (!(each.revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        for (open_pad& pad : state.pads) {
            if (pad.device != each.fd) continue;
            close(pad.device);
            pad.device = -1;
            pad.watched = false;
        }
    }
}

int pad_wait_time() {
    int wait = -1;
    for (const open_pad& pad : state.pads)
        if (!pad.watched) wait = look_time;
    if (state.repeating != none) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(state.next_repeat - clock_type::now()).count();
        const int until = int(std::max<decltype(left)>(0, left));
        wait = wait < 0 ? until : std::min(wait, until);
    }
    return wait;
}

bool take_pad_repeat() {
    if (state.repeating == none || clock_type::now() < state.next_repeat) return false;
    push_code(state.repeating);
    state.next_repeat = clock_type::now() + repeat_interval;
    return true;
}
