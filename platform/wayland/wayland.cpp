// SPDX-License-Identifier: MIT
// The Wayland backend, on libwayland-client, xdg-shell and xkbcommon: what
// it does and does not do is listed in wayland.h.
#include "platform/wayland/wayland.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/for_displays.h"
#include "platform/key_table.h"
#include "platform/pad/pad.h"
#include "platform/palette.h"
#include "platform/picture/save.h"
#include "platform/wayland/keys.h"
#include "platform/wayland/title_bar.h"
#include "platform/window_title.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The picture key beside Print Screen; the viewer gets it too, and it changes nothing.
constexpr uint8_t ctrl_s = 19;
constexpr int16_t picture_asked = -1;  // in the codes held back: the picture goes here

// The desktop entry's name, cutcube.desktop, which the AppStream data launches.
constexpr const char* app_id = "cutcube";

// What a panel and the window's title bar may take of the output's height,
// in its units: the compositor does not say.
constexpr int frame_height = 64;

// A fractional scale comes in 120ths of a device pixel a unit.
constexpr int whole = 120;

struct output {
    wl_output* proxy = nullptr;
    uint32_t name = 0;  // the registry's
    int scale = 1;      // device pixels a unit
    int width = 0;      // the current mode, in device pixels
    int height = 0;
    bool entered = false;  // the window is on it
};

struct buffer {
    wl_buffer* proxy = nullptr;
    uint32_t* pixels = nullptr;                      // mapped, width * height
    bool busy = false;                               // the compositor holds it: nothing may be drawn into it
    area behind{0, 0, screen_width, screen_height};  // what of the screen it does not show yet
    bool cleared = false;                            // its letterbox is drawn
    bool bar_behind = true;                          // its title bar is not the current one
};

// The pointer, over the window's own title bar.
struct pointer_state {
    wl_pointer* proxy = nullptr;
    wl_seat* seat = nullptr;  // the pointer's, for moving the window and its menu
    bool over = false;        // on the window
    int x = 0, y = 0;         // where, in device pixels of the buffer
    bool on_close = false;    // on the close button: it is lit
    bool closing = false;     // pressed on the close button: a release there closes
    uint32_t last_press = 0;  // the time of the last press on the bar, for a double click
    wl_surface* cursor = nullptr;
    wl_buffer* cursor_buffer = nullptr;
    int cursor_scale = 0;  // the scale the cursor's buffer is drawn at
};

// How the compositor has the window.
struct toplevel_state {
    bool fullscreen = false, maximized = false, activated = false;
    bool own_bar = true;  // the compositor draws no title bar: the window draws its own (none in full screen)
};

// What a configure sequence asks, applied when its xdg_surface.configure comes.
struct asked_state {
    int width = 0, height = 0;  // the window, in units; 0: ours to choose
    toplevel_state toplevel;
};

struct wayland_state {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;
    std::vector<wl_seat*> seats;
    wl_keyboard* keyboard = nullptr;
    pointer_state pointer;
    std::vector<output> outputs;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_manager = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    bool lost = false;  // the connection is gone: no request may follow

    // The scale, in device pixels a unit times `whole`: from the fractional
    // scale when there is one, else from the outputs the window is on.
    int scale = whole;
    int fractional_scale = 0;  // 0: none offered
    asked_state asked;
    bool configured = false;
    toplevel_state now;                     // as the last configure sequence left it
    int units_width = 0, units_height = 0;  // the window, title bar and all, in the output's units
    int width = 0, height = 0;              // the same in device pixels, the buffers' size
    int bar = 0;                            // the title bar's height in device pixels, 0 for none
    bool floating_size = true;              // the window has the size it asked for
    std::string title = window_title;

    // Two buffers in one pool; the pool is made again when the size changes.
    buffer buffers[2];
    void* pool_memory = nullptr;
    size_t pool_size = 0;
    area damage = nothing_drawn;          // where the last commit differs from the screen
    bool bar_damaged = false;             // the last commit's title bar differs from the current one
    bool pending = false;                 // a change waits for a released buffer, or the blink's end
    wl_callback* blink = nullptr;         // the erased screen is up until the compositor has shown it
    const framebuffer* screen = nullptr;  // as the last present handed it down: the platform's, while open
    std::vector<pixel> shown;             // the screen as the buffers are to show it

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keys = nullptr;
    xkb_mod_index_t shift = XKB_MOD_INVALID, ctrl = XKB_MOD_INVALID, alt = XKB_MOD_INVALID, num = XKB_MOD_INVALID;
    int repeat_rate = 25, repeat_delay = 600;  // until the compositor says: X11's defaults
    int repeat_timer = -1;
    uint32_t repeating = 0;  // the evdev code of the key that repeats, 0 for none
    bool focused = false;    // the keyboard's focus is on the window, for the pads too

    // The compositor sends keys in batches: those behind the picture key wait
    // here until the viewer has taken and drawn the ones before it.
    std::vector<int16_t> held_back;
    picture_message message;  // in the title in place of the keys, after the picture key
};
wayland_state state;

// ---- The picture --------------------------------------------------------

int fit_scale(int width, int height) { return std::max(1, std::min(width / screen_width, height / screen_height)); }

