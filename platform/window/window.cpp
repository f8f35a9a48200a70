// SPDX-License-Identifier: MIT
// The window backend, on SDL2 and Xlib: what it does and does not do is
// listed in window.h.
#include "platform/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/for_displays.h"
#include "platform/key_table.h"
#include "platform/palette.h"
#include "platform/window/icon.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Short enough to be read whole in the title bar of a 640-pixel window;
// cutcube --help lists every key.
constexpr const char* title = "cutcube: arrows turn, F2 F3 zoom, F4 F5 view, F1 colour, Esc ends";

struct window_state {
    SDL_Window* window = nullptr;
    bool lost = false;           // the X server is gone: no X or SDL call may follow
    unsigned long x_window = 0;  // the window's X id, on X11
    // Set by the X error handler, on whichever thread met the error.
    std::atomic<bool> destroyed{false};  // another client destroyed the window
    std::atomic<bool> failed{false};     // any other X protocol error
    uint32_t wake_event = 0;             // the SDL event type that says a caught signal is waiting
    pthread_t main{};                    // the thread that opened the window and reads its events
    pthread_t watcher{};                 // waits on the wake descriptor, see watch_wake
    bool watching = false;
    bool opening = false;                       // the window is being opened: the watcher ends the program itself
    std::mutex opening_lock;                    // held by the watcher while it does, and to change `opening`
    sem_t taken{};                              // posted when the main thread has taken what woke the watcher
    uint32_t format = SDL_PIXELFORMAT_UNKNOWN;  // the pixel format `colours` is in
    uint32_t colours[16]{};                     // the palette as pixel values of that format
    SDL_Surface* drawn_on = nullptr;            // the surface and size the letterbox was last cleared for
    int drawn_width = 0;
    int drawn_height = 0;
    std::vector<pixel> shown;  // the screen as the window shows it
    bool stale = true;         // the window must be drawn whole: new, exposed or resized
    bool offscreen = false;    // opened on SDL's offscreen driver, see open_offscreen
    // On X11: the keys that were down when the window opened or took the
    // focus, and are not let go since, as X keymap bits. Their
    // repeats are no presses: only a key that goes down while the window has
    // the focus counts.
    char held_keys[32]{};
    bool press_of_held = false;  // the X event SDL passed on last was a KeyPress of one of them
};
window_state state;

// ---- Keys --------------------------------------------------------------

// SDL's scancodes are the USB HID usages the key table goes by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_KP_PERIOD == 0x63);

// By key position, but Ctrl with a letter goes by the letter itself.
uint16_t code_of(const SDL_Keysym& key) {
    const bool alt = key.mod & KMOD_ALT, ctrl = key.mod & KMOD_CTRL, shift = key.mod & KMOD_SHIFT;
    if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) return uint16_t(key.sym - SDLK_a + 1);
    const key_row* row = key_at(key.scancode);
    if (!row) return none;
    if (row->keypad && bool(key.mod & KMOD_NUM) != shift) return none;  // the digit, as text
    return code_with(*row, shift, ctrl, alt);
}

void push_code(uint16_t code) {
    if (code & extended_bit) push_key(0);
    push_key(uint8_t(code));
}

// Key-up events are queued in the order they happened, so a release queued
// behind this repeat means the key is already up.
bool released_since(SDL_Scancode key) {
    SDL_PumpEvents();
    SDL_Event ups[128];
    int queued = SDL_PeepEvents(ups, 128, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP);
    for (int i = 0; i < queued; ++i)
        if (ups[i].key.keysym.scancode == key) return true;
    return false;
}

// SDL queues a key-down's text, when it has one, right behind it.
void drop_text_of() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT)
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
}

