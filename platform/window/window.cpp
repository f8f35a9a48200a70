// SPDX-License-Identifier: MIT
// The window backend, on SDL2 and Xlib: what it does and does not do is
// listed in window.h.
#include "platform/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/for_displays.h"
#include "platform/pad/pad.h"
#include "platform/palette.h"
#include "platform/picture/save.h"
#include "platform/window/icon.h"
#include "platform/window/keys.h"
#include "platform/window_title.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The window and its connection to the display.
struct connection_state {
    SDL_Window* window = nullptr;
    bool offscreen = false;      // opened on SDL's offscreen driver, see open_offscreen
    Display* x = nullptr;        // on X11: the connection, which the wait polls
    unsigned long x_window = 0;  // the window's X id, on X11
    bool lost = false;           // the X server is gone: no X or SDL call may follow
    bool destroyed = false;      // another client destroyed the window
    bool failed = false;         // any other X protocol error
};

// What the window shows, and how.
struct picture_state {
    uint32_t format = SDL_PIXELFORMAT_UNKNOWN;  // the pixel format `colours` is in
    uint32_t colours[16]{};                     // the palette as pixel values of that format
    SDL_Surface* drawn_on = nullptr;            // the surface and size the letterbox was last cleared for
    int drawn_width = 0;
    int drawn_height = 0;
    const framebuffer* screen = nullptr;  // as the last present handed it down: the platform's, while open
    std::vector<pixel> shown;             // the screen as the window shows it
    area pending = nothing_drawn;         // drawn into since the window was last drawn on
    bool stale = true;                    // the window must be drawn whole: new, exposed or resized
};

struct window_state {
    connection_state display;
    picture_state picture;
    picture_message message;  // in the title in place of the keys, after the picture key
};
window_state state;

void toggle_full_screen() {
    if (!state.display.window) return;
    bool full = SDL_GetWindowFlags(state.display.window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(state.display.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// ---- The picture ------------------------------------------------------

struct placement {
    int scale, left, top;  // the screen's pixel size and top-left corner in the window
};

int fit_scale(int width, int height) { return std::max(1, std::min(width / screen_width, height / screen_height)); }

placement place(int width, int height) {
    int scale = fit_scale(width, height);
    return {scale, (width - screen_width * scale) / 2, (height - screen_height * scale) / 2};
}

void map_colours(const SDL_PixelFormat* format) {
    for (size_t i = 0; i < 16; ++i)
        state.picture.colours[i] = SDL_MapRGB(format, palette[i].r, palette[i].g, palette[i].b);
    state.picture.format = format->format;
}

// Pixels of one, two or four bytes are stored as words; three-byte ones as
// bytes in the machine's order, as SDL keeps them.
template <int bytes>
struct surface_pixel {
    using word = std::conditional_t<bytes == 1, uint8_t, std::conditional_t<bytes == 2, uint16_t, uint32_t>>;
    word value;
    static surface_pixel of(uint32_t colour) { return {word(colour)}; }
    void store(uint8_t* at) const { std::memcpy(at, &value, sizeof value); }
};
template <>
struct surface_pixel<3> {
    uint8_t value[3];
    static surface_pixel of(uint32_t colour) {
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN) return {{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)}};
        return {{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)}};
    }
    void store(uint8_t* at) const { std::memcpy(at, value, 3); }
};