int device_pixels(int units) { return (units * state.scale + whole / 2) / whole; }

int units_of(int pixels) { return (pixels * whole + state.scale - 1) / state.scale; }

uint32_t colour_of(pixel index) {
    const rgb colour = palette[int(index) & 15];
    return uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
}

struct placement {
    int scale, left, top;  // the screen's pixel size and top-left corner in the buffer
};

// The screen below the title bar, centred in what is left of the window.
placement place() {
    const int scale = fit_scale(state.width, state.height - state.bar);
    return {scale, (state.width - screen_width * scale) / 2,
            state.bar + (state.height - state.bar - screen_height * scale) / 2};
}

// The whole pixels of the screen that show: only a window smaller than the
// screen (at scale 1) cuts it.
area visible(placement at) {
    const int s = at.scale;
    return {at.left >= 0 ? 0 : (s - 1 - at.left) / s, at.top >= state.bar ? 0 : (s - 1 + state.bar - at.top) / s,
            std::min(screen_width, (state.width - at.left) / s), std::min(screen_height, (state.height - at.top) / s)};
}

// Each screen row is scaled once into its first buffer row, which is then
// copied for the other rows of the same screen row. Before the screen is
// handed down (the first configure), and when `blank`, the part is colour 0.
void draw_part(buffer& into, placement at, area part, bool blank = false) {
    const size_t pitch = size_t(state.width);
    const int s = at.scale;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = colour_of(pixel(i));
    for (int y = part.y0; y < part.y1; ++y) {
        uint32_t* first = into.pixels + size_t(at.top + y * s) * pitch;
        uint32_t* out = first + at.left + part.x0 * s;
        for (int x = part.x0; x < part.x1; ++x) {
            const pixel* from = state.screen && !blank ? state.screen->pixels : nullptr;
            const uint32_t colour = from ? colours[int(from[size_t(y) * screen_width + size_t(x)]) & 15] : colours[0];
            for (int k = 0; k < s; ++k) *out++ = colour;
        }
        const size_t row_bytes = size_t((part.x1 - part.x0) * s) * sizeof(uint32_t);
        for (int k = 1; k < s; ++k)
            std::memcpy(first + size_t(k) * pitch + at.left + part.x0 * s, first + at.left + part.x0 * s, row_bytes);
    }
}

// A dot of the title bar and its cursor: whole device pixels, the nearest to a unit.
int dot() { return std::max(1, (state.scale + whole / 2) / whole); }

// The close button's box in the buffer, none without a bar.
bar_box close_button() {
    if (state.bar == 0) return {0, 0, 0, 0};
    return close_button_box(state.width, dot());
}

void draw_bar(buffer& into) {
    if (state.bar > 0)
        draw_title_bar(into.pixels, size_t(state.width), state.width, dot(), state.title, state.now.activated,
                       state.pointer.on_close);
    into.bar_behind = false;
}

void on_release(void* data, wl_buffer*);
const wl_buffer_listener buffer_listener{on_release};

void free_buffers() {
    for (buffer& each : state.buffers) {
        if (each.proxy) wl_buffer_destroy(each.proxy);
        each = buffer{};
    }
    if (state.pool_memory) munmap(state.pool_memory, state.pool_size);
    state.pool_memory = nullptr;
    state.pool_size = 0;
}

// Two buffers of the window's size in device pixels, in one shared-memory pool.
bool make_buffers() {
    free_buffers();
    const size_t one = size_t(state.width) * size_t(state.height) * sizeof(uint32_t);
    if (one == 0) return false;
    const int fd = memfd_create("cutcube", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(2 * one)) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(state.shm, fd, int32_t(2 * one));
    close(fd);
    state.pool_memory = memory;
    state.pool_size = 2 * one;
    for (int i = 0; i < 2; ++i) {
        buffer& each = state.buffers[i];
        each.proxy = wl_shm_pool_create_buffer(pool, int32_t(size_t(i) * one), state.width, state.height,
                                               state.width * 4, WL_SHM_FORMAT_XRGB8888);
        each.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + size_t(i) * one);
        wl_buffer_add_listener(each.proxy, &buffer_listener, &each);
    }
    wl_shm_pool_destroy(pool);
    return true;
}

void on_blinked(void*, wl_callback*, uint32_t);
const wl_callback_listener blinked_listener{on_blinked};

