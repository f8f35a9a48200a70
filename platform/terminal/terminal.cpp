// SPDX-License-Identifier: MIT
// The terminal backend, on ncursesw: what it does and does not do is listed
// in terminal.h.
#include "platform/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "platform/for_displays.h"
#include "platform/picture/save.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/reduce.h"

namespace {

constexpr int esc_delay = 25;   // ms an Esc waits for the rest of a sequence
constexpr uint8_t ctrl_l = 12;  // redraws; not passed on as a key
constexpr uint8_t ctrl_s = 19;  // a picture of the screen; the viewer gets it too, and it changes nothing
// ncurses keeps a size in 16 bits and three screens of cells of that size: a
// terminal larger than this is drawn as if it were this large, from its
// top-left corner. The picture stops growing long before (one dot a pixel).
constexpr int most_columns = 2048, most_rows = 1024;

// Palette index -> the terminal's colour (0-7 dark, 8-15 bright). Brown is
// the terminal's dark yellow.
constexpr short terminal_colours[16] = {
    COLOR_BLACK,   COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,      COLOR_RED,       COLOR_MAGENTA,
    COLOR_YELLOW,  COLOR_WHITE,       8 + COLOR_BLACK,  8 + COLOR_BLUE,  8 + COLOR_GREEN, 8 + COLOR_CYAN,
    8 + COLOR_RED, 8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE,
};

constexpr wchar_t upper_half = 0x2580, lower_half = 0x2584, braille_blank = 0x2800;

// The line of keys beside the picture, the longest that fits.
constexpr const char* key_lines[] = {"arrows turn  F2 F3 zoom  F4 F5 view  F1 colour  Esc ends", "Esc ends"};

struct terminal_state {
    SCREEN* terminal = nullptr;
    termios saved{};  // the terminal as found: given back on every exit
    cell_shape shape = braille_cells;
    int colours = 0;           // 16 or 8 the terminal can show, 0 for none
    short pairs[16][16] = {};  // colour pairs made, by ink and paper
    int pairs_made = 0;
    short space_ink = -1;  // the ink of the last glyph drawn, and its attributes
    attr_t space_attributes = A_NORMAL;
    bool repainting = false;  // drawing every cell after a clear
    bool alternate_screen = false;
    picture where;
    const framebuffer* screen = nullptr;  // as the last present handed it down: the platform's, while open
    std::vector<cell> cells, shown;       // the latest reduction, and what the terminal holds
    std::vector<pixel> erased;            // the screen with the part drawn since the last present blank
    key_decoder keys;
    std::vector<uint8_t> codes;
    bool redraw = false;
    bool picture_asked = false;  // Ctrl+S came: the keys after it wait until the viewer has taken it
    std::string message;         // shown in the key line's place, or "" for the keys
    // What leaves the program's screen, for the signal paths: made whole at
    // each open, whatever the length of the terminal's strings.
    std::string restore;
    volatile size_t restore_length = 0;     // 0 while restore is being made
    int input_flags = 0, output_flags = 0;  // the descriptors' flags as found, O_NONBLOCK among them
};
terminal_state state;

// Async-signal-safe: the saved settings and the escapes that leave the
// program's screen, written directly. For a crash, and for an ending signal
// while drawing, when the terminal may be busy or blocked.
// Whatever the terminal's reader does: what is still queued for one that
// has stalled is a picture about to be left, and is dropped so that the
// restore has room, and the restore is written without waiting, so that a
// signal ends the program at once.
void give_back_fast() {
    int error = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    tcflush(STDOUT_FILENO, TCOFLUSH);
    fcntl(STDOUT_FILENO, F_SETFL, state.output_flags | O_NONBLOCK);
    const size_t length = state.restore_length;
    for (size_t sent = 0; sent < length;) {
        ssize_t wrote = write(STDOUT_FILENO, state.restore.data() + sent, length - sent);
        if (wrote <= 0 && errno != EINTR) break;
        if (wrote > 0) sent += size_t(wrote);
    }
    fcntl(STDOUT_FILENO, F_SETFL, state.output_flags);
    fcntl(STDIN_FILENO, F_SETFL, state.input_flags);
    errno = error;
}

// A terminfo string with its padding ($<...>) taken out, as written raw.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<char*>(-1)) return {};
    std::string text;
    for (const char* at = value; *at; ++at) {
        if (at[0] == '$' && at[1] == '<' && std::strchr(at, '>'))
            at = std::strchr(at, '>');
        else
            text += *at;
    }
    return text;
}