// Each screen row is scaled once into its first window row, which is then
// copied for the other rows of the same screen row. The rows come from
// `pixels`, `stride` indices apart.
template <int bytes>
void draw_rows(SDL_Surface* surface, placement at, area part, const pixel* pixels, size_t stride) {
    surface_pixel<bytes> colours[16];  // local, so that stores to the surface cannot change it
    for (int i = 0; i < 16; ++i) colours[i] = surface_pixel<bytes>::of(state.picture.colours[i]);
    const int s = at.scale;
    const size_t pitch = size_t(surface->pitch), row_bytes = size_t(part.x1 - part.x0) * size_t(s) * bytes;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = part.y0; y < part.y1; ++y) {
        const pixel* source = pixels + size_t(y) * stride;
        uint8_t* first = base + size_t(at.top + y * s) * pitch + size_t(at.left + part.x0 * s) * bytes;
        uint8_t* out = first;
        if (s == 1) {
            for (int x = part.x0; x < part.x1; ++x, out += bytes) colours[int(source[x]) & 15].store(out);
        } else {
            for (int x = part.x0; x < part.x1; ++x) {
                const surface_pixel<bytes> colour = colours[int(source[x]) & 15];
                for (int k = 0; k < s; ++k, out += bytes) colour.store(out);
            }
        }
        for (int k = 1; k < s; ++k) std::memcpy(first + size_t(k) * pitch, first, row_bytes);
    }
}

// Shows `part` of the window surface, or all of it (nullptr).
void show_picture(const SDL_Rect* part) {
    part ? SDL_UpdateWindowSurfaceRects(state.display.window, part, 1) : SDL_UpdateWindowSurface(state.display.window);
}