// Draws what the buffer is behind on and hands it to the compositor, with
// where it differs from the last commit as its damage. With `blank`, that
// part goes up in colour 0, the erased screen of a blink, and the figure
// follows once the compositor has shown it a frame.
void show(buffer& next, area blank = nothing_drawn) {
    const placement at = place();
    if (!next.cleared) {
        std::fill(next.pixels, next.pixels + size_t(state.width) * size_t(state.height), colour_of(pixel(0)));
        next.cleared = true;
        next.bar_behind = true;
        next.behind = {0, 0, screen_width, screen_height};
        state.damage = {0, 0, screen_width, screen_height};
        wl_surface_damage_buffer(state.surface, 0, 0, state.width, state.height);
    }
    if (next.bar_behind) draw_bar(next);
    if (state.bar_damaged) wl_surface_damage_buffer(state.surface, 0, 0, state.width, state.bar);
    state.bar_damaged = false;
    const area seen = visible(at);
    const area part = intersect(next.behind, seen);
    if (!part.empty()) draw_part(next, at, part);
    const area erased = intersect(blank, seen);
    if (!erased.empty()) draw_part(next, at, erased, true);
    next.behind = blank;
    const area damaged = intersect(join(state.damage, blank), seen);
    if (!damaged.empty())
        wl_surface_damage_buffer(state.surface, at.left + damaged.x0 * at.scale, at.top + damaged.y0 * at.scale,
                                 (damaged.x1 - damaged.x0) * at.scale, (damaged.y1 - damaged.y0) * at.scale);
    state.damage = blank;
    state.pending = !blank.empty();
    if (state.pending) {
        state.blink = wl_surface_frame(state.surface);
        wl_callback_add_listener(state.blink, &blinked_listener, nullptr);
    }
    wl_surface_attach(state.surface, next.proxy, 0, 0);
    wl_surface_commit(state.surface);
    next.busy = true;
}

buffer* released_buffer() {
    for (buffer& each : state.buffers)
        if (each.proxy && !each.busy) return &each;
    return nullptr;
}

// Shows the screen's change in a buffer the compositor has released, or
// leaves it for the release when it holds both.
// False when it waits.
bool show_change(area changed) {
    if (!changed.empty()) {
        state.damage = join(state.damage, changed);
        for (buffer& each : state.buffers) each.behind = join(each.behind, changed);
    }
    buffer* next = state.configured && !state.lost && !state.blink ? released_buffer() : nullptr;
    if (!next) {
        state.pending = true;
        return false;
    }
    show(*next);
    wl_display_flush(state.display);
    return true;
}

// The title bar changed (its title, the focus, the lit button): both
// buffers draw it again as they next go up.
bool show_bar_change() {
    if (state.bar == 0) return false;
    for (buffer& each : state.buffers) each.bar_behind = true;
    state.bar_damaged = true;
    return show_change(nothing_drawn);
}

void on_release(void* data, wl_buffer*) {
    static_cast<buffer*>(data)->busy = false;
    if (state.pending) show_change(nothing_drawn);
}

void on_blinked(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    state.blink = nullptr;
    if (state.pending) show_change(nothing_drawn);
}

// Erased and drawn again as it was: the erased screen, the screen with what
// was drawn blank, goes up first. With both buffers held, or a blink still
// up, the figure simply stays.
void show_blink(area drawn) {
    buffer* next = state.configured && !state.lost && !state.blink ? released_buffer() : nullptr;
    if (!next) return;
    show(*next, drawn);
    wl_display_flush(state.display);
}

void present_wayland(const framebuffer& screen, area drawn) {
    state.screen = &screen;
    const area changed = changed_within(screen, drawn, state.shown.data());
    if (changed.empty()) {
        if (erased_since_present()) show_blink(drawn);
        return;
    }
    copy_rows(screen, changed, state.shown.data());
    show_change(changed);
}

// ---- The cursor ---------------------------------------------------------

// An arrow, drawn in whole device pixels at the output's scale, its point
// the hot spot: '#' black, 'o' white, the rest clear.
constexpr std::string_view arrow[] = {
    "#",        "##",       "#o#",       "#oo#",       "#ooo#",       "#oooo#",
    "#ooooo#",  "#oooooo#", "#ooooooo#", "#oooooooo#", "#ooooo#####", "#oo#oo#",
    "#o# #oo#", "##  #oo#", "#    #oo#", "      #oo#", "      #oo#",  "       ##",
};
constexpr int arrow_width = 11, arrow_height = int(std::size(arrow));

// The cursor's buffer at the scale the window is at, made when first needed.
void draw_cursor() {
    const int s = std::max(1, (state.scale + whole - 1) / whole);
    if (s == state.pointer.cursor_scale && state.pointer.cursor_buffer) return;
    if (state.pointer.cursor_buffer) wl_buffer_destroy(state.pointer.cursor_buffer);
    state.pointer.cursor_buffer = nullptr;
    const int width = arrow_width * s, height = arrow_height * s;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int fd = memfd_create("cutcube-cursor", MFD_CLOEXEC);
    if (fd < 0) return;
    void* memory = ftruncate(fd, off_t(bytes)) == 0 ? mmap(nullptr, bytes, PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(fd);
        return;
    }
    uint32_t* pixels = static_cast<uint32_t*>(memory);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::string_view row = arrow[y / s];
            const char c = size_t(x / s) < row.size() ? row[size_t(x / s)] : ' ';
            pixels[size_t(y) * size_t(width) + size_t(x)] = c == '#' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0;
        }
    munmap(memory, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(state.shm, fd, int32_t(bytes));
    close(fd);
    state.pointer.cursor_buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    if (!state.pointer.cursor) state.pointer.cursor = wl_compositor_create_surface(state.compositor);
    wl_surface_set_buffer_scale(state.pointer.cursor, s);
    wl_surface_attach(state.pointer.cursor, state.pointer.cursor_buffer, 0, 0);
    wl_surface_damage_buffer(state.pointer.cursor, 0, 0, width, height);
    wl_surface_commit(state.pointer.cursor);
    state.pointer.cursor_scale = s;
}