void prepare_restore() {
    std::string text = capability("sgr0") + capability("op");
    if (!state.alternate_screen) text += capability("clear");  // no second screen: leave this one blank
    for (const char* name : {"cnorm", "rmkx", "rmcup"}) text += capability(name);
    state.restore_length = 0;  // a signal meanwhile writes nothing rather than a string being freed
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.restore = std::move(text);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.restore_length = state.restore.size();
}

bool same_terminal() {
    struct stat in, out;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    return in.st_rdev == out.st_rdev;
}

bool utf8_locale() {
    const char* code_set = nl_langinfo(CODESET);
    return strcasecmp(code_set, "UTF-8") == 0 || strcasecmp(code_set, "utf8") == 0;
}

cell_shape choose_shape() {
    const char* term = std::getenv("TERM");
    bool console = term && std::strncmp(term, "linux", 5) == 0;  // its fonts have blocks, not braille
    if (utf8_locale() && !console && wcwidth(braille_blank + 1) == 1) return braille_cells;
    if (wcwidth(upper_half) == 1 && wcwidth(lower_half) == 1) return half_block_cells;
    return solid_cells;
}

// The colour pair of ink on paper, in terminal colours, made on first use.
short pair_of(short ink, short paper) {
    short& pair = state.pairs[ink][paper];
    if (pair == 0 && state.pairs_made + 1 < COLOR_PAIRS) {
        pair = short(++state.pairs_made);
        init_pair(pair, ink, paper);
    }
    return pair;
}

void prepare_colours() {
    state.colours = 0;
    state.pairs_made = 0;
    for (auto& row : state.pairs) std::fill(std::begin(row), std::end(row), short(0));
    if (!has_colors() || start_color() != OK) return;
    state.colours = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
    // Colour 0 is black, as on the screen: a terminal's own background may be
    // light (xterm's is white), and the light colours would all but vanish on
    // it. Pair 0 is made white on black, so that what erase and a clear leave
    // is the screen's black, and known to be.
    if (state.colours) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
}

void put(int row, int column, wchar_t glyph, attr_t attributes, short pair) {
    wchar_t text[2] = {glyph, 0};
    cchar_t shown;
    setcchar(&shown, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &shown);
}

// A palette colour as the terminal shows it; with 8
// colours a bright colour is its dark kin, bold as ink, and dark grey is
// light grey, as black would not show.
short terminal_colour(int colour, attr_t* attributes) {
    short shown = terminal_colours[colour];
    if (state.colours == 8) {
        if (shown > 8) *attributes |= A_BOLD;
        shown = shown == 8 ? short(COLOR_WHITE) : short(shown & 7);
    }
    return shown;
}

// A glyph in palette colours, ink on paper.
void put_coloured(int row, int column, wchar_t glyph, int ink_colour, int paper_colour) {
    attr_t attributes = A_NORMAL, ignored = A_NORMAL;
    short ink = terminal_colour(ink_colour, &attributes), paper = terminal_colour(paper_colour, &ignored);
    if (glyph != L' ' && ink != paper) {
        state.space_ink = ink;  // spaces nearby take this ink: fewer colour changes to send
        state.space_attributes = attributes;
        return put(row, column, glyph, attributes, pair_of(ink, paper));
    }
    if (paper == COLOR_BLACK && (state.repainting || state.space_ink == paper)) {
        return put(row, column, L' ', A_NORMAL, 0);  // as erased: nothing to send after a clear
    }
    const bool inked = state.space_ink >= 0 && state.space_ink != paper;  // -1: no glyph drawn yet
    ink = inked ? state.space_ink : paper == COLOR_WHITE ? short(COLOR_BLACK) : short(COLOR_WHITE);
    put(row, column, L' ', state.space_attributes, pair_of(ink, paper));
}