// Puts `part` of `pixels` (rows `stride` apart) on the surface and shows it,
// or the whole surface when it is stale.
void put_part(SDL_Surface* surface, placement at, area part, const pixel* pixels, size_t stride) {
    if (!part.empty() && !(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) {
        switch (surface->format->BytesPerPixel) {
            case 1: draw_rows<1>(surface, at, part, pixels, stride); break;
            case 2: draw_rows<2>(surface, at, part, pixels, stride); break;
            case 3: draw_rows<3>(surface, at, part, pixels, stride); break;
            default: draw_rows<4>(surface, at, part, pixels, stride);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    if (state.picture.stale) {
        show_picture(nullptr);
    } else if (!part.empty()) {
        const SDL_Rect shown{at.left + part.x0 * at.scale, at.top + part.y0 * at.scale, (part.x1 - part.x0) * at.scale,
                             (part.y1 - part.y0) * at.scale};
        show_picture(&shown);
    }
}

// Shows what was drawn since the window was last drawn on, or everything
// after an expose or a resize (stale). With `blink`, the figure was erased
// and drawn again (erased_since_present): come out as it was, the erased
// screen goes up first as a present of its own, then the figure.
void show_screen(bool blink) {
    picture_state& picture = state.picture;
    if (!state.display.window || state.display.lost || state.display.destroyed || !picture.screen) return;
    SDL_Surface* surface = SDL_GetWindowSurface(state.display.window);
    if (!surface) return;
    if (surface->format->format != picture.format) {
        map_colours(surface->format);
        picture.stale = true;
    }
    if (surface != picture.drawn_on || surface->w != picture.drawn_width || surface->h != picture.drawn_height) {
        SDL_FillRect(surface, nullptr, picture.colours[0]);  // the letterbox
        picture.drawn_on = surface;
        picture.drawn_width = surface->w;
        picture.drawn_height = surface->h;
        picture.stale = true;
    }
    const framebuffer& screen = *picture.screen;
    const area drawn = std::exchange(picture.pending, nothing_drawn);
    const area changed =
        picture.stale ? area{0, 0, screen_width, screen_height} : changed_within(screen, drawn, picture.shown.data());
    if (changed.empty() && !(blink && !drawn.empty())) return;
    const placement at = place(surface->w, surface->h);
    // Only a window smaller than the screen (at scale 1) cuts the picture.
    const area visible{std::max(0, -at.left), std::max(0, -at.top),
                       std::min(screen_width, (surface->w - at.left) / at.scale),
                       std::min(screen_height, (surface->h - at.top) / at.scale)};
    if (changed.empty()) {
        static const pixel blank[screen_width] = {};
        const area part = intersect(drawn, visible);
        put_part(surface, at, part, blank, 0);
        put_part(surface, at, part, screen.pixels, screen_width);
        return;
    }
    copy_rows(screen, changed, picture.shown.data());
    put_part(surface, at, intersect(changed, visible), screen.pixels, screen_width);
    picture.stale = false;
}

void present_window(const framebuffer& screen, area drawn) {
    state.picture.screen = &screen;
    state.picture.pending = join(state.picture.pending, drawn);
    show_screen(erased_since_present());
}

// ---- The picture key ---------------------------------------------------

// The screen as the window shows it: every key before the picture key has
// been drawn and presented, since the wait stops at the first key.
void take_picture() {
    if (!state.display.window || !state.picture.screen) return;
    const std::string said = "cutcube: " + save_picture(*state.picture.screen);
    SDL_SetWindowTitle(state.display.window, said.c_str());
    state.message = {true, std::chrono::steady_clock::now()};
}

void forget_message() {
    if (!state.message.shown) return;
    state.message.shown = false;
    if (state.display.window) SDL_SetWindowTitle(state.display.window, window_title);
}

// How long the wait may sleep: for good, but while a message shows.
int wait_time() {
    const int left = picture_message_left(state.message);
    if (left == 0) forget_message();
    return left == 0 ? -1 : left;
}

// ---- Ending -----------------------------------------------------------

[[noreturn]] void lost_display() {
    state.display.lost = true;
    end_program(1);
}

// Xlib calls this when the connection to the server breaks, and ends the
// process if it returns; so it never returns.
int on_lost_server(Display*) { lost_display(); }

// Xlib calls this for each X protocol error, and by default prints it and
// exits. Errors about the window itself mean another client destroyed it; any
// other ends the program, see wait_window. Xlib allows no requests here.
int on_x_error(Display*, XErrorEvent* error) {
    bool window = error->resourceid == state.display.x_window && state.display.x_window != 0;
    if (window && (error->error_code == BadWindow || error->error_code == BadDrawable))
        state.display.destroyed = true;
    else
        state.display.failed = true;
    return 0;
}

// Nothing of the window lives outside the display server, which takes the
// window back itself when the connection closes as the process ends: an
// ending signal while the window opens or draws, either of which may wait on
// a server that has stopped, ends the process from the handler at once.
void nothing_to_restore() {}

// ---- Opening and closing ------------------------------------------------

void ignore_log(void*, int, SDL_LogPriority, const char*) {}

// The value of a window's property, or an empty list when it has none.
std::vector<unsigned long> property(Display* x, Window window, const char* name, Atom type) {
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, type, &got, &format, &count, &after,
                           &data) == Success &&
        got == type && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
}

// A running window manager that writes the size of its frames onto the
// windows it frames (EWMH's _NET_FRAME_EXTENTS); without one, no frame
// size will ever come.
bool frames_have_extents(Display* x) {
    const Window root = DefaultRootWindow(x);
    std::vector<unsigned long> check = property(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty() || property(x, Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != check) return false;
    const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    for (unsigned long atom : property(x, root, "_NET_SUPPORTED", XA_ATOM))
        if (atom == extents) return true;
    return false;
}

// Waits, a second at most, until the window manager has framed the window,
// for SDL to learn the frame's size from the events it reads meanwhile.
bool wait_for_frame() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(state.display.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* x = info.info.x11.display;
    if (!frames_have_extents(x)) return false;
    for (int waited = 0; waited < 1000; waited += 5) {
        SDL_PumpEvents();
        if (!property(x, info.info.x11.window, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty()) {
            SDL_PumpEvents();  // the property's change, which this look made sure has arrived
            return true;
        }
        SDL_Delay(5);
    }
    return false;
}

// The frame of title bar and borders is only known once the window is up:
// then take the largest scale at which window and frame together fit the
// usable desktop, and centre the frame on it.
void fit_frame(const SDL_Rect& usable, int scale) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!wait_for_frame() || SDL_GetWindowBordersSize(state.display.window, &top, &left, &bottom, &right) != 0) return;
    const int width = usable.w - left - right, height = usable.h - top - bottom;
    const int fitting = fit_scale(width, height);
    if (fitting != scale) SDL_SetWindowSize(state.display.window, screen_width * fitting, screen_height * fitting);
    SDL_SetWindowPosition(state.display.window, usable.x + left + std::max(0, width - screen_width * fitting) / 2,
                          usable.y + top + std::max(0, height - screen_height * fitting) / 2);
}

// The window's own icon, the viewer's picture as the desktop's icons are.
void set_icon() {
    static uint32_t pixels[icon_size * icon_size];
    for (int i = 0; i < icon_size * icon_size; ++i) {
        const rgb colour = palette[icon_pixels[i] & 15];
        pixels[i] = 0xFF000000u | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    }
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, icon_size, icon_size, 32, icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(state.display.window, icon);
    SDL_FreeSurface(icon);
}

// Only X11, and only the display DISPLAY names: a Wayland desktop is the
// Wayland display's, and SDL is never asked for one. SDL_VIDEODRIVER set
// without x11 names a driver with no desktop (offscreen, dummy), or Wayland:
// then no window.
bool choose_driver() {
    if (state.display.offscreen) return true;
    const char* named = SDL_getenv("DISPLAY");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!named || !*named || (asked && *asked && !std::strstr(asked, "x11"))) return false;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    return true;
}

bool start_sdl() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");  // a close is a key, not a quit
    SDL_SetHint(SDL_HINT_APP_NAME, "cutcube");
    XSetErrorHandler(on_x_error);  // before SDL, whose own handler passes errors on to the one it found
    if (!choose_driver() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && std::strcmp(driver, "x11") == 0;
    const bool offscreen = state.display.offscreen && driver && std::strcmp(driver, "offscreen") == 0;
    if (!x11 && !offscreen) return false;
    // X11 draws the window surface itself (shared memory, or plain requests
    // over ssh), and the offscreen driver keeps it in memory. SDL 2.26 has no
    // such path for an X server whose pixels it has no format for, 10 bits a
    // colour (depth 30) among them, where a texture of its renderer stands
    // for the surface; at depth 8 neither works, and the window does not open.
    SDL_DisplayMode desktop{};
    const bool known_format = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.format != SDL_PIXELFORMAT_UNKNOWN;
    if ((x11 && known_format) || offscreen) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Rect usable{0, 0, screen_width, screen_height};
    SDL_GetDisplayUsableBounds(0, &usable);
    int scale = fit_scale(usable.w, usable.h);
    state.display.window =
        SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width * scale,
                         screen_height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!state.display.window) return false;
    SDL_SetWindowMinimumSize(state.display.window, screen_width, screen_height);
    if (!SDL_GetWindowSurface(state.display.window)) return false;
    set_icon();  // before the window is mapped, so that the desktop never shows another
    SDL_ShowWindow(state.display.window);
    fit_frame(usable, scale);
    SDL_StartTextInput();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool known = SDL_GetWindowWMInfo(state.display.window, &info);
    if (x11) {
        XSetIOErrorHandler(on_lost_server);
        if (known && info.subsystem == SDL_SYSWM_X11) {
            state.display.x = info.info.x11.display;
            state.display.x_window = info.info.x11.window;
            char keymap[32]{};
            XQueryKeymap(state.display.x, keymap);
            keys_held(keymap);
        }
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the window's DestroyNotify, and the keys
        start_pad();
    }
    return !state.display.failed;
}