// ---- The window's size and scale ---------------------------------------

// The output the window is on, or will likely open on: the entered one with
// the largest scale, or the first.
const output* main_output() {
    const output* found = nullptr;
    for (const output& each : state.outputs)
        if (each.entered && (!found || each.scale > found->scale)) found = &each;
    if (!found && !state.outputs.empty()) found = &state.outputs.front();
    return found;
}

// The title bar's height in device pixels where the window draws one, and
// in full screen, where it draws none.
int own_bar_height() { return state.now.own_bar ? title_bar_dots * dot() : 0; }
int bar_height() { return state.now.fullscreen ? 0 : own_bar_height(); }

// The size the window asks for, in units: the screen at the largest whole
// scale that fits the output with a panel and a title bar, and its own bar.
void preferred_size(int* width, int* height) {
    const output* on = main_output();
    int scale = 1;
    if (on && on->width > 0) scale = fit_scale(on->width, on->height - device_pixels(frame_height));
    *width = units_of(screen_width * scale);
    *height = units_of(screen_height * scale) + units_of(bar_height());
}

// Buffers of the window's size at the current scale, drawn whole when that
// size is new; with `restyled`, the title bar is drawn again.
void resize_buffers(bool restyled = false) {
    const int width = device_pixels(state.units_width), height = device_pixels(state.units_height);
    const bool fractional = state.fractional_scale && state.viewport;
    if (fractional) wp_viewport_set_destination(state.viewport, state.units_width, state.units_height);
    wl_surface_set_buffer_scale(state.surface, fractional ? 1 : state.scale / whole);
    const int bar = bar_height() <= height ? bar_height() : 0;
    if (width == state.width && height == state.height && bar == state.bar && state.buffers[0].proxy) {
        if (!(restyled && show_bar_change())) wl_surface_commit(state.surface);  // the state, without a buffer
        return;
    }
    state.width = width;
    state.height = height;
    state.bar = bar;
    if (make_buffers()) show_change({0, 0, screen_width, screen_height});
}

void set_minimum_size() {
    xdg_toplevel_set_min_size(state.toplevel, units_of(screen_width),
                              units_of(screen_height) + units_of(own_bar_height()));
}

// The scale changed (another output, or the output's own): a window of the
// size it asked for takes that size again, at the new scale; the buffers
// follow.
void follow_scale() {
    int scale = whole;
    if (state.fractional_scale) {
        scale = state.fractional_scale;
    } else if (const output* on = main_output()) {
        scale = whole * on->scale;
    }
    if (scale == state.scale || !state.toplevel) {
        state.scale = scale;
        return;
    }
    state.scale = scale;
    set_minimum_size();
    if (state.pointer.cursor) draw_cursor();  // the surface the compositor shows for it, drawn again
    if (state.configured && state.floating_size && !state.now.fullscreen && !state.now.maximized)
        preferred_size(&state.units_width, &state.units_height);
    if (state.configured) resize_buffers();
}

// ---- The toplevel -------------------------------------------------------

void on_ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }

const xdg_wm_base_listener shell_listener{on_ping};

void on_toplevel_configure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    state.asked.width = width;
    state.asked.height = height;
    toplevel_state& asked = state.asked.toplevel;
    asked.fullscreen = asked.maximized = asked.activated = false;
    const size_t count = states->size / sizeof(uint32_t);
    const uint32_t* each = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < count; ++i) {
        if (each[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) asked.fullscreen = true;
        if (each[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) asked.maximized = true;
        if (each[i] == XDG_TOPLEVEL_STATE_ACTIVATED) asked.activated = true;
    }
}

void on_toplevel_close(void*, xdg_toplevel*) { push_key(27); }

void on_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}

void on_capabilities_offered(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close, on_bounds,
                                              on_capabilities_offered};

void on_decoration_configure(void*, zxdg_toplevel_decoration_v1*, uint32_t mode) {
    state.asked.toplevel.own_bar = mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

const zxdg_toplevel_decoration_v1_listener decoration_listener{on_decoration_configure};

// The sequence ends: what it asked takes effect, acknowledged, in the next commit.
void on_surface_configure(void*, xdg_surface* shell_surface, uint32_t serial) {
    xdg_surface_ack_configure(shell_surface, serial);
    const asked_state& asked = state.asked;
    const toplevel_state before = state.now;
    state.now = asked.toplevel;
    if (state.now.own_bar != before.own_bar) set_minimum_size();
    int preferred_width = 0, preferred_height = 0;
    preferred_size(&preferred_width, &preferred_height);
    const bool given = asked.width > 0 && asked.height > 0;
    state.floating_size = !given || (asked.width == preferred_width && asked.height == preferred_height);
    state.units_width = given ? asked.width : preferred_width;
    state.units_height = given ? asked.height : preferred_height;
    state.configured = true;
    resize_buffers(state.now.activated != before.activated);
}

const xdg_surface_listener shell_surface_listener{on_surface_configure};

output* output_of(wl_output* proxy) {
    for (output& each : state.outputs)
        if (each.proxy == proxy) return &each;
    return nullptr;
}

void on_enter(void*, wl_surface*, wl_output* proxy) {
    if (output* on = output_of(proxy)) on->entered = true;
    follow_scale();
}

void on_leave(void*, wl_surface*, wl_output* proxy) {
    if (output* on = output_of(proxy)) on->entered = false;
    follow_scale();
}

const wl_surface_listener surface_listener{on_enter, on_leave};

void on_preferred_scale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    state.fractional_scale = int(scale);
    follow_scale();
}

