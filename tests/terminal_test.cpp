// SPDX-License-Identifier: MIT
// cutcube in a real terminal: tmux runs a shell, the shell runs cutcube, keys
// go in with send-keys and the screen comes out with capture-pane. What the
// pane shows is compared with the reduction of cutcube-headless's screen for
// the same keys, and every way out must leave the terminal as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/terminal/reduce.h"
#include "program.h"
#include "trace.h"

namespace {

constexpr int faultingpresses = 175;  // of F2, from the start: the first that ends in "Domain"

// Palette index -> ANSI colour number, as the terminal should show it.
constexpr int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

bool waituntil(const std::function<bool()>& ready, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Alive and not yet a zombie waiting to be reaped.
bool running(int pid) { return !processfields(pid).empty(); }

// The headless driver's screen after these key codes, as a framebuffer.
std::vector<pixel> headlessscreen(const std::string& keys) {
    finished run = runprogram(HEADLESS, {"--trace", "-"}, keys);
    std::vector<pixel> pixels(640 * 480);
    for (const plotted& p : parsetrace(run.out))
        if (p.x >= 0 && p.y >= 0 && p.x < 640 && p.y < 480) pixels[size_t(p.y) * 640 + size_t(p.x)] = pixel(p.color);
    return pixels;
}

// One character cell of the pane as captured: its glyph and its colours (-1 the default).
struct seencell {
    char32_t glyph = U' ';
    int ink = -1, paper = -1;
};
using seenscreen = std::vector<std::vector<seencell>>;

void applysgr(const std::string& parameters, int& ink, int& paper) {
    std::vector<int> numbers;
    std::istringstream list(parameters);
    for (std::string number; std::getline(list, number, ';');)
        numbers.push_back(number.empty() ? 0 : std::stoi(number));
    if (numbers.empty()) numbers.push_back(0);
    for (size_t i = 0; i < numbers.size(); ++i) {
        int n = numbers[i];
        if (n == 0)
            ink = paper = -1;
        else if (n >= 30 && n <= 37)
            ink = n - 30;
        else if (n >= 90 && n <= 97)
            ink = n - 90 + 8;
        else if (n == 39)
            ink = -1;
        else if (n >= 40 && n <= 47)
            paper = n - 40;
        else if (n >= 100 && n <= 107)
            paper = n - 100 + 8;
        else if (n == 49)
            paper = -1;
        else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
            (n == 38 ? ink : paper) = numbers[i + 2];
            i += 2;
        }
    }
}

// capture-pane -e output: text with SGR sequences, the state carried from line to line.
seenscreen parsecapture(const std::string& text, int columns, int rows) {
    seenscreen seen(size_t(rows), std::vector<seencell>(size_t(columns), seencell{}));
    int ink = -1, paper = -1, row = 0, column = 0;
    for (size_t i = 0; i < text.size() && row < rows;) {
        unsigned char byte = (unsigned char)text[i];
        if (byte == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (byte == 0x1b && text.compare(i, 2, "\x1b[") == 0) {
            size_t end = text.find_first_of("m", i);
            if (end == text.npos) break;
            applysgr(text.substr(i + 2, end - i - 2), ink, paper);
            i = end + 1;
        } else {
            size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            char32_t glyph = length == 1 ? byte : char32_t(byte & (0x7f >> length));
            for (size_t k = 1; k < length && i + k < text.size(); ++k)
                glyph = glyph << 6 | char32_t((unsigned char)text[i + k] & 0x3f);
            if (column < columns) seen[size_t(row)][size_t(column)] = {glyph, ink, paper};
            ++column;
            i += length;
        }
    }
    return seen;
}

// Anything of a picture: braille, half blocks, or a coloured background.
bool showsapicture(const seenscreen& seen) {
    for (const auto& row : seen)
        for (const seencell& c : row)
            if ((c.glyph >= 0x2800 && c.glyph <= 0x28ff) || c.glyph == U'\u2580' || c.glyph == U'\u2584' || c.paper > 0)
                return true;
    return false;
}

// With 8 colours a bright colour shows as its dark kin, dark grey as light grey.
int eight(int colour) { return colour == 8 ? 7 : colour & 7; }

// The first difference between the pane and the reduced screen, or "".
std::string difference(const seenscreen& seen, const std::vector<pixel>& pixels, cellshape shape, int colours) {
    int rows = int(seen.size()), columns = int(seen[0].size());
    picture where = placepicture(640, 480, columns, rows, shape);
    std::vector<cell> cells;
    reduce(pixels.data(), 640, 480, where, cells);
    auto colour = [&](int index) { return colours == 8 ? eight(ansi[index]) : ansi[index]; };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const seencell& got = seen[size_t(row)][size_t(column)];
            int r = row - where.top, c = column - where.left;
            bool inside = r >= 0 && r < where.rows && c >= 0 && c < where.columns;
            if (!inside && got.glyph < 0x80 && got.paper <= 0) continue;  // blank, or the line of keys
            cell want = inside ? cells[size_t(r) * size_t(where.columns) + size_t(c)] : cell{};
            auto at = [&] { return "cell " + std::to_string(column) + "," + std::to_string(row) + ": "; };
            int paper = got.paper < 0 ? 0 : got.paper;  // cleared cells read as the default
            if (shape.dotswide == 2) {
                char32_t glyph = want.dots ? char32_t(0x2800 + want.dots) : U' ';
                if (got.glyph != glyph)
                    return at() + "glyph U+" + std::to_string(got.glyph) + " instead of U+" + std::to_string(glyph);
                if (want.dots && got.ink != colour(want.colours[0]))
                    return at() + "colour " + std::to_string(got.ink) + " instead of " +
                           std::to_string(colour(want.colours[0]));
            } else {
                if (got.glyph != U' ' && got.glyph != U'\u2580' && got.glyph != U'\u2584')
                    return at() + "an unexpected glyph";
                int top = got.glyph == U'\u2580' ? got.ink : paper, bottom = got.glyph == U'\u2584' ? got.ink : paper;
                int wanttop = colour(want.colours[0]), wantbottom = colour(want.colours[shape.colourperdot ? 1 : 0]);
                if (top != wanttop || bottom != wantbottom)
                    return at() + "halves " + std::to_string(top) + "/" + std::to_string(bottom) + " instead of " +
                           std::to_string(wanttop) + "/" + std::to_string(wantbottom);
            }
        }
    return "";
}

// A tmux server of its own with one pane running an interactive shell, and a
// folder for what the runs leave behind.
struct pane {
    std::string socket, folder;
    int columns, rows;