// Without colours, lit is the foreground.
void put_plain(int row, int column, const cell& c) {
    if (state.shape.dots_wide == 2)
        put(row, column, c.dots ? wchar_t(braille_blank + c.dots) : L' ', A_NORMAL, 0);
    else if (c.dots == 3 || (c.dots && !state.shape.colour_per_dot))
        put(row, column, L' ', A_REVERSE, 0);
    else if (c.dots == 1)
        put(row, column, upper_half, A_NORMAL, 0);
    else if (c.dots == 2)
        put(row, column, lower_half, A_NORMAL, 0);
    else
        put(row, column, L' ', A_NORMAL, 0);
}

void draw_cell(int row, int column, const cell& c) {
    row += state.where.top;
    column += state.where.left;
    if (!state.colours) return put_plain(row, column, c);
    if (state.shape.dots_wide == 2) {  // braille: the pattern in the cell's colour
        put_coloured(row, column, c.dots ? wchar_t(braille_blank + c.dots) : L' ', c.colours[0], 0);
    } else if (state.shape.colour_per_dot) {  // a half block for each half lit alone
        int top = c.colours[0], bottom = c.colours[1];
        if (top == bottom)
            put_coloured(row, column, L' ', 0, top);
        else if (bottom == 0)
            put_coloured(row, column, upper_half, top, 0);
        else if (top == 0)
            put_coloured(row, column, lower_half, bottom, 0);
        else
            put_coloured(row, column, upper_half, top, bottom);
    } else {
        put_coloured(row, column, L' ', 0, c.dots ? c.colours[0] : 0);
    }
}

// A size from the environment, 0 when unset or not positive.
int environment_size(const char* name) {
    const char* text = std::getenv(name);
    return text ? int(std::clamp(std::strtol(text, nullptr, 10), 0L, 65535L)) : 0;
}

// One side of the terminal: the kernel's, else the environment's, else what
// ncurses has (0 before it starts), clamped.
int terminal_side(unsigned short kernel, const char* variable, int current, int most) {
    int side = kernel > 0 ? kernel : environment_size(variable);
    return std::min(side > 0 ? side : current, most);
}

// Gives ncurses the terminal's size, clamped. ncurses reads LINES and COLUMNS
// over the kernel's size when it starts and whenever it looks again (after a
// suspend), so they are set to it too: it never sees a size it cannot hold.
void fit_terminal() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    int rows = terminal_side(size.ws_row, "LINES", LINES, most_rows);
    int columns = terminal_side(size.ws_col, "COLUMNS", COLS, most_columns);
    if (rows > 0) setenv("LINES", std::to_string(rows).c_str(), 1);
    if (columns > 0) setenv("COLUMNS", std::to_string(columns).c_str(), 1);
    if (state.terminal && rows > 0 && columns > 0 && (rows != LINES || columns != COLS)) resizeterm(rows, columns);
}

// The key line where the picture leaves room: the bottom row when rows are
// free below it (always, from rows_for_key_line rows), else the bottom of the
// free columns to its right. Never over the picture, and none where no line
// fits. Dim for the keys; a message about a picture, or its short form where
// it does not fit, plain.
void draw_keys() {
    const picture& at = state.where;
    const int below = LINES - at.top - at.rows, right = COLS - at.left - at.columns;
    const bool saved = state.message.rfind("saved ", 0) == 0;
    const std::string message_lines[] = {state.message, saved ? "saved" : "failed"};
    std::vector<std::string> lines(std::begin(key_lines), std::end(key_lines));
    if (!state.message.empty()) lines.assign(std::begin(message_lines), std::end(message_lines));
    if (below > 0 || right > 0) {  // the line before, gone
        move(LINES - 1, below > 0 ? 0 : at.left + at.columns);
        clrtoeol();
    }
    for (const std::string& line : lines) {
        const int length = int(line.size());
        int column = -1;
        if (below > 0 && length <= COLS)
            column = (COLS - length) / 2;
        else if (right >= length)
            column = at.left + at.columns + (right - length + 1) / 2;
        if (column < 0) continue;
        attr_set(state.message.empty() ? A_DIM : A_NORMAL, 0, nullptr);
        mvaddnstr(LINES - 1, column, line.c_str(), length);
        attr_set(A_NORMAL, 0, nullptr);
        return;
    }
}