const wp_fractional_scale_v1_listener fractional_listener{on_preferred_scale};

void on_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}

void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    output* each = output_of(static_cast<wl_output*>(data));
    if (!each) return;
    each->width = width;
    each->height = height;
}

void on_output_done(void*, wl_output*) { follow_scale(); }

void on_output_scale(void* data, wl_output*, int32_t scale) {
    if (output* each = output_of(static_cast<wl_output*>(data))) each->scale = std::max(1, int(scale));
}

void on_output_name(void*, wl_output*, const char*) {}

const wl_output_listener output_listener{on_geometry,     on_mode,        on_output_done,
                                         on_output_scale, on_output_name, on_output_name};

// ---- The picture key ----------------------------------------------------

// The compositor's title, and the title bar's where the window draws it.
void set_title(std::string title) {
    state.title = std::move(title);
    xdg_toplevel_set_title(state.toplevel, state.title.c_str());
    show_bar_change();
}

void forget_message() {
    if (!state.message.shown) return;
    state.message.shown = false;
    set_title(window_title);
}

// The screen as the keys before the picture key left it, the viewer having
// taken and presented them all.
void take_picture() {
    if (!state.screen || !state.toplevel) return;
    set_title("cutcube: " + save_picture(*state.screen));
    state.message = {true, std::chrono::steady_clock::now()};
}

// The keys held back behind a picture, up to the next picture, which is
// taken once the viewer has every key before it.
void deliver_held_back() {
    size_t taken = 0;
    for (; taken < state.held_back.size(); ++taken) {
        const int16_t code = state.held_back[taken];
        if (code != picture_asked) {
            push_key(uint8_t(code));
        } else if (no_keys()) {
            take_picture();
        } else {
            break;
        }
    }
    state.held_back.erase(state.held_back.begin(), state.held_back.begin() + ptrdiff_t(taken));
}

// How long the wait may sleep: for good, but while a message shows.
int wait_time() {
    const int left = picture_message_left(state.message);
    if (left == 0) forget_message();
    return left == 0 ? -1 : left;
}

// ---- Keys ---------------------------------------------------------------

bool active(xkb_mod_index_t modifier) {
    return modifier != XKB_MOD_INVALID &&
           xkb_state_mod_index_is_active(state.keys, modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// A code for getch, or behind the picture asked for, until it is taken.
void give(uint8_t code) {
    if (state.held_back.empty())
        push_key(code);
    else
        state.held_back.push_back(code);
}

void push_code(uint16_t code) {
    if (code & extended_bit) give(0);
    give(uint8_t(code));
}

void stop_repeat() {
    state.repeating = 0;
    if (state.repeat_timer < 0) return;
    itimerspec off{};
    timerfd_settime(state.repeat_timer, 0, &off, nullptr);
}

// A key that does not repeat (Shift) leaves the held one repeating, as on X11.
void start_repeat(uint32_t key) {
    if (!state.keymap || !xkb_keymap_key_repeats(state.keymap, key + 8)) return;
    stop_repeat();
    if (state.repeat_rate <= 0 || state.repeat_timer < 0) return;
    state.repeating = key;
    itimerspec every{};
    every.it_value.tv_sec = state.repeat_delay / 1000;
    every.it_value.tv_nsec = long(state.repeat_delay % 1000) * 1000000;
    every.it_interval.tv_nsec = 1000000000L / state.repeat_rate;
    if (every.it_interval.tv_nsec >= 1000000000L) every.it_interval = {1, 0};
    if (every.it_value.tv_sec == 0 && every.it_value.tv_nsec == 0) every.it_value.tv_nsec = 1;
    timerfd_settime(state.repeat_timer, 0, &every, nullptr);
}

// The key's code by position, or its text, 1 to 255; with Ctrl or Alt held
// a key's text is never a code of its own. The code given, or none.
uint16_t press(uint32_t key) {
    if (!state.keys) return none;
    const xkb_keycode_t code = key + 8;  // xkb numbers keys from the evdev codes, 8 up
    const held_modifiers held{active(state.shift), active(state.ctrl), active(state.alt), active(state.num)};
    const xkb_keysym_t lower = xkb_keysym_to_lower(xkb_state_key_get_one_sym(state.keys, code));
    const char32_t letter = lower >= XKB_KEY_a && lower <= XKB_KEY_z ? char32_t(U'a' + (lower - XKB_KEY_a)) : 0;
    if (uint16_t found = code_of_key(key, letter, held)) {
        push_code(found);
        return found;
    }
    if (held.ctrl || held.alt) return none;
    const uint32_t text = xkb_state_key_get_utf32(state.keys, code);
    if (text < 1 || text > 255) return none;
    give(uint8_t(text));
    return uint16_t(text);
}

void on_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap = xkb_keymap_new_from_string(state.xkb, static_cast<const char*>(text),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap) return;
    stop_repeat();
    if (state.keys) xkb_state_unref(state.keys);
    if (state.keymap) xkb_keymap_unref(state.keymap);
    state.keymap = keymap;
    state.keys = xkb_state_new(keymap);
    state.shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    state.ctrl = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    state.alt = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    state.num = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
}

// The keys already down as the focus comes are no presses, nor their repeats:
// an Esc still held from the launcher, say. Only a key that goes down while
// the window has the focus counts.
void on_keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    state.focused = true;
    pad_focus(true);
}

