// SPDX-License-Identifier: MIT
// The look at the Wayland display's seats, with the Wayland client library.
#include "platform/window/wayland.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Connects to the Wayland display, binds each seat its registry announces and reports whether one
// has a keyboard. The callbacks run only inside look_at_wayland's two round trips and share the
// `seats` on its stack, which therefore outlives them.
struct seats {
    std::vector<wl_seat*> bound;
    bool keyboard = false;
};

// Sets the flag but never clears it: one seat with a keyboard is enough, whatever the others
// report.
void on_capabilities(void* data, wl_seat*, uint32_t capabilities) {
    if (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) static_cast<seats*>(data)->keyboard = true;
}

// Must exist though empty: libwayland aborts on an event whose handler is null.
void on_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener{on_capabilities, on_name};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_seat_interface.name) != 0) return;
    auto* found = static_cast<seats*>(data);
    // Binding above the offered version is a protocol error: an offer of 1 binds 1, of 7 binds 2.
    const uint32_t wanted = version < 2 ? version : 2;  // the name event, which is ignored, came in 2
    auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, wanted));
    if (!seat) return;
    found->bound.push_back(seat);
    wl_seat_add_listener(seat, &seat_listener, found);
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

wayland_display look_at_wayland() {
    if (std::getenv("WAYLAND_SOCKET")) return wayland_display::usable;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return wayland_display::absent;
    seats found;
    wl_registry* registry = wl_display_get_registry(display);
    bool answered = false;
    if (registry) {
        wl_registry_add_listener(registry, &registry_listener, &found);
        // The first round trip brings the globals, the second the seats' capabilities.
        answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    }
    // Proxies go before the connection they belong to.
    for (wl_seat* seat : found.bound) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // A failed round trip means unusable, even with a keyboard already seen.
    return answered && found.keyboard ? wayland_display::usable : wayland_display::unusable;
}
