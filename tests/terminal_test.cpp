// SPDX-License-Identifier: MIT
// cutcube in a real terminal: tmux runs a shell, the shell runs cutcube, keys
// go in with send-keys and the screen comes out with capture-pane. What the
// pane shows is compared with golden pictures in tests/golden (rewritten with
// CUTCUBE_REGENERATE=1), and every way out must leave the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/terminal/reduce.h"
#include "support.h"

namespace {

constexpr int faulting_presses = 175;  // of F2, from the start: the first that ends in "Domain"

bool wait_until(const std::function<bool()>& ready, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Alive and not yet a zombie waiting to be reaped.
bool running(int pid) { return !process_fields(pid).empty(); }

// One character cell of the pane as captured: its glyph and its colours (-1 the default).
struct seen_cell {
    char32_t glyph = U' ';
    int ink = -1, paper = -1;
};
using seen_screen = std::vector<std::vector<seen_cell>>;

void apply_sgr(const std::string& parameters, int& ink, int& paper) {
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
seen_screen parse_capture(const std::string& text, int columns, int rows) {
    seen_screen seen(size_t(rows), std::vector<seen_cell>(size_t(columns), seen_cell{}));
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
            apply_sgr(text.substr(i + 2, end - i - 2), ink, paper);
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
bool shows_a_picture(const seen_screen& seen) {
    for (const auto& row : seen)
        for (const seen_cell& c : row)
            if ((c.glyph >= 0x2800 && c.glyph <= 0x28ff) || c.glyph == U'\u2580' || c.glyph == U'\u2584' || c.paper > 0)
                return true;
    return false;
}

// A colour as a hex digit; '.' for the terminal's default.
char digit(int colour) { return colour < 0 ? '.' : colour < 16 ? "0123456789abcdef"[colour] : '?'; }

std::string utf8(char32_t glyph) {
    std::string bytes;
    if (glyph < 0x80) return bytes += char(glyph);
    if (glyph < 0x800) return bytes += {char(0xc0 | glyph >> 6), char(0x80 | (glyph & 0x3f))};
    return bytes += {char(0xe0 | glyph >> 12), char(0x80 | (glyph >> 6 & 0x3f)), char(0x80 | (glyph & 0x3f))};
}

void cut_spaces(std::string& line) { line.erase(line.find_last_not_of(' ') + 1); }

// What the pane shows, as a golden file keeps it and a person reads it: the
// smallest box that holds every cell not blank, where it lies, and in it,
// for braille, the glyphs and then the colour of each glyph; for blocks, the
// colour of each cell's upper and lower half, a row of halves a line, the
// background a space, and text (the line of keys) as itself in both halves.
// '?' marks what the shape cannot show (a stray glyph, an odd colour).
std::string golden_text(const seen_screen& seen, cell_shape shape) {
    const int rows = int(seen.size()), columns = rows ? int(seen[0].size()) : 0;
    int top = rows, bottom = -1, left = columns, right = -1;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const seen_cell& c = seen[size_t(row)][size_t(column)];
            if (c.glyph == U' ' && c.paper <= 0) continue;
            top = std::min(top, row), bottom = std::max(bottom, row);
            left = std::min(left, column), right = std::max(right, column);
        }
    std::string glyphs = "glyphs\n", colours = "colours\n", halves = "halves\n";
    for (int row = top; row <= bottom; ++row) {
        std::string line, inks, upper, lower;
        for (int column = left; column <= right; ++column) {
            const seen_cell& c = seen[size_t(row)][size_t(column)];
            line += utf8(c.glyph);
            inks += c.glyph == U' ' ? ' ' : digit(c.ink);
            const bool upper_half = c.glyph == U'\u2580', lower_half = c.glyph == U'\u2584';
            const int paper = c.paper < 0 ? 0 : c.paper;  // cleared cells read as the default
            auto half = [&](bool inked) {
                if (c.glyph > U' ' && c.glyph < 0x7f) return char(c.glyph);
                int colour = inked ? c.ink : paper;
                return !upper_half && !lower_half && c.glyph != U' ' ? '?' : colour == 0 ? ' ' : digit(colour);
            };
            upper += half(upper_half);
            lower += half(lower_half);
        }
        for (std::string* text : {&line, &inks, &upper, &lower}) cut_spaces(*text);
        glyphs += line + "\n";
        colours += inks + "\n";
        halves += upper + "\n" + lower + "\n";
    }
    std::string where = bottom < 0
                            ? "nothing shown in "
                            : "from column " + std::to_string(left) + ", row " + std::to_string(top) + ", to column " +
                                  std::to_string(right) + ", row " + std::to_string(bottom) + ", of ";
    where += std::to_string(columns) + "x" + std::to_string(rows) + "\n";
    return where + (shape.dots_wide == 2 ? glyphs + colours : halves);
}

// The first line that differs, numbered from 1, or "".
std::string first_difference(const std::string& got, const std::string& want) {
    std::istringstream a(got), b(want);
    for (int line = 1;; ++line) {
        std::string x, y;
        const bool more = bool(std::getline(a, x)) | bool(std::getline(b, y));  // both read, always
        if (!more) return "";
        if (x != y) return "line " + std::to_string(line) + ":\n got  \"" + x + "\"\n want \"" + y + "\"";
    }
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
        wait_until([&] { return text().find('$') != std::string::npos; });
    }
    ~pane() {  // the server gone before the next test starts
        std::string server = tmux({"display-message", "-p", "#{pid}"});
        tmux({"kill-server"});
        if (!server.empty()) wait_for_end(std::stoi(server), std::chrono::seconds(5));
        std::filesystem::remove_all(folder);
    }

    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-u", "-S", socket, "-f", "/dev/null"});
        return run_program("/usr/bin/env", args, "", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}).out;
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
    seen_screen cells(int part_columns = 0, int part_rows = 0) {
        return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "cutcube"}),
                             part_columns ? part_columns : columns, part_rows ? part_rows : rows);
    }
    std::string flags() {  // the terminal state that stty does not show
        return tmux({"display-message", "-p", "-t", "cutcube",
                     "#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"});
    }
    std::string file(const std::string& name) { return folder + "/" + name; }

    // The shell line that tells ended() the run has ended.
    std::string signal_ended() { return "tmux -S '" + socket + "' wait-for -S ended"; }

    // Runs cutcube from the shell, between two `stty -g`, with these extra
    // environment settings, and waits for its first picture.
    // `ignored` names the signals cutcube starts with ignored, as a shell's trap '' gives them.
    void start_viewer(const std::string& settings = "", const std::string& ignored = "",
                      const std::string& arguments = "") {
        std::ofstream script(file("run.sh"));
        script << "ulimit -c 0\n"
               << "trap : INT QUIT\n"  // the script goes on to report, whatever ends cutcube
               << (ignored.empty() ? "" : "trap '' " + ignored + "\n") << "stty -g > '" << file("before") << "'\n"
               << "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' '" << folder << "' env -u DISPLAY -u WAYLAND_DISPLAY "
               << settings << " '" << VIEWER << "' " << arguments << "\n"
               << "echo $? > '" << file("status.part") << "'\n"
               << "stty -g > '" << file("after") << "'\n"
               << "mv '" << file("status.part") << "' '" << file("status") << "'\n"
               << signal_ended() << "\n";
        script.close();
        type("sh " + file("run.sh"));
        ASSERT_TRUE(wait_until([&] { return shows_a_picture(cells()); })) << text();
    }
    pid_t viewer_pid() { return pid_t(std::stoi(read_file(file("pid")))); }

    // Waits for the run to end, which its shell line signals: its exit
    // status, or -1 when it is still running after `limit`.
    int ended(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::vector<std::string> args = {"tmux", "-S", socket, "-f", "/dev/null", "wait-for", "ended"};
        if (finish(start("/usr/bin/env", args, {}, false).pid, limit) != 0) return -1;
        return std::stoi(read_file(file("status")));
    }

    // Waits for the pane, or its top-left part of this size, to show the
    // golden picture `name` in cells of this shape; with CUTCUBE_REGENERATE=1,
    // for it to settle, and keeps what it shows as that picture.
    bool shows(const std::string& name, cell_shape shape = braille_cells, int part_columns = 0, int part_rows = 0) {
        const std::filesystem::path golden = std::filesystem::path(GOLDEN) / (name + ".txt");
        std::string got;
        if (regenerating()) {
            std::string before;
            bool settled = wait_until([&] {
                before = got;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                seen_screen seen = cells(part_columns, part_rows);
                got = golden_text(seen, shape);
                return got == before && shows_a_picture(seen);
            });
            if (settled) write_golden(golden, got);
            return settled;
        }
        const std::string want = read_file(golden);
        if (want.empty()) {
            ADD_FAILURE() << "no golden picture " << golden;
            return false;
        }
        bool same = wait_until([&] { return (got = golden_text(cells(part_columns, part_rows), shape)) == want; });
        if (!same)
            ADD_FAILURE() << golden << ", " << first_difference(got, want) << "\nwhat it shows is in "
                          << write_actual(ACTUAL, golden, got) << "\n"
                          << text();
        return same;
    }
};