// The cells of `pixels`, a picture of the screen's size, reduced.
void reduce_picture(const pixel* pixels) {
    reduce(pixels, state.screen->width, state.screen->height, state.where, state.cells);
}

// Draws the cells reduced last: every one, or those that differ from what the
// terminal holds. Once drawn, they are what it holds.
void draw_cells(bool whole) {
    state.repainting = whole;  // otherwise the layout is the last one, and shown holds a cell for each
    for (int row = 0; row < state.where.rows; ++row)
        for (int column = 0; column < state.where.columns; ++column) {
            size_t at = size_t(row) * size_t(state.where.columns) + size_t(column);
            if (whole || state.cells[at] != state.shown[at]) draw_cell(row, column, state.cells[at]);
        }
    if (whole) draw_keys();  // outside the picture: nothing else ever draws over it
    state.shown.swap(state.cells);
    refresh();
}

// Draws the screen. `whole` lays the picture out for the terminal's present
// size and repaints every cell, whatever the terminal is thought to hold.
void show(bool whole) {
    if (whole) {
        fit_terminal();
        state.where = place_on_terminal(screen_width, screen_height, COLS, LINES, state.shape);
        state.shown.clear();
        erase();
        clearok(curscr, TRUE);
    }
    reduce_picture(state.screen->pixels);
    draw_cells(whole);
}

// Erased and drawn again as the terminal shows it already: the terminal
// shows the erase, in one write of the erased screen (erased_since_present)
// and one of the figure.
void blink(const framebuffer& screen, area drawn) {
    state.erased.assign(screen.pixels, screen.pixels + size_t(screen.width) * size_t(screen.height));
    for (int y = drawn.y0; y < drawn.y1; ++y)
        std::fill_n(state.erased.begin() + ptrdiff_t(size_t(y) * size_t(screen.width) + size_t(drawn.x0)),
                    drawn.x1 - drawn.x0, pixel{0});
    reduce_picture(state.erased.data());
    draw_cells(false);
    reduce_picture(screen.pixels);
    draw_cells(false);
}

void present_terminal(const framebuffer& screen, area drawn) {
    state.screen = &screen;
    if (state.shown.empty()) return show(true);
    reduce_picture(screen.pixels);
    if (state.cells == state.shown) {
        if (erased_since_present()) blink(screen, drawn);
        return;
    }
    draw_cells(false);
}

void give_back_for_stop() {
    endwin();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
}

// Ctrl+Z: the terminal as it was while stopped; the SIGCONT that resumes
// brings the whole screen back.
void suspend() {
    stop_process(give_back_for_stop);
    keypad(stdscr, TRUE);  // endwin took the keypad out of application mode, and refresh leaves it
    state.redraw = true;   // also when the stop was refused (an orphaned process group)
}

// Ctrl+Z, resume and resize, in the order they came; an ending signal ends
// the program in take_wake.
void take_notices() {
    while (int sig = take_wake()) {
        if (sig == SIGTSTP)
            suspend();
        else
            state.redraw = true;
    }
    if (state.redraw) {
        state.redraw = false;
        show(true);
    }
}

void deliver() {
    for (size_t i = 0; i < state.codes.size(); ++i) {
        uint8_t code = state.codes[i];
        if (code == 0 && i + 1 < state.codes.size()) {  // an extended key, whatever its scan code
            push_key(0);
            push_key(state.codes[++i]);
        } else if (code == ctrl_l) {
            show(true);
        } else if (code == ctrl_s) {
            push_key(code);
            state.picture_asked = true;
            state.codes.erase(state.codes.begin(), state.codes.begin() + ptrdiff_t(i) + 1);
            return;
        } else {
            push_key(code);
        }
    }
    state.codes.clear();
}

// The screen as the keys before Ctrl+S left it, now that the viewer has
// taken them all; then the keys after it.
void take_picture() {
    if (!state.picture_asked) return;
    state.picture_asked = false;
    if (state.screen) state.message = save_picture(*state.screen);
    draw_keys();
    refresh();
    deliver();
}

// The key line back in place of a message.
void forget_message() {
    if (state.message.empty()) return;
    state.message.clear();
    draw_keys();
    refresh();
}