// SDL and Xlib write their complaints to
// standard error; while they look for a display it goes nowhere.
bool start_quietly() {
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    bool started = start_sdl();
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return started;
}

void stop_sdl() {
    stop_pad();
    if (state.display.window) SDL_DestroyWindow(state.display.window);
    state.display.window = nullptr;
    SDL_Quit();
    XSetIOErrorHandler(nullptr);
    XSetErrorHandler(nullptr);
    state.display.x = nullptr;
    state.display.x_window = 0;
    state.picture.drawn_on = nullptr;
    state.picture.format = SDL_PIXELFORMAT_UNKNOWN;
}

bool open_window(int* width, int* height) {
    SDL_LogSetOutputFunction(ignore_log, nullptr);
    state.display.lost = false;
    state.display.destroyed = false;
    state.display.failed = false;
    if (!start_quietly()) {
        stop_sdl();
        return false;
    }
    state.picture.shown.assign(size_t(screen_width) * screen_height, pixel{0});
    state.picture.pending = nothing_drawn;
    state.picture.screen = nullptr;
    state.picture.stale = true;
    state.message = {};
    *width = screen_width;
    *height = screen_height;
    return true;
}

// With the X server gone nothing is left to close. Ended by a signal, the
// server may be the reason (stopped, or hung): closing would wait on it for
// good, and it takes the window back itself once the process has ended.
void close_window() {
    if (!state.display.lost && !ending_signal()) stop_sdl();
}