// The terminal after cutcube as it was before: settings, screen, cursor, keypad.
void expect_given_back(pane& shell) {
    EXPECT_EQ(read_file(shell.file("before")), read_file(shell.file("after")));
    EXPECT_NE(read_file(shell.file("before")), "");
    EXPECT_EQ(shell.flags(), "0 1 0 0\n");
    EXPECT_FALSE(shows_a_picture(shell.cells())) << shell.text();
}

TEST(terminal, showsTheReducedFirstFrameInRedBraille) {
    pane shell;
    shell.start_viewer();
    EXPECT_TRUE(shell.shows("terminal-firstframe"));
    std::string screen = shell.tmux({"capture-pane", "-p", "-e", "-t", "cutcube"});
    EXPECT_NE(screen.find("\x1b[31m\xe2"), std::string::npos);  // red, then braille
    EXPECT_EQ(shell.flags(), "1 0 1 1\n");                      // on the alternate screen
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expect_given_back(shell);
}

TEST(terminal, keysActOnThePicture) {
    pane shell;
    shell.start_viewer();
    shell.keys({"Left", "Left", "C-l", "Up", "F1", "F3"});  // Ctrl+L redraws, and is no key
    EXPECT_TRUE(shell.shows("terminal-left-left-up-f1-f3"));
    shell.keys({"F1", "a", "Right"});  // brown, then dark grey; a letter changes nothing
    EXPECT_TRUE(shell.shows("terminal-left-left-up-f1-f3-f1-a-right"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
}

TEST(terminal, aResizeRedrawsForTheNewSize) {
    pane shell;
    shell.start_viewer();
    shell.keys({"Down"});
    shell.tmux({"resize-window", "-t", "cutcube", "-x", "100", "-y", "30"});
    EXPECT_TRUE(shell.shows("terminal-down-100x30", braille_cells, 100, 30));
    shell.tmux({"resize-window", "-t", "cutcube", "-x", "170", "-y", "45"});
    EXPECT_TRUE(shell.shows("terminal-down-170x45", braille_cells, 170, 45));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
}

// Sets the size the kernel reports for the pane's terminal, whatever tmux
// thinks it is; the foreground job is told with SIGWINCH.
void set_kernel_size(pane& shell, int columns, int rows) {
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
        int drawn_columns, drawn_rows;
    } cases[] = {
        {true, 32768, 24, 2048, 24}, {true, 65535, 65535, 2048, 1024},  {false, 24, 32768, 24, 1024},
        {false, 32768, 1, 2048, 1},  {false, 65535, 65535, 2048, 1024}, {false, 300, 100, 300, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + (c.started ? " at start" : ""));
        pane shell(2048, 1024);
        if (c.started) set_kernel_size(shell, c.columns, c.rows);
        shell.start_viewer();
        if (!c.started) set_kernel_size(shell, c.columns, c.rows);
        shell.keys({"Left"});
        // The picture for a size is the same whether the size came before
        // the start or during the run: one golden picture a size.
        const std::string golden = "terminal-left-kernel-" + std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_TRUE(shell.shows(golden, braille_cells, c.drawn_columns, c.drawn_rows));
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
        expect_given_back(shell);
    }
}

// The bottom row beside the picture tells the keys, dim, as much of them as
// fits; on a terminal too small for even "Esc ends" it says nothing.
TEST(terminal, aDimLineOfKeysBesideThePictureWhereItFits) {
    const std::string all = "arrows turn  F2 F3 zoom  F4 F5 view  F1 colour  Esc ends";
    struct {
        int columns, rows;
        std::string line;
        const char *first, *turned;  // the golden pictures: the first frame, then after Left and F2
    } cases[] = {
        {160, 50, "Esc ends", "terminal-firstframe", "terminal-left-f2"},
        {80, 24, "Esc ends", "terminal-firstframe-80x24", "terminal-left-f2-80x24"},
        {80, 40, all, "terminal-firstframe-80x40", "terminal-left-f2-80x40"},
        {60, 20, "", "terminal-firstframe-60x20", "terminal-left-f2-60x20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        pane shell(c.columns, c.rows);
        shell.start_viewer();
        EXPECT_TRUE(shell.shows(c.first, braille_cells, c.columns, c.rows));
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
            picture where = place_picture(640, 480, c.columns, c.rows, braille_cells);
            EXPECT_TRUE(where.top + where.rows < c.rows || int(column) >= where.left + where.columns)
                << "over the picture, at column " << column;
            std::string screen = shell.tmux({"capture-pane", "-p", "-e", "-t", "cutcube"});
            EXPECT_NE(screen.find("\x1b[2m" + c.line), std::string::npos) << "not dim";
        }
        shell.keys({"Left", "F2"});  // drawn once, it stays
        EXPECT_TRUE(shell.shows(c.turned, braille_cells, c.columns, c.rows));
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
        cell_shape shape;
        const char* golden;
    } cases[] = {
        // no braille in its fonts, 8 colours, no alternate screen
        {"TERM=linux", half_block_cells, "terminal-firstframe-linux"},
        {"LANG=C", solid_cells, "terminal-firstframe-ascii"},  // no block characters in ASCII
        {"LANG=C TERM=linux", solid_cells, "terminal-firstframe-ascii-linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        pane shell;
        shell.start_viewer(c.settings);
        EXPECT_TRUE(shell.shows(c.golden, c.shape));
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
        expect_given_back(shell);
    }
}

TEST(terminal, everyWayOutGivesTheTerminalBack) {
    // The count of F2 presses that ends in the fault, as the headless driver shows.
    EXPECT_EQ(run_program(HEADLESS, {}, extended(60, faulting_presses - 1)).status, 0);
    EXPECT_EQ(run_program(HEADLESS, {}, extended(60, faulting_presses)).status, 1);
    std::vector<std::string> hold_f2(size_t(faulting_presses), "F2"), turning(400, "Right");
    struct {
        const char* what;
        std::function<void(pane&)> act;
        int status;
        const char* message;
    } cases[] = {
        {"Esc", [](pane& p) { p.keys({"Escape"}); }, 0, nullptr},
        {"Alt+], the extended key 27", [](pane& p) { p.keys({"M-]"}); }, 0, nullptr},
        {"a floating-point fault", [&](pane& p) { p.keys(hold_f2); }, 1, "Floating point error: Domain."},
        {"Ctrl+C", [](pane& p) { p.keys({"C-c"}); }, 128 + SIGINT, nullptr},
        {"SIGTERM", [](pane& p) { kill(p.viewer_pid(), SIGTERM); }, 128 + SIGTERM, nullptr},
        {"SIGHUP", [](pane& p) { kill(p.viewer_pid(), SIGHUP); }, 128 + SIGHUP, nullptr},
        {"SIGTERM while drawing",
         [&](pane& p) {
             p.keys(turning);
             kill(p.viewer_pid(), SIGTERM);
         },
         128 + SIGTERM, nullptr},
        {"a crash", [](pane& p) { kill(p.viewer_pid(), SIGSEGV); }, 128 + SIGSEGV, nullptr},
        {"Ctrl+\\", [](pane& p) { p.keys({"C-\\"}); }, 128 + SIGQUIT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane shell;
        shell.start_viewer();
        c.act(shell);
        EXPECT_EQ(shell.ended(), c.status);
        expect_given_back(shell);
        if (c.message) {
            EXPECT_NE(shell.text().find(c.message), std::string::npos) << shell.text();
        }
    }
}

// Each as another process sends it.
TEST(terminal, everyEndingSignalGivesTheTerminalBack) {
    std::vector<std::string> turning(400, "Right");
    const std::vector<int> while_drawing = {SIGUSR1, SIGPIPE, SIGXCPU, SIGSEGV, SIGRTMIN};
    for (int sig : ending_signals()) {
        for (bool drawing : {false, true}) {
            if (drawing && std::find(while_drawing.begin(), while_drawing.end(), sig) == while_drawing.end()) continue;
            SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig) + (drawing ? ", while drawing" : ""));
            pane shell;
            shell.start_viewer();
            if (drawing) shell.keys(turning);
            kill(shell.viewer_pid(), sig);
            EXPECT_EQ(shell.ended(), 128 + sig);
            expect_given_back(shell);
        }
    }
}

// A pty whose reader has stopped reading, the viewer on its other side.
struct stalled_pty {
    int master = -1, slave = -1;  // the slave as the viewer got it, kept to see its flags afterwards
    pid_t pid = -1;
    stalled_pty(const std::vector<std::string>& environment, int slave_flags) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | slave_flags);
        winsize size{200, 600, 0, 0};  // a large picture: many times what the pty holds
        ioctl(master, TIOCSWINSZ, &size);
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
            become_program(VIEWER, {}, environment);
        }
    }
    // Waits, 10 s at most, until the viewer sleeps in a write: blocked on
    // the terminal, not spinning, not waiting for a key.
    bool blocked_writing() const {
        return wait_until([&] {
            return read_file("/proc/" + std::to_string(pid) + "/syscall").rfind(std::to_string(SYS_write) + " ", 0) ==
                   0;
        });
    }
    // All the viewer wrote that the reader had not taken.
    std::string queued() const {
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[65536];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
        return text;
    }
    ~stalled_pty() {
        if (pid > 0) finish(pid, std::chrono::seconds(0));  // killed, and reaped
        for (int fd : {master, slave})
            if (fd >= 0) close(fd);
    }
};