void read_keys() {
    uint8_t buffer[256];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) exit_on_hangup();  // the terminal went away
    decode_keys(state.keys, buffer, size_t(got), state.codes);
    if (!state.codes.empty()) forget_message();
    deliver();
}

void wait_terminal() {
    take_picture();
    while (no_keys()) {
        take_notices();
        const bool escape = escape_pending(state.keys);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const woke_for woke = wait_for_input({&input, 1}, escape                  ? esc_delay
                                                          : state.message.empty() ? -1
                                                                                  : int(picture_message_time.count()));
        if (woke == woke_for::failure) exit_on_hangup();
        if (woke == woke_for::timeout && !escape) {
            forget_message();
        } else if (woke == woke_for::timeout) {  // nothing more came: a lone Esc is Esc
            flush_keys(state.keys, state.codes);
            if (!state.codes.empty()) forget_message();
            deliver();
        } else if (woke == woke_for::input) {
            read_keys();
        }
    }
    take_notices();  // those that came with the last keys
}

bool start_curses() {
    fit_terminal();
    state.terminal = newterm(nullptr, stdout, stdin);
    if (!state.terminal) return false;
    std::string move = capability("cup");
    if (move.empty()) {  // a terminal that cannot place the cursor cannot show a picture
        // Only the settings newterm changed go back: endwin would write to a
        // terminal we never drew on.
        tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
        delscreen(state.terminal);
        state.terminal = nullptr;
        return false;
    }
    state.alternate_screen = !capability("smcup").empty() && !capability("rmcup").empty();
    // Until its screen has been left and resumed once, ncurses writes every
    // cursor move on its own; resumed, it gathers an update into a few writes.
    endwin();
    refresh();
    cbreak();
    noecho();
    nonl();
    typeahead(-1);  // never cut an update short because keys are waiting
    keypad(stdscr, TRUE);
    leaveok(stdscr, TRUE);
    curs_set(0);
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {  // Ctrl+S and Ctrl+Q are keys, not flow control
        mode.c_iflag &= tcflag_t(~IXON);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
        def_prog_mode();
    }
    return true;
}

// A terminal that a previous program left non-blocking is waited on as any
// other, rather than written to in a busy loop; it is given back as found.
void blocking_terminal() {
    state.input_flags = fcntl(STDIN_FILENO, F_GETFL);
    state.output_flags = fcntl(STDOUT_FILENO, F_GETFL);
    fcntl(STDIN_FILENO, F_SETFL, state.input_flags & ~O_NONBLOCK);
    fcntl(STDOUT_FILENO, F_SETFL, state.output_flags & ~O_NONBLOCK);
}

void give_back_flags() {
    fcntl(STDIN_FILENO, F_SETFL, state.input_flags);
    fcntl(STDOUT_FILENO, F_SETFL, state.output_flags);
}

bool open_terminal(int* width, int* height) {
    if (!same_terminal() || tcgetattr(STDIN_FILENO, &state.saved) != 0) return false;
    state.restore_length = 0;
    blocking_terminal();
    std::string locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    if (!start_curses()) {
        std::setlocale(LC_CTYPE, locale.c_str());
        give_back_flags();
        return false;
    }
    state.shape = choose_shape();
    state.keys = key_decoder{};
    state.keys.utf8 = utf8_locale();
    prepare_colours();
    prepare_restore();
    state.shown.clear();
    *width = screen_width;
    *height = screen_height;
    return true;
}

void close_terminal() {
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    if (ending_signal() && poll(&output, 1, 0) != 1) {  // a reader that has stalled: endwin would wait for it
        give_back_fast();
    } else if (!isendwin()) {           // not already given back by a suspend
        if (!state.alternate_screen) {  // no second screen to leave: leave this one blank
            erase();
            refresh();
        }
        endwin();
    }
    delscreen(state.terminal);
    state.terminal = nullptr;
    // Ended while stopped in the background (`kill %1`): the terminal is the
    // shell's, and was given back when we stopped.
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
    give_back_flags();
}

}  // namespace

const backend terminal_backend{.open = open_terminal,
                               .present = present_terminal,
                               .wait_key = wait_terminal,
                               .close = close_terminal,
                               .restore_fast = give_back_fast,
                               .job_control = true};