void on_keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    stop_repeat();
    state.focused = false;
    pad_focus(false);
}

void toggle_full_screen() {
    if (state.now.fullscreen)
        xdg_toplevel_unset_fullscreen(state.toplevel);
    else
        xdg_toplevel_set_fullscreen(state.toplevel, nullptr);
}

void on_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t pressed) {
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (key == state.repeating) stop_repeat();
        return;
    }
    forget_message();
    if ((key == KEY_ENTER || key == KEY_KPENTER) && state.keys && active(state.alt)) {
        stop_repeat();
        return toggle_full_screen();
    }
    if (key == KEY_SYSRQ || key == KEY_PRINT) {  // Print Screen, which the PC's BIOS kept: no code
        stop_repeat();
        return state.held_back.push_back(picture_asked);
    }
    if (press(key) == ctrl_s) state.held_back.push_back(picture_asked);
    start_repeat(key);
}

void on_modifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                  uint32_t group) {
    if (state.keys) xkb_state_update_mask(state.keys, depressed, latched, locked, 0, 0, group);
}

void on_repeat_info(void*, wl_keyboard*, int32_t rate, int32_t delay) {
    state.repeat_rate = rate;
    state.repeat_delay = std::max(0, int(delay));
    if (rate <= 0) stop_repeat();
}

const wl_keyboard_listener keyboard_listener{on_keymap, on_keyboard_enter, on_keyboard_leave,
                                             on_key,    on_modifiers,      on_repeat_info};

// The held key once more, with the modifiers held now.
void take_repeat() {
    uint64_t expired = 0;
    if (read(state.repeat_timer, &expired, sizeof expired) != sizeof expired || !state.repeating) return;
    press(state.repeating);
}

// ---- The pointer, on the window's own title bar --------------------------

// Lights or darkens the close button as the pointer comes and goes.
void point_at(wl_fixed_t x, wl_fixed_t y) {
    state.pointer.x = int(wl_fixed_to_double(x) * state.scale / whole);
    state.pointer.y = int(wl_fixed_to_double(y) * state.scale / whole);
    const bar_box button = close_button();
    const bool on_close = state.pointer.over && state.pointer.x >= button.x0 && state.pointer.x < button.x1 &&
                          state.pointer.y >= button.y0 && state.pointer.y < button.y1;
    if (on_close == state.pointer.on_close) return;
    state.pointer.on_close = on_close;
    if (!on_close) state.pointer.closing = false;
    show_bar_change();
}

void on_pointer_enter(void*, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    if (surface != state.surface) return;
    state.pointer.over = true;
    draw_cursor();
    wl_pointer_set_cursor(pointer, serial, state.pointer.cursor, 0, 0);
    point_at(x, y);
}

void on_pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {
    state.pointer.over = false;
    point_at(0, 0);
}

void on_motion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (state.pointer.over) point_at(x, y);
}

// Within this many milliseconds a second press on the bar is a double click.
constexpr uint32_t double_click = 400;

// On the bar: a release on the close button where it was pressed closes, as
// Esc; a press elsewhere moves the window, two maximize it or give it back,
// and the right button shows the compositor's window menu.
void on_button(void*, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button, uint32_t pressed) {
    pointer_state& pointer = state.pointer;
    if (!pointer.over || pointer.y >= state.bar) return;
    if (pressed != WL_POINTER_BUTTON_STATE_PRESSED) {
        if (button == BTN_LEFT && pointer.closing && pointer.on_close) push_key(27);
        pointer.closing = false;
        return;
    }
    if (button == BTN_RIGHT)
        return xdg_toplevel_show_window_menu(state.toplevel, pointer.seat, serial, units_of(pointer.x),
                                             units_of(pointer.y));
    if (button != BTN_LEFT) return;
    if (pointer.on_close) {
        pointer.closing = true;
        return;
    }
    if (pointer.last_press && time - pointer.last_press < double_click) {
        pointer.last_press = 0;
        return state.now.maximized ? xdg_toplevel_unset_maximized(state.toplevel)
                                   : xdg_toplevel_set_maximized(state.toplevel);
    }
    pointer.last_press = time ? time : 1;
    xdg_toplevel_move(state.toplevel, pointer.seat, serial);
}