// An ending signal while the viewer is blocked on a terminal whose reader
// has stopped: it ends at once, with the terminal's modes back, its flags as
// found (O_NONBLOCK, left by another program, included) and the whole
// restore written, however long the terminal's strings.
TEST(terminal, anEndingSignalEndsTheViewerBlockedOnAStalledTerminal) {
    char name[] = "/tmp/cutcube-terminfo-XXXXXX";
    const std::filesystem::path terminfo = mkdtemp(name);
    std::string sgr0 = "\\E(B";
    for (int i = 0; i < 300; ++i) sgr0 += "\\E[0m";
    std::ofstream(terminfo / "longsgr.src")
        << "longsgr|xterm-256color with a long sgr0,\n\tsgr0=" << sgr0 << ", use=xterm-256color,\n";
    ASSERT_EQ(
        run_program("/usr/bin/tic", {"-x", "-o", terminfo.string(), (terminfo / "longsgr.src").string()}, "").status,
        0);
    std::string longsgr0 = "\033(B";
    for (int i = 0; i < 300; ++i) longsgr0 += "\033[0m";
    const struct {
        const char* term;
        int slave_flags;
        std::string restore;  // the end of what the viewer leaves queued
    } cases[] = {
        {"longsgr", 0, longsgr0 + "\033[39;49m\033[?12l\033[?25h\033[?1l\033>\033[?1049l"},
        {"xterm-256color", O_NONBLOCK, "\033(B\033[m\033[39;49m\033[?12l\033[?25h\033[?1l\033>\033[?1049l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.slave_flags ? ", non-blocking" : ""));
        stalled_pty terminal({"TERM=" + std::string(c.term), "TERMINFO=" + terminfo.string(),
                              "DISPLAY=", "WAYLAND_DISPLAY=", "LANG=C.UTF-8"},
                             c.slave_flags);
        std::string turns;
        for (int i = 0; i < 200; ++i) turns += "\033[D";  // Left: a new picture for each, until the pty is full
        ASSERT_EQ(write(terminal.master, turns.data(), turns.size()), ssize_t(turns.size()));
        ASSERT_TRUE(terminal.blocked_writing());
        kill(terminal.pid, SIGTERM);
        EXPECT_EQ(finish(std::exchange(terminal.pid, -1), std::chrono::seconds(10)), 128 + SIGTERM);
        std::string left = terminal.queued();
        EXPECT_NE(left.find(c.restore), std::string::npos) << ::testing::PrintToString(left.substr(left.size() - 120));
        termios modes{};
        ASSERT_EQ(tcgetattr(terminal.master, &modes), 0);
        EXPECT_TRUE(modes.c_lflag & ICANON);
        EXPECT_TRUE(modes.c_lflag & ECHO);
        EXPECT_EQ(fcntl(terminal.slave, F_GETFL) & O_NONBLOCK, c.slave_flags);
    }
    std::filesystem::remove_all(terminfo);
}

TEST(terminal, signalsIgnoredAtStartStayIgnored) {
    pane shell;
    shell.start_viewer("", "HUP INT QUIT USR1 USR2 PIPE ALRM TERM XCPU VTALRM");
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM})
        kill(shell.viewer_pid(), sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(shell.viewer_pid()));
    shell.keys({"Left"});
    EXPECT_TRUE(shell.shows("terminal-left"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expect_given_back(shell);
}

// The keys taken go to --record as the driver reads them, and the driver
// draws the session again from them; Ctrl+S, a key that changes nothing,
// saves the screen as the keys before it left it, into the folder
// user-dirs.dirs names, and the key line says where until the next key.
TEST(terminal, recordLogsTheKeysAndCtrlSSavesThePicture) {
    pane shell(80, 40);
    const std::filesystem::path home = shell.file("home"), pictures = home / "Bilder";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    shell.start_viewer("HOME='" + home.string() + "' XDG_CONFIG_HOME=", "", "--record '" + shell.file("keys") + "'");
    shell.keys({"Left", "F2", "C-s"});
    std::filesystem::path saved;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& entry : std::filesystem::directory_iterator(pictures)) saved = entry.path();
        return !saved.empty() && saved.extension() == ".png";
    })) << shell.text();
    EXPECT_EQ(saved.filename().string().rfind("cutcube-20", 0), 0u) << saved;
    EXPECT_EQ(saved.filename().string().size(), std::string("cutcube-2026-01-02-030405.png").size()) << saved;
    EXPECT_TRUE(wait_until([&] { return read_file(saved) == headless_frame(HEADLESS, std::string("\0K\0<", 4)); }));
    EXPECT_TRUE(wait_until([&] {
        return shell.text().find("saved ~/Bilder/" + saved.filename().string()) != std::string::npos;
    })) << shell.text();
    shell.keys({"a"});  // the key line is back at the next key
    EXPECT_TRUE(wait_until([&] { return shell.text().find("F1 colour  Esc ends") != std::string::npos; }))
        << shell.text();
    shell.keys({"F1", "Escape"});
    EXPECT_EQ(shell.ended(), 0);
    const std::string keys = read_file(shell.file("keys"));
    EXPECT_EQ(keys, std::string("\0K\0<\x13"
                                "a\0;\x1b",
                                9));
    const std::string frames = shell.file("frames");
    finished replay = run_program(HEADLESS, {"--frames", frames}, keys);
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(read_file(frames + "/frame-00003.png"), read_file(saved));  // after Left and F2, as saved
    EXPECT_EQ(read_file(frames + "/frame-00004.png"), headless_frame(HEADLESS, std::string("\0K\0<\0;", 6)));
    EXPECT_FALSE(std::filesystem::exists(frames + "/frame-00005.png"));
}