// ---- Waiting for keys ---------------------------------------------------

void take_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            if (!event.key.repeat) forget_message();
            switch (keydown(event.key)) {
                case window_action::full_screen: toggle_full_screen(); break;
                case window_action::picture: take_picture(); break;
                case window_action::nothing: break;
            }
            break;
        case SDL_TEXTINPUT: text(event.text.text); break;
        case SDL_QUIT: push_key(27); break;
        case SDL_SYSWMEVENT: {
            const XEvent& x = event.syswm.msg->msg.x11.event;
            x_event(x.type == KeyPress, x.type == KeyRelease, x.xkey.keycode);
            if (x.type == KeymapNotify) keys_held(x.xkeymap.key_vector);  // right behind the FocusIn
            if (x.type == DestroyNotify && x.xdestroywindow.window == state.display.x_window)
                state.display.destroyed = true;
            break;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: push_key(27); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: pad_focus(true); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: pad_focus(false); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    state.picture.stale = true;
                    show_screen(false);
                    break;
            }
            break;
        default: {
            pad_action action = pad_action::nothing;
            if (take_pad_event(event, &action) && action == pad_action::full_screen) toggle_full_screen();
            break;
        }
    }
}

// The one wait: sleeps in wait_for_input until the display's connection has
// something to read or a signal comes. What SDL or Xlib holds already would
// never wake the poll: then SDL's next look takes it. (SDL_PollEvent can
// return none with events still queued, behind the mark SDL's last look left.)
void wait_on_display() {
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    if (take_pad_repeat()) return;
    pollfd wait[8] = {{-1, POLLIN, 0}};
    const size_t pads = pad_descriptors(std::span(wait).subspan(1));
    const int timeout = shorter_timeout(wait_time(), pad_wait_time());  // before the flush, which takes the title along
    if (state.display.x) {
        if (XPending(state.display.x)) return;  // flushes, and reads what has come
        wait[0].fd = ConnectionNumber(state.display.x);
    }
    if (wait_for_input(std::span(wait, 1 + pads), timeout) == woke_for::failure) lost_display();
    drain_pad_descriptors(std::span(wait + 1, pads));
}

// Takes every event SDL has, then waits; stops at the first key so that a
// later release can still cut its repeats. A destroyed window ends the
// program as closing it does; an X protocol error, with status 1, the
// connection still usable for closing.
void wait_window() {
    while (no_keys()) {
        if (state.display.failed) end_program(1);
        if (state.display.destroyed) return push_key(27);
        SDL_Event event;
        if (SDL_PollEvent(&event))
            take_event(event);
        else
            wait_on_display();
    }
}

}  // namespace

bool open_offscreen_window(int* width, int* height) {
    state.display.offscreen = true;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    return open_window(width, height);
}

const backend window_backend{.open = open_window,
                             .present = present_window,
                             .wait_key = wait_window,
                             .close = close_window,
                             .restore_fast = nothing_to_restore,
                             .ignore_sigpipe = true};
