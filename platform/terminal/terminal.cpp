// The terminal backend, on ncursesw: for ssh sessions and machines without a
// desktop. Implements open (standard input and output the same terminal),
// present (the screen reduced into the terminal's cells: braille in a UTF-8
// locale, half blocks elsewhere and on the Linux console, coloured spaces
// where no block can be shown; only changed cells are written), waitkey (its
// own decoder over the raw bytes, a lone Esc after 25 ms), close (endwin and
// the saved terminal settings), a full redraw on resize, Ctrl+L and resume,
// suspend on Ctrl+Z, and the terminal given back on Ctrl+C, SIGTERM, SIGHUP
// and crash signals. Does not implement: the mouse, pasting, cells of other
// than 1:2 shape, or more dots than pixels (a huge terminal shows the screen
// at one dot per pixel).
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
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/keys.h"
#include "platform/terminal/reduce.h"

namespace {

constexpr int screenwidth = 640, screenheight = 480;  // what getmaxx and getmaxy report, as in a window
constexpr int escdelay = 25;                          // ms an Esc waits for the rest of a sequence
constexpr uint8_t ctrll = 12;                         // redraws; not passed on as a key

// Palette index -> the terminal's colour (0-7 dark, 8-15 bright). Brown is
// the terminal's dark yellow.
constexpr short terminalcolours[16] = {
    COLOR_BLACK,     COLOR_BLUE,     COLOR_GREEN,     COLOR_CYAN,     COLOR_RED,     COLOR_MAGENTA,
    COLOR_YELLOW,    COLOR_WHITE,    8 + COLOR_BLACK, 8 + COLOR_BLUE, 8 + COLOR_GREEN, 8 + COLOR_CYAN,
    8 + COLOR_RED,   8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE,
};

constexpr wchar_t upperhalf = 0x2580, brailleblank = 0x2800;

constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int noticesignals[] = {SIGTSTP, SIGWINCH, SIGCONT};
constexpr int crashsignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr size_t handledsignals = std::size(endsignals) + std::size(noticesignals) + std::size(crashsignals);

struct terminalstate {
    SCREEN* terminal = nullptr;
    termios saved{};         // the terminal as found: given back on every exit
    cellshape shape = braillecells;
    int colours = 0;         // 16 or 8 the terminal can show, 0 for none
    bool alternatescreen = false;
    picture where;
    std::vector<cell> cells, shown;  // the latest reduction, and what the terminal holds
    keydecoder keys;
    std::vector<uint8_t> codes;
    bool redraw = false;
    int wake[2] = {-1, -1};            // self-pipe: signal numbers from the handlers
    volatile sig_atomic_t waiting = 0;  // in waitkey, where signals are taken in turn
    char restore[512] = {};             // what leaves the program's screen, for the signal paths
    size_t restorelength = 0;
    struct sigaction previous[handledsignals] = {};
    stack_t previousstack{};
    alignas(16) char signalstack[1 << 16] = {};  // crash handlers run here, whatever became of the stack
};
terminalstate state;

// Async-signal-safe: the saved settings and the escapes that leave the
// program's screen, written directly.
void givebackfast() {
    int error = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    for (size_t sent = 0; sent < state.restorelength;) {
        ssize_t wrote = write(STDOUT_FILENO, state.restore + sent, state.restorelength - sent);
        if (wrote <= 0 && errno != EINTR) break;
        if (wrote > 0) sent += size_t(wrote);
    }
    errno = error;
}

void notice(int sig) {
    int error = errno;
    unsigned char code = (unsigned char)sig;
    ssize_t ignored = write(state.wake[1], &code, 1);
    (void)ignored;
    errno = error;
}

// Ctrl+C, SIGTERM, SIGHUP. In waitkey they end through the common exit; in
// the middle of drawing the terminal may be busy or blocked, so they end at
// once, the fast way.
void onend(int sig) {
    if (state.waiting) {
        notice(sig);
        return;
    }
    givebackfast();
    _exit(128 + sig);
}

void oncrash(int sig) {
    givebackfast();
    raise(sig);  // the default action is back (SA_RESETHAND): the crash goes on as it would have
}

void catchsignals() {
    stack_t stack{};
    stack.ss_sp = state.signalstack;
    stack.ss_size = sizeof state.signalstack;
    sigaltstack(&stack, &state.previousstack);
    size_t slot = 0;
    auto install = [&](int sig, void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &state.previous[slot++]);
    };
    for (int sig : endsignals) install(sig, onend, SA_RESTART);
    for (int sig : noticesignals) install(sig, notice, SA_RESTART);
    for (int sig : crashsignals) install(sig, oncrash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
}

void releasesignals() {
    size_t slot = 0;
    for (int sig : endsignals) sigaction(sig, &state.previous[slot++], nullptr);
    for (int sig : noticesignals) sigaction(sig, &state.previous[slot++], nullptr);
    for (int sig : crashsignals) sigaction(sig, &state.previous[slot++], nullptr);
    sigaltstack(&state.previousstack, nullptr);
}

// A terminfo string with its padding ($<...>) taken out, as written raw.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<char*>(-1)) return {};
    std::string text;
    for (const char* at = value; *at; ++at) {
        if (at[0] == '$' && at[1] == '<' && std::strchr(at, '>')) at = std::strchr(at, '>');
        else text += *at;
    }
    return text;
}