// A session that ends in the fault is logged to it, and replays to it.
TEST(terminal, aRecordEndsWithTheFaultAndReplaysToIt) {
    pane shell;
    shell.start_viewer("", "", "--record '" + shell.file("keys") + "'");
    shell.keys(std::vector<std::string>(size_t(faulting_presses), "F2"));
    EXPECT_EQ(shell.ended(), 1);
    const std::string keys = read_file(shell.file("keys"));
    EXPECT_EQ(keys, extended(60, faulting_presses));
    finished replay = run_program(HEADLESS, {"--frame", "-"}, keys);
    EXPECT_EQ(replay.status, 1);
    EXPECT_EQ(replay.err, "Floating point error: Domain.\n");
}

// Where the whole message does not fit, its short form does: in the eight
// columns beside the picture on 80x24, and for a folder that takes no file
// (/proc, whoever the user).
TEST(terminal, aPictureMessageTooLongForTheKeyLineIsShort) {
    for (const std::string want : {"saved", "failed"}) {
        SCOPED_TRACE(want);
        pane shell(80, 24);
        const std::filesystem::path home = shell.file("home");
        std::filesystem::create_directories(home / "Pictures");
        std::filesystem::create_directories(home / ".config");
        if (want == "failed") std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/proc\"\n";
        shell.start_viewer("HOME='" + home.string() + "' XDG_CONFIG_HOME=");
        shell.keys({"C-s"});
        EXPECT_TRUE(wait_until([&] {
            std::string text = shell.text();
            text.erase(text.find_last_not_of('\n') + 1);
            const std::string bottom = text.substr(text.rfind('\n') + 1);
            return bottom.size() >= want.size() &&
                   bottom.compare(bottom.find_last_not_of(' ') + 1 - want.size(), want.size(), want) == 0;
        })) << shell.text();
        shell.keys({"Escape"});
        EXPECT_EQ(shell.ended(), 0);
    }
}