void on_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void on_pointer_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, uint32_t) {}
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener pointer_listener{on_pointer_enter, on_pointer_leave, on_motion,      on_button,
                                           on_axis,          on_pointer_frame, on_axis_source, on_axis_stop,
                                           on_axis_discrete, on_axis_discrete};

// ---- The seat and the registry ----------------------------------------

void on_capabilities(void*, wl_seat* seat, uint32_t capabilities) {
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !state.keyboard) {
        state.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state.keyboard, &keyboard_listener, nullptr);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !state.pointer.proxy) {
        state.pointer.proxy = wl_seat_get_pointer(seat);
        state.pointer.seat = seat;
        wl_pointer_add_listener(state.pointer.proxy, &pointer_listener, nullptr);
    }
}

void on_seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener{on_capabilities, on_seat_name};

template <typename proxy>
proxy* bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t offered, uint32_t wanted) {
    return static_cast<proxy*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    const std::string_view offered = interface;
    if (offered == wl_compositor_interface.name && version >= 4) {  // damage_buffer came in 4
        state.compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (offered == wl_shm_interface.name) {
        state.shm = bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (offered == wl_seat_interface.name) {
        wl_seat* seat = bind<wl_seat>(registry, name, wl_seat_interface, version, 5);  // repeat_info came in 4
        state.seats.push_back(seat);
        wl_seat_add_listener(seat, &seat_listener, nullptr);
    } else if (offered == wl_output_interface.name && version >= 2) {  // scale came in 2
        output each;
        each.proxy = bind<wl_output>(registry, name, wl_output_interface, version, 2);
        each.name = name;
        state.outputs.push_back(each);
        wl_output_add_listener(each.proxy, &output_listener, each.proxy);
    } else if (offered == xdg_wm_base_interface.name) {
        state.shell = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 3);
        xdg_wm_base_add_listener(state.shell, &shell_listener, nullptr);
    } else if (offered == zxdg_decoration_manager_v1_interface.name) {
        state.decoration_manager =
            bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, version, 1);
    } else if (offered == wp_viewporter_interface.name) {
        state.viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (offered == wp_fractional_scale_manager_v1_interface.name) {
        state.fractional_manager =
            bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
    }
}

void on_global_remove(void*, wl_registry*, uint32_t name) {
    for (auto each = state.outputs.begin(); each != state.outputs.end(); ++each) {
        if (each->name != name) continue;
        wl_output_destroy(each->proxy);
        state.outputs.erase(each);
        follow_scale();
        return;
    }
}

const wl_registry_listener registry_listener{on_global, on_global_remove};

// ---- Waiting ------------------------------------------------------------

bool broken() {
    state.lost = true;
    return false;
}

[[noreturn]] void lost_compositor() { end_program(1); }

// Reads and handles what the compositor sent, waiting at most `timeout`
// milliseconds (-1: no limit) in the one wait, on its socket and the repeat
// timer; a caught signal is taken there. False when the connection broke
// (the compositor went away, or sent a protocol error).
bool dispatch(int timeout) {
    wl_display* display = state.display;
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return broken();
    bool flushed = true;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            return broken();
        }
        flushed = false;  // the rest goes once the socket takes it
    }
    pollfd wait[8] = {{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                      {state.repeat_timer, POLLIN, 0}};
    const size_t pads = pad_descriptors(std::span(wait).subspan(2));
    const woke_for woke = wait_for_input(std::span(wait, 2 + pads), shorter_timeout(timeout, pad_wait_time()));
    drain_pad_descriptors(std::span(wait + 2, pads));
    if (woke == woke_for::input && (wait[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display) < 0) return broken();
    } else {
        wl_display_cancel_read(display);
    }
    if (woke == woke_for::failure || wl_display_dispatch_pending(display) < 0) return broken();
    if (woke == woke_for::input && (wait[1].revents & POLLIN)) take_repeat();
    return true;
}

void on_synced(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener synced_listener{on_synced};

// A round trip that a signal can end, however long the compositor takes.
bool roundtrip() {
    bool done = false;
    wl_callback* sync = wl_display_sync(state.display);
    wl_callback_add_listener(sync, &synced_listener, &done);
    while (!done && dispatch(-1)) continue;
    wl_callback_destroy(sync);
    return done;
}

// A compositor that goes away ends the program, as a lost X server does.
void wait_wayland() {
    for (;;) {
        deliver_held_back();
        if (!no_keys()) return;
        if (take_pad_events() == pad_action::full_screen) toggle_full_screen();
        if (!no_keys() || take_pad_repeat()) return;
        if (!dispatch(wait_time())) lost_compositor();
    }
}

// ---- Opening and closing ------------------------------------------------

// Only a compositor the environment names counts: libwayland's fallback to
// wayland-0 would open a window on a desktop the user did not name (from an
// ssh login that shares the desktop's runtime folder). SDL_VIDEODRIVER set
// to another driver (x11) leaves the desktop to the X11 window.
bool named() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!(socket && *socket) && !(name && *name)) return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return !(driver && *driver && !std::strstr(driver, "wayland"));
}

void ignore_log(const char*, va_list) {}

// The compositor takes the window back when the connection closes, as it
// does when the process ends: nothing to give back from a signal handler,
// which ends the process at once outside the wait.
void nothing_to_restore() {}