void toggle_full_screen() {
    if (!state.window) return;
    bool full = SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(state.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void keydown(const SDL_KeyboardEvent& down) {
    const SDL_Keysym& key = down.keysym;
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    // With Ctrl or Alt held a key's text is never a code of its own.
    bool taken = key.mod & (KMOD_CTRL | KMOD_ALT);
    if (std::exchange(state.press_of_held, false)) {
        taken = true;  // held since before the window had the focus: an Esc from the launcher, say
    } else if (down.repeat && released_since(key.scancode)) {
        taken = true;  // stale: the figure must stop when the key is let go
    } else if (enter && (key.mod & KMOD_ALT)) {
        if (!down.repeat) toggle_full_screen();
    } else if (uint16_t code = code_of(key)) {
        push_code(code);
        taken = true;
    }
    if (taken) drop_text_of();
}

// One code per character, for the characters 1 to 255.
void text(const char* utf8) {
    for (auto* at = reinterpret_cast<const unsigned char*>(utf8); *at;) {
        int length = *at < 0x80 ? 1 : *at >> 5 == 6 ? 2 : *at >> 4 == 14 ? 3 : *at >> 3 == 30 ? 4 : 0;
        if (!length) {  // not the start of a character
            ++at;
            continue;
        }
        unsigned character = length == 1 ? *at : *at & (0x7F >> length);
        int i = 1;
        for (; i < length && (at[i] & 0xC0) == 0x80; ++i) character = character << 6 | (at[i] & 0x3F);
        if (i == length && character >= 1 && character <= 255) push_key(uint8_t(character));
        at += i;
    }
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
    for (size_t i = 0; i < 16; ++i) state.colours[i] = SDL_MapRGB(format, palette[i].r, palette[i].g, palette[i].b);
    state.format = format->format;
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

area intersect(area a, area b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Each screen row is scaled once into its first window row, which is then
// copied for the other rows of the same screen row.
template <int bytes>
void draw_rows(SDL_Surface* surface, placement at, area part) {
    surface_pixel<bytes> colours[16];  // local, so that stores to the surface cannot change it
    for (int i = 0; i < 16; ++i) colours[i] = surface_pixel<bytes>::of(state.colours[i]);
    const int s = at.scale;
    const size_t pitch = size_t(surface->pitch), row_bytes = size_t(part.x1 - part.x0) * size_t(s) * bytes;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = part.y0; y < part.y1; ++y) {
        const pixel* source = screen.pixels + size_t(y) * screen_width;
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

// Shows what changed since the last present, or everything after an expose
// or a resize (state.stale).
void present_window() {
    if (!state.window || state.lost || state.destroyed) return;
    SDL_Surface* surface = SDL_GetWindowSurface(state.window);
    if (!surface) return;
    if (surface->format->format != state.format) {
        map_colours(surface->format);
        state.stale = true;
    }
    if (surface != state.drawn_on || surface->w != state.drawn_width || surface->h != state.drawn_height) {
        SDL_FillRect(surface, nullptr, state.colours[0]);  // the letterbox
        state.drawn_on = surface;
        state.drawn_width = surface->w;
        state.drawn_height = surface->h;
        state.stale = true;
    }
    const area changed = state.stale ? area{0, 0, screen_width, screen_height} : changed_area(state.shown.data());
    if (changed.empty()) return;
    const placement at = place(surface->w, surface->h);
    // Only a window smaller than the screen (at scale 1) cuts the picture.
    const area visible{std::max(0, -at.left), std::max(0, -at.top),
                       std::min(screen_width, (surface->w - at.left) / at.scale),
                       std::min(screen_height, (surface->h - at.top) / at.scale)};
    const area part = intersect(changed, visible);
    if (!part.empty() && !(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) {
        switch (surface->format->BytesPerPixel) {
            case 1: draw_rows<1>(surface, at, part); break;
            case 2: draw_rows<2>(surface, at, part); break;
            case 3: draw_rows<3>(surface, at, part); break;
            default: draw_rows<4>(surface, at, part);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    // The changed rows, whole: outside `changed` they were already alike.
    std::memcpy(state.shown.data() + size_t(changed.y0) * screen_width,
                screen.pixels + size_t(changed.y0) * screen_width, size_t(changed.y1 - changed.y0) * screen_width);
    if (state.stale) {
        SDL_UpdateWindowSurface(state.window);
    } else if (!part.empty()) {
        const SDL_Rect shown{at.left + part.x0 * at.scale, at.top + part.y0 * at.scale, (part.x1 - part.x0) * at.scale,
                             (part.y1 - part.y0) * at.scale};
        SDL_UpdateWindowSurfaceRects(state.window, &shown, 1);
    }
    state.stale = false;
}

// ---- Ending -----------------------------------------------------------

[[noreturn]] void lost_display() {
    state.lost = true;
    give_back_display();
    _exit(1);
}

// Xlib calls this when the connection to the server breaks, and ends the
// process if it returns; so it never returns.
int on_lost_server(Display*) {
    if (!pthread_equal(pthread_self(), state.main)) {
        // The wake watcher found it while waking the main thread, which
        // finds it too and ends the program; wait here to be cancelled.
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        for (;;) pause();
    }
    lost_display();
}

// Xlib calls this for each X protocol error, and by default prints it and
// exits. Errors about the window itself mean another client destroyed it; any
// other ends the program, see wait_window. Xlib allows no requests here.
int on_x_error(Display*, XErrorEvent* error) {
    bool window = error->resourceid == state.x_window && state.x_window != 0;
    if (window && (error->error_code == BadWindow || error->error_code == BadDrawable))
        state.destroyed = true;
    else
        state.failed = true;
    return 0;
}

// The main thread sleeps in SDL_WaitEvent, which cannot wait on another
// descriptor: this thread waits on the platform's wake descriptor for it and
// wakes it with an SDL event, so that the main thread takes the signal itself.
// While the window opens the main thread is inside SDL and Xlib, which may
// wait on the desktop for good (a stopped X server, a window manager that has
// hung and never maps the window), and there is no display to give back yet:
// then this thread takes the signal, and an ending one ends the program here.
void* watch_wake(void*) {
    for (;;) {
        pollfd wake{wake_descriptor(), POLLIN, 0};
        if (poll(&wake, 1, -1) <= 0) continue;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);  // not inside SDL, nor ending the program
        {
            std::lock_guard<std::mutex> lock(state.opening_lock);
            if (state.opening) {
                while (take_wake()) continue;  // an ending one does not return
                pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
                continue;
            }
        }
        SDL_Event event{};
        event.type = state.wake_event;
        SDL_PushEvent(&event);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        sem_wait(&state.taken);  // the descriptor stays readable until then
    }
    return nullptr;
}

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
bool frame_size(Display* x) {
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
    if (!SDL_GetWindowWMInfo(state.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* x = info.info.x11.display;
    if (!frame_size(x)) return false;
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
    if (!wait_for_frame() || SDL_GetWindowBordersSize(state.window, &top, &left, &bottom, &right) != 0) return;
    const int width = usable.w - left - right, height = usable.h - top - bottom;
    const int fitting = fit_scale(width, height);
    if (fitting != scale) SDL_SetWindowSize(state.window, screen_width * fitting, screen_height * fitting);
    SDL_SetWindowPosition(state.window, usable.x + left + std::max(0, width - screen_width * fitting) / 2,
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
    SDL_SetWindowIcon(state.window, icon);
    SDL_FreeSurface(icon);
}

// Only X11, and only the display DISPLAY names: a Wayland desktop is the
// Wayland display's, and SDL is never asked for one.
bool choose_driver() {
    if (state.offscreen) return true;
    const char* named = SDL_getenv("DISPLAY");
    if (!named || !*named) return false;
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
    const bool offscreen = state.offscreen && driver && std::strcmp(driver, "offscreen") == 0;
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
    state.window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width * scale,
                         screen_height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!state.window) return false;
    SDL_SetWindowMinimumSize(state.window, screen_width, screen_height);
    if (!SDL_GetWindowSurface(state.window)) return false;
    set_icon();  // before the window is mapped, so that the desktop never shows another
    SDL_ShowWindow(state.window);
    fit_frame(usable, scale);
    state.wake_event = SDL_RegisterEvents(1);
    if (state.wake_event == uint32_t(-1)) return false;
    SDL_StartTextInput();
    if (x11) {
        XSetIOErrorHandler(on_lost_server);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(state.window, &info) && info.subsystem == SDL_SYSWM_X11) {
            state.x_window = info.info.x11.window;
            XQueryKeymap(info.info.x11.display, state.held_keys);
        }
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the window's DestroyNotify, and the keys
    }
    return !state.failed;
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
    if (state.window) SDL_DestroyWindow(state.window);
    state.window = nullptr;
    SDL_Quit();
    XSetIOErrorHandler(nullptr);
    XSetErrorHandler(nullptr);
    state.x_window = 0;
    state.drawn_on = nullptr;
    state.format = SDL_PIXELFORMAT_UNKNOWN;
}

// A watcher that takes a signal goes on to end the program: the join then
// waits for that.
void stop_watching() {
    if (state.watching) {
        pthread_cancel(state.watcher);
        pthread_join(state.watcher, nullptr);
        sem_destroy(&state.taken);
    }
    state.watching = false;
}

bool open_window(int* width, int* height) {
    SDL_LogSetOutputFunction(ignore_log, nullptr);
    state.main = pthread_self();
    state.lost = false;
    state.destroyed = false;
    state.failed = false;
    sem_init(&state.taken, 0, 0);
    state.opening = true;
    state.watching = pthread_create(&state.watcher, nullptr, watch_wake, nullptr) == 0;
    if (!start_quietly()) {
        stop_watching();
        stop_sdl();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(state.opening_lock);
        state.opening = false;
    }
    state.shown.assign(size_t(screen_width) * screen_height, pixel{0});
    state.stale = true;
    *width = screen_width;
    *height = screen_height;
    return true;
}

// With the X server gone nothing is left to close, and the watcher may be
// stuck in SDL behind the dead connection: the process ends right after.
void close_window() {
    if (!state.lost) {
        stop_watching();
        stop_sdl();
    }
    state.watching = false;
}

// ---- Waiting for keys ---------------------------------------------------

void take_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: keydown(event.key); break;
        case SDL_TEXTINPUT: text(event.text.text); break;
        case SDL_QUIT: push_key(27); break;
        case SDL_SYSWMEVENT: {
            const XEvent& x = event.syswm.msg->msg.x11.event;
            // SDL passes each X event on before it acts on it: a key-down
            // comes right behind its KeyPress.
            const unsigned code = x.xkey.keycode;
            const char bit = char(1 << (code % 8));
            state.press_of_held = x.type == KeyPress && (state.held_keys[code / 8 % 32] & bit);
            // SDL asks for detectable auto-repeat: a release is the key let go.
            if (x.type == KeyRelease) state.held_keys[code / 8 % 32] &= char(~bit);
            if (x.type == KeymapNotify) {  // right behind the FocusIn: the keys down as the focus came
                std::memcpy(state.held_keys, x.xkeymap.key_vector, sizeof state.held_keys);
                state.held_keys[0] = 0;  // keycodes 0 to 7 are none
            }
            if (x.type == DestroyNotify && x.xdestroywindow.window == state.x_window) state.destroyed = true;
            break;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: push_key(27); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    state.stale = true;
                    present_window();
                    break;
            }
            break;
        default:
            if (state.wake_event && event.type == state.wake_event) {
                while (take_wake()) continue;  // an ending one does not return
                sem_post(&state.taken);
            }
    }
}

// Blocks in SDL_WaitEvent, which sleeps until the display has something;
// stops at the first key so that a later release can still cut its repeats.
// A destroyed window ends the program as closing it does; an X protocol
// error, with status 1, the connection still usable for closing.
void wait_window() {
    while (no_keys()) {
        if (state.failed) {
            give_back_display();
            _exit(1);
        }
        if (state.destroyed) return push_key(27);
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) lost_display();
        take_event(event);
    }
}

}  // namespace

bool open_offscreen_window(int* width, int* height) {
    state.offscreen = true;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    return open_window(width, height);
}

const backend window_backend{.open = open_window,
                             .present = present_window,
                             .wait_key = wait_window,
                             .close = close_window,
                             .ignore_sigpipe = true};