    explicit pane(int width = 160, int height = 50) : columns(width), rows(height) {
        char name[] = "/tmp/cutcube-terminal-XXXXXX";
        folder = mkdtemp(name);
        socket = file("tmux");  // a server of its own, gone with the folder
        tmux({"new-session", "-d", "-s", "cutcube", "-x", std::to_string(columns), "-y", std::to_string(rows),
              "env HISTFILE= INPUTRC=/dev/null PS1='$ ' bash --norc --noprofile -i"});
        waituntil([&] { return text().find('$') != std::string::npos; });
    }
    ~pane() {  // the server gone before the next test starts
        std::string server = tmux({"display-message", "-p", "#{pid}"});
        tmux({"kill-server"});
        if (!server.empty()) waituntil([&] { return !running(std::stoi(server)); }, 5);
        std::filesystem::remove_all(folder);
    }

    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-u", "-S", socket, "-f", "/dev/null"});
        return runprogram("/usr/bin/env", args, "", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}).out;
    }
    void keys(std::vector<std::string> names) {
        names.insert(names.begin(), {"send-keys", "-t", "cutcube"});
        tmux(names);
    }
    void type(const std::string& line) {
        tmux({"send-keys", "-t", "cutcube", "-l", line});
        keys({"Enter"});
    }
    std::string text() { return tmux({"capture-pane", "-p", "-t", "cutcube"}); }
    // The pane's cells, or those of its top-left part of this size.
    seenscreen cells(int partcolumns = 0, int partrows = 0) {
        return parsecapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "cutcube"}),
                            partcolumns ? partcolumns : columns, partrows ? partrows : rows);
    }
    std::string flags() {  // the terminal state that stty does not show
        return tmux({"display-message", "-p", "-t", "cutcube",
                     "#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"});
    }
    std::string file(const std::string& name) { return folder + "/" + name; }

    // Runs cutcube from the shell, between two `stty -g`, with these extra
    // environment settings, and waits for its first picture.
    // `ignored` names the signals cutcube starts with ignored, as a shell's trap '' gives them.
    void startviewer(const std::string& settings = "", const std::string& ignored = "") {
        std::ofstream script(file("run.sh"));
        script << "ulimit -c 0\n"
               << "trap : INT QUIT\n"  // the script goes on to report, whatever ends cutcube
               << (ignored.empty() ? "" : "trap '' " + ignored + "\n") << "stty -g > '" << file("before") << "'\n"
               << "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' '" << folder << "' env -u DISPLAY -u WAYLAND_DISPLAY "
               << settings << " '" << VIEWER << "'\n"
               << "echo $? > '" << file("status.part") << "'\n"
               << "stty -g > '" << file("after") << "'\n"
               << "mv '" << file("status.part") << "' '" << file("status") << "'\n";
        script.close();
        type("sh " + file("run.sh"));
        ASSERT_TRUE(waituntil([&] { return showsapicture(cells()); })) << text();
    }
    pid_t viewerpid() { return pid_t(std::stoi(readfile(file("pid")))); }

    // Waits for the run to end; its exit status.
    int ended() {
        if (!waituntil([&] { return std::filesystem::exists(file("status")); })) return -1;
        return std::stoi(readfile(file("status")));
    }
    // Whether the pane shows the screen after these keys, laid out for the
    // whole pane or for its top-left part of this size.
    bool shows(const std::string& keys, cellshape shape = braillecells, int colours = 16, int partcolumns = 0,
               int partrows = 0) {
        std::vector<pixel> pixels = headlessscreen(keys);
        std::string last;
        bool same = waituntil(
            [&] { return (last = difference(cells(partcolumns, partrows), pixels, shape, colours)).empty(); });
        if (!same) ADD_FAILURE() << last << "\n" << text();
        return same;
    }
};