void preparerestore() {
    std::string text;
    if (!state.alternatescreen) text += capability("clear");  // no second screen: leave this one blank
    for (const char* name : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) text += capability(name);
    state.restorelength = std::min(text.size(), sizeof state.restore);
    std::memcpy(state.restore, text.data(), state.restorelength);
}

bool sameterminal() {
    struct stat in, out;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    return in.st_rdev == out.st_rdev;
}

bool utf8locale() {
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

cellshape chooseshape() {
    const char* term = std::getenv("TERM");
    bool console = term && std::strncmp(term, "linux", 5) == 0;  // its fonts have blocks, not braille
    if (utf8locale() && !console && wcwidth(brailleblank + 1) == 1) return braillecells;
    if (wcwidth(upperhalf) == 1) return halfblockcells;
    return solidcells;
}

short pairof(short foreground, short background) { return short(foreground * state.colours + background + 1); }

void preparecolours() {
    state.colours = 0;
    if (!has_colors() || start_color() != OK) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 16) state.colours = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) state.colours = 8;
    for (short foreground = 0; foreground < state.colours; ++foreground)
        for (short background = 0; background < state.colours; ++background)
            if (foreground != background) init_pair(pairof(foreground, background), foreground, background);
    if (state.colours) bkgdset(' ' | COLOR_PAIR(pairof(COLOR_WHITE, COLOR_BLACK)));
}

void put(int row, int column, wchar_t glyph, attr_t attributes, short pair) {
    wchar_t text[2] = {glyph, 0};
    cchar_t shown;
    setcchar(&shown, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &shown);
}

// With 8 colours a bright colour is its dark kin, bold in the foreground;
// dark grey is light grey, as black would not show on black.
short eightcolours(short colour) { return colour == 8 ? COLOR_WHITE : short(colour & 7); }

// A glyph in palette colours on a palette background.
void putcoloured(int row, int column, wchar_t glyph, int foreground, int background) {
    short ink = terminalcolours[foreground], paper = terminalcolours[background];
    attr_t attributes = A_NORMAL;
    if (state.colours == 8) {
        if (ink > 8) attributes = A_BOLD;
        ink = eightcolours(ink);
        paper = eightcolours(paper);
    }
    if (ink == paper) {  // one colour for the whole cell
        glyph = L' ';
        ink = paper == COLOR_BLACK ? COLOR_WHITE : COLOR_BLACK;
    }
    put(row, column, glyph, attributes, pairof(ink, paper));
}

// Without colours, lit is the foreground.
void putplain(int row, int column, const cell& c) {
    if (state.shape.dotswide == 2) put(row, column, c.dots ? wchar_t(brailleblank + c.dots) : L' ', A_NORMAL, 0);
    else if (c.dots == 3 || (c.dots && !state.shape.colourperdot)) put(row, column, L' ', A_REVERSE, 0);
    else if (c.dots == 1) put(row, column, upperhalf, A_NORMAL, 0);
    else if (c.dots == 2) put(row, column, upperhalf, A_REVERSE, 0);
    else put(row, column, L' ', A_NORMAL, 0);
}

void drawcell(int row, int column, const cell& c) {
    row += state.where.top;
    column += state.where.left;
    if (!state.colours) return putplain(row, column, c);
    if (state.shape.dotswide == 2) {  // braille: the pattern in the cell's colour
        putcoloured(row, column, c.dots ? wchar_t(brailleblank + c.dots) : L' ', c.colours[0], 0);
    } else if (state.shape.colourperdot) {  // the upper half in the foreground, the lower in the background
        putcoloured(row, column, upperhalf, c.colours[0], c.colours[1]);
    } else {
        putcoloured(row, column, L' ', 0, c.dots ? c.colours[0] : 0);
    }
}