// Key codes are bytes, not text: they never go into the terminal.
TEST(terminal, aRecordOnTheTerminalIsRefused) {
    pane shell;
    shell.type(std::string("'") + VIEWER + "' --record -; echo status $?");
    EXPECT_TRUE(wait_until([&] { return shell.text().find("status 2") != std::string::npos; })) << shell.text();
    EXPECT_NE(shell.text().find("cutcube: --record - would write the keys into the terminal; name a file\n"),
              std::string::npos)
        << shell.text();
}

TEST(terminal, ctrlZSuspendsWithTheTerminalBackAndFgRedrawsAll) {
    // Started by the shell itself, so that the shell's job is cutcube, and
    // `fg` reports its status when it ends.
    pane shell;
    shell.type("stty -g > " + shell.file("before") + "; env -u DISPLAY -u WAYLAND_DISPLAY " + VIEWER);
    ASSERT_TRUE(wait_until([&] { return shows_a_picture(shell.cells()); })) << shell.text();
    shell.keys({"Right"});
    ASSERT_TRUE(shell.shows("terminal-right"));
    shell.keys({"C-z"});
    ASSERT_TRUE(wait_until([&] { return shell.text().find("Stopped") != std::string::npos; })) << shell.text();
    EXPECT_EQ(shell.flags(), "0 1 0 0\n");
    EXPECT_FALSE(shows_a_picture(shell.cells()));
    shell.type("fg; echo $? > " + shell.file("status.part") + "; stty -g > " + shell.file("after") + "; mv " +
               shell.file("status.part") + " " + shell.file("status") + "; " + shell.signal_ended());
    EXPECT_TRUE(shell.shows("terminal-right"));
    EXPECT_EQ(shell.flags(), "1 0 1 1\n");
    shell.keys({"Left"});
    EXPECT_TRUE(shell.shows("terminal-right-left"));
    shell.keys({"Escape"});
    EXPECT_EQ(shell.ended(), 0);
    expect_given_back(shell);
}

}  // namespace