// The terminal after cutcube as it was before: settings, screen, cursor, keypad.
void expectgivenback(pane& shell) {
    EXPECT_EQ(readfile(shell.file("before")), readfile(shell.file("after")));
    EXPECT_NE(readfile(shell.file("before")), "");
    EXPECT_EQ(shell.flags(), "0 1 0 0\n");
    EXPECT_FALSE(showsapicture(shell.cells())) << shell.text();
}

TEST(terminal, showsTheReducedFirstFrameInRedBraille) {
    pane shell;
    shell.startviewer();
    EXPECT_TRUE(shell.shows("\033"));
    std::string screen = shell.tmux({"capture-pane", "-p", "-e", "-t", "cutcube"});
    EXPECT_NE(screen.find("\x1b[31m\xe2"), std::string::npos);  // red, then braille
    EXPECT_EQ(shell.flags(), "1 0 1 1\n");                      // on the alternate screen
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expectgivenback(shell);
}

TEST(terminal, keysActOnThePicture) {
    pane shell;
    shell.startviewer();
    shell.keys({"Left", "Left", "C-l", "Up", "F1", "F3"});  // Ctrl+L redraws, and is no key
    EXPECT_TRUE(shell.shows(extended(75, 2) + extended(72) + extended(59) + extended(61) + "\033"));
    shell.keys({"F1", "a", "Right"});  // brown, then dark grey; a letter changes nothing
    EXPECT_TRUE(shell.shows(extended(75, 2) + extended(72) + extended(59) + extended(61) + extended(59) + "a" +
                            extended(77) + "\033"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
}

TEST(terminal, aResizeRedrawsForTheNewSize) {
    pane shell;
    shell.startviewer();
    shell.keys({"Down"});
    shell.tmux({"resize-window", "-t", "cutcube", "-x", "100", "-y", "30"});
    EXPECT_TRUE(shell.shows(extended(80) + "\033", braillecells, 16, 100, 30));
    shell.tmux({"resize-window", "-t", "cutcube", "-x", "170", "-y", "45"});
    EXPECT_TRUE(shell.shows(extended(80) + "\033", braillecells, 16, 170, 45));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
}

// Sets the size the kernel reports for the pane's terminal, whatever tmux
// thinks it is; the foreground job is told with SIGWINCH.
void setkernelsize(pane& shell, int columns, int rows) {
    std::string tty = shell.tmux({"display-message", "-p", "-t", "cutcube", "#{pane_tty}"});
    int fd = open(tty.substr(0, tty.find('\n')).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << tty;
    winsize size{};
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    EXPECT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
    close(fd);
}

TEST(terminal, everySizeTheKernelReportsIsDrawnClampedAndCentred) {
    // ncurses is given at most 2048 columns and 1024 rows: a pane of that size
    // shows all that is drawn.
    struct {
        bool started;  // the size set before cutcube starts, else while it runs
        int columns, rows;
        int drawncolumns, drawnrows;
    } cases[] = {
        {true, 32768, 24, 2048, 24}, {true, 65535, 65535, 2048, 1024},  {false, 24, 32768, 24, 1024},
        {false, 32768, 1, 2048, 1},  {false, 65535, 65535, 2048, 1024}, {false, 300, 100, 300, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + (c.started ? " at start" : ""));
        pane shell(2048, 1024);
        if (c.started) setkernelsize(shell, c.columns, c.rows);
        shell.startviewer();
        if (!c.started) setkernelsize(shell, c.columns, c.rows);
        shell.keys({"Left"});
        EXPECT_TRUE(shell.shows(extended(75) + "\033", braillecells, 16, c.drawncolumns, c.drawnrows));
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
        expectgivenback(shell);
    }
}

// The bottom row beside the picture tells the keys, dim, as much of them as
// fits; on a terminal too small for even "Esc ends" it says nothing.
TEST(terminal, aDimLineOfKeysBesideThePictureWhereItFits) {
    const std::string all = "arrows turn  F2 F3 zoom  F4 F5 view  F1 colour  Esc ends";
    struct {
        int columns, rows;
        std::string line;
    } cases[] = {{160, 50, "Esc ends"}, {80, 24, "Esc ends"}, {80, 40, all}, {60, 20, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        pane shell(c.columns, c.rows);
        shell.startviewer();
        EXPECT_TRUE(shell.shows("\033", braillecells, 16, c.columns, c.rows));
        auto bottom = [&] {  // the last row, as text
            std::string text = shell.text();
            text.erase(text.find_last_not_of('\n') + 1);
            return text.substr(text.rfind('\n') + 1);
        };
        const std::string row = bottom();
        if (c.line.empty()) {
            EXPECT_EQ(row.find_first_of("EFs"), std::string::npos) << row;
        } else {
            const size_t column = row.find_first_not_of(' ');
            EXPECT_EQ(row.substr(column == row.npos ? 0 : column), c.line);
            picture where = placepicture(640, 480, c.columns, c.rows, braillecells);
            EXPECT_TRUE(where.top + where.rows < c.rows || int(column) >= where.left + where.columns)
                << "over the picture, at column " << column;
            std::string screen = shell.tmux({"capture-pane", "-p", "-e", "-t", "cutcube"});
            EXPECT_NE(screen.find("\x1b[2m" + c.line), std::string::npos) << "not dim";
        }
        shell.keys({"Left", "F2"});  // drawn once, it stays
        EXPECT_TRUE(shell.shows(extended(75) + extended(60) + "\033", braillecells, 16, c.columns, c.rows));
        if (!c.line.empty()) {
            EXPECT_EQ(bottom(), row);
        }
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
    }
}

TEST(terminal, theLinuxConsoleAndOtherLocalesGetBlocks) {
    struct {
        const char* settings;
        cellshape shape;
        int colours;
    } cases[] = {
        {"TERM=linux", halfblockcells, 8},  // no braille in its fonts, 8 colours, no alternate screen
        {"LANG=C", solidcells, 16},         // no block characters in ASCII
        {"LANG=C TERM=linux", solidcells, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        pane shell;
        shell.startviewer(c.settings);
        EXPECT_TRUE(shell.shows("\033", c.shape, c.colours));
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
        expectgivenback(shell);
    }
}

TEST(terminal, everyWayOutGivesTheTerminalBack) {
    // The count of F2 presses that ends in the fault, as the headless driver shows.
    EXPECT_EQ(runprogram(HEADLESS, {}, extended(60, faultingpresses - 1)).status, 0);
    EXPECT_EQ(runprogram(HEADLESS, {}, extended(60, faultingpresses)).status, 1);
    std::vector<std::string> holdf2(size_t(faultingpresses), "F2"), turning(400, "Right");
    struct {
        const char* what;
        std::function<void(pane&)> act;
        int status;
        const char* message;
    } cases[] = {
        {"Esc", [](pane& p) { p.keys({"Escape"}); }, 0, nullptr},
        {"Alt+], the extended key 27", [](pane& p) { p.keys({"M-]"}); }, 0, nullptr},
        {"a floating-point fault", [&](pane& p) { p.keys(holdf2); }, 1, "Floating point error: Domain."},
        {"Ctrl+C", [](pane& p) { p.keys({"C-c"}); }, 128 + SIGINT, nullptr},
        {"SIGTERM", [](pane& p) { kill(p.viewerpid(), SIGTERM); }, 128 + SIGTERM, nullptr},
        {"SIGHUP", [](pane& p) { kill(p.viewerpid(), SIGHUP); }, 128 + SIGHUP, nullptr},
        {"SIGTERM while drawing",
         [&](pane& p) {
             p.keys(turning);
             kill(p.viewerpid(), SIGTERM);
         },
         128 + SIGTERM, nullptr},
        {"a crash", [](pane& p) { kill(p.viewerpid(), SIGSEGV); }, 128 + SIGSEGV, nullptr},
        {"Ctrl+\\", [](pane& p) { p.keys({"C-\\"}); }, 128 + SIGQUIT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane shell;
        shell.startviewer();
        c.act(shell);
        EXPECT_EQ(shell.ended(), c.status);
        expectgivenback(shell);
        if (c.message) {
            EXPECT_NE(shell.text().find(c.message), std::string::npos) << shell.text();
        }
    }
}

// Each as another process sends it.
TEST(terminal, everyEndingSignalGivesTheTerminalBack) {
    std::vector<std::string> turning(400, "Right");
    const std::vector<int> whiledrawing = {SIGUSR1, SIGPIPE, SIGXCPU, SIGSEGV, SIGRTMIN};
    for (int sig : endingsignals()) {
        for (bool drawing : {false, true}) {
            if (drawing && std::find(whiledrawing.begin(), whiledrawing.end(), sig) == whiledrawing.end()) continue;
            SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig) + (drawing ? ", while drawing" : ""));
            pane shell;
            shell.startviewer();
            if (drawing) shell.keys(turning);
            kill(shell.viewerpid(), sig);
            EXPECT_EQ(shell.ended(), 128 + sig);
            expectgivenback(shell);
        }
    }
}

TEST(terminal, signalsIgnoredAtStartStayIgnored) {
    pane shell;
    shell.startviewer("", "HUP INT QUIT USR1 USR2 PIPE ALRM TERM XCPU VTALRM");
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM})
        kill(shell.viewerpid(), sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(shell.viewerpid()));
    shell.keys({"Left"});
    EXPECT_TRUE(shell.shows(extended(75) + "\033"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expectgivenback(shell);
}

TEST(terminal, ctrlZSuspendsWithTheTerminalBackAndFgRedrawsAll) {
    // Started by the shell itself, so that the shell's job is cutcube, and
    // `fg` reports its status when it ends.
    pane shell;
    shell.type("stty -g > " + shell.file("before") + "; env -u DISPLAY -u WAYLAND_DISPLAY " + VIEWER);
    ASSERT_TRUE(waituntil([&] { return showsapicture(shell.cells()); })) << shell.text();
    shell.keys({"Right"});
    ASSERT_TRUE(shell.shows(extended(77) + "\033"));
    shell.keys({"C-z"});
    ASSERT_TRUE(waituntil([&] { return shell.text().find("Stopped") != std::string::npos; })) << shell.text();
    EXPECT_EQ(shell.flags(), "0 1 0 0\n");
    EXPECT_FALSE(showsapicture(shell.cells()));
    shell.type("fg; echo $? > " + shell.file("status.part") + "; stty -g > " + shell.file("after") + "; mv " +
               shell.file("status.part") + " " + shell.file("status"));
    EXPECT_TRUE(shell.shows(extended(77) + "\033"));
    EXPECT_EQ(shell.flags(), "1 0 1 1\n");
    shell.keys({"Left"});
    EXPECT_TRUE(shell.shows(extended(77) + extended(75) + "\033"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expectgivenback(shell);
}

}  // namespace