// Draws the reduced screen. `whole` lays the picture out for the terminal's
// present size and repaints every cell, whatever the terminal is thought to hold.
void show(bool whole) {
    if (whole) {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
            (size.ws_row != LINES || size.ws_col != COLS))
            resizeterm(size.ws_row, size.ws_col);
        state.where = placepicture(screenwidth, screenheight, COLS, LINES, state.shape);
        state.shown.clear();
        erase();
        clearok(curscr, TRUE);
    }
    reduce(screen.pixels, screen.width, screen.height, state.where, state.cells);
    bool all = state.shown.size() != state.cells.size();
    for (int row = 0; row < state.where.rows; ++row)
        for (int column = 0; column < state.where.columns; ++column) {
            size_t at = size_t(row) * size_t(state.where.columns) + size_t(column);
            if (all || state.cells[at] != state.shown[at]) drawcell(row, column, state.cells[at]);
        }
    state.shown.swap(state.cells);
    refresh();
}

void presentterminal() { show(state.shown.empty()); }

void setaction(int sig, void (*handler)(int), struct sigaction* before) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, before);
}

// Ctrl+Z: the terminal as it was while stopped; the SIGCONT that resumes
// brings the whole screen back.
void suspend() {
    // A shell that started us through a script may take the terminal back as
    // soon as the script stops: give it back even then, rather than be stopped
    // halfway by SIGTTOU and then stopped again after `fg`.
    struct sigaction output, stop;
    setaction(SIGTTOU, SIG_IGN, &output);
    endwin();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
    sigaction(SIGTTOU, &output, nullptr);
    setaction(SIGTSTP, SIG_DFL, &stop);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &stop, nullptr);
    keypad(stdscr, TRUE);  // endwin took the keypad out of application mode, and refresh leaves it
    state.redraw = true;  // also when the stop was refused (an orphaned process group)
}

// Signals that came in, in the order they came.
void takenotices() {
    unsigned char sig;
    while (read(state.wake[0], &sig, 1) == 1) {
        if (sig == SIGTSTP) suspend();
        else if (sig == SIGWINCH || sig == SIGCONT) state.redraw = true;
        else exitonsignal(sig);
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
            pushkey(0);
            pushkey(state.codes[++i]);
        } else if (code == ctrll) {
            show(true);
        } else {
            pushkey(code);
        }
    }
    state.codes.clear();
}

void readkeys() {
    uint8_t buffer[256];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) exitonsignal(SIGHUP);  // the terminal went away: as if it had hung up
    decodekeys(state.keys, buffer, size_t(got), state.codes);
    deliver();
}

void waitterminal() {
    state.waiting = 1;
    while (nokeys()) {
        takenotices();
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
        int ready = poll(wait, 2, escapepending(state.keys) ? escdelay : -1);
        if (ready < 0 && errno != EINTR) exitonsignal(SIGHUP);
        if (ready == 0) {  // nothing more came: a lone Esc is Esc
            flushkeys(state.keys, state.codes);
            deliver();
        } else if (ready > 0 && (wait[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            readkeys();
        }
    }
    state.waiting = 0;
    takenotices();  // those that came after the last look; any later one ends the fast way
}

bool startcurses() {
    state.terminal = newterm(nullptr, stdout, stdin);
    if (!state.terminal) return false;
    std::string move = capability("cup");
    if (move.empty()) {  // a terminal that cannot place the cursor cannot show a picture
        endwin();
        delscreen(state.terminal);
        state.terminal = nullptr;
        return false;
    }
    state.alternatescreen = !capability("smcup").empty() && !capability("rmcup").empty();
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

bool openterminal(int* width, int* height) {
    if (!sameterminal() || tcgetattr(STDIN_FILENO, &state.saved) != 0) return false;
    if (pipe(state.wake) != 0) return false;
    for (int fd : state.wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    state.restorelength = 0;
    catchsignals();  // before ncurses, which then leaves these signals to us
    std::string locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    if (!startcurses()) {
        releasesignals();
        for (int& fd : state.wake) close(std::exchange(fd, -1));
        std::setlocale(LC_CTYPE, locale.c_str());
        return false;
    }
    state.shape = chooseshape();
    state.keys = keydecoder{};
    state.keys.utf8 = utf8locale();
    preparecolours();
    preparerestore();
    state.shown.clear();
    *width = screenwidth;
    *height = screenheight;
    return true;
}

void closeterminal() {
    if (!state.alternatescreen) {  // no second screen to leave: leave this one blank
        erase();
        refresh();
    }
    endwin();
    delscreen(state.terminal);
    state.terminal = nullptr;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
    releasesignals();
    for (int& fd : state.wake) close(std::exchange(fd, -1));
}

}  // namespace

const backend terminalbackend{"terminal", openterminal, presentterminal, waitterminal, closeterminal};