// After a broken connection, or for an ending signal, only the connection
// is closed, and the process ends next.
void close_wayland() {
    if (state.lost || ending_signal()) {
        if (state.display) wl_display_disconnect(state.display);
        if (state.repeat_timer >= 0) close(state.repeat_timer);
        state = wayland_state{};
        return;
    }
    stop_pad();
    SDL_Quit();
    stop_repeat();
    free_buffers();
    if (state.blink) wl_callback_destroy(state.blink);
    if (state.decoration) zxdg_toplevel_decoration_v1_destroy(state.decoration);
    if (state.toplevel) xdg_toplevel_destroy(state.toplevel);
    if (state.shell_surface) xdg_surface_destroy(state.shell_surface);
    if (state.fractional) wp_fractional_scale_v1_destroy(state.fractional);
    if (state.viewport) wp_viewport_destroy(state.viewport);
    if (state.surface) wl_surface_destroy(state.surface);
    if (state.pointer.cursor_buffer) wl_buffer_destroy(state.pointer.cursor_buffer);
    if (state.pointer.cursor) wl_surface_destroy(state.pointer.cursor);
    if (state.pointer.proxy) wl_pointer_destroy(state.pointer.proxy);
    if (state.keyboard) wl_keyboard_destroy(state.keyboard);
    for (wl_seat* seat : state.seats) wl_seat_destroy(seat);
    for (output& each : state.outputs) wl_output_destroy(each.proxy);
    if (state.fractional_manager) wp_fractional_scale_manager_v1_destroy(state.fractional_manager);
    if (state.viewporter) wp_viewporter_destroy(state.viewporter);
    if (state.decoration_manager) zxdg_decoration_manager_v1_destroy(state.decoration_manager);
    if (state.shell) xdg_wm_base_destroy(state.shell);
    if (state.shm) wl_shm_destroy(state.shm);
    if (state.compositor) wl_compositor_destroy(state.compositor);
    if (state.registry) wl_registry_destroy(state.registry);
    if (state.keys) xkb_state_unref(state.keys);
    if (state.keymap) xkb_keymap_unref(state.keymap);
    if (state.xkb) xkb_context_unref(state.xkb);
    if (state.repeat_timer >= 0) close(state.repeat_timer);
    // Without a round trip, which could wait for good on a stopped compositor.
    if (state.display) {
        wl_display_flush(state.display);
        wl_display_disconnect(state.display);
    }
    state = wayland_state{};
}

// The globals, then the seats' capabilities and the outputs' modes: a
// compositor without a keyboard counts as no display.
bool connect() {
    state.display = wl_display_connect(nullptr);
    if (!state.display) return false;
    state.repeat_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    state.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    state.registry = wl_display_get_registry(state.display);
    if (state.repeat_timer < 0 || !state.xkb || !state.registry) return false;
    wl_registry_add_listener(state.registry, &registry_listener, nullptr);
    return roundtrip() && roundtrip() && state.compositor && state.shm && state.shell && state.keyboard;
}

bool make_window() {
    state.surface = wl_compositor_create_surface(state.compositor);
    if (!state.surface) return false;
    wl_surface_add_listener(state.surface, &surface_listener, nullptr);
    if (state.fractional_manager && state.viewporter) {
        state.viewport = wp_viewporter_get_viewport(state.viewporter, state.surface);
        state.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(state.fractional_manager, state.surface);
        wp_fractional_scale_v1_add_listener(state.fractional, &fractional_listener, nullptr);
    }
    state.shell_surface = xdg_wm_base_get_xdg_surface(state.shell, state.surface);
    xdg_surface_add_listener(state.shell_surface, &shell_surface_listener, nullptr);
    state.toplevel = xdg_surface_get_toplevel(state.shell_surface);
    xdg_toplevel_add_listener(state.toplevel, &toplevel_listener, nullptr);
    // Where the compositor draws title bars, it is asked to; it may still leave that to the window.
    if (state.decoration_manager) {
        state.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(state.decoration_manager, state.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(state.decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(state.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    follow_scale();
    xdg_toplevel_set_title(state.toplevel, state.title.c_str());
    xdg_toplevel_set_app_id(state.toplevel, app_id);
    set_minimum_size();
    wl_surface_commit(state.surface);
    while (!state.configured && dispatch(-1)) continue;
    return state.configured;
}

// libwayland writes its complaints to standard error: while the display
// opens that goes nowhere, and libwayland's log nowhere at all.
bool open_wayland(int* width, int* height) {
    if (!named()) return false;
    wl_log_set_handler_client(ignore_log);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    const bool opened = connect() && make_window();
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (!opened) {
        close_wayland();
        return false;
    }
    state.shown.assign(size_t(screen_width) * screen_height, pixel{0});
    start_pad();
    pad_focus(state.focused);
    *width = screen_width;
    *height = screen_height;
    return true;
}

}  // namespace

const backend wayland_backend{.open = open_wayland,
                              .present = present_wayland,
                              .wait_key = wait_wayland,
                              .close = close_wayland,
                              .restore_fast = nothing_to_restore,
                              .ignore_sigpipe = true};
