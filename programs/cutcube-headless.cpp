// SPDX-License-Identifier: MIT
// cutcube-headless: the viewer on an in-memory display, for tests, scripts
// and pictures. Keys are raw bytes on standard input, one per getch code; the
// end of input reads as Esc. See usage below for the options.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/memory/memory.h"
#include "programs/png.h"
#include "viewer/viewer.h"

namespace {

constexpr const char* usage =
    "usage: cutcube-headless [--size WxH] [--trace FILE] [--frame FILE] [--frames DIR] [--no-display]";

struct headlessstate {
    std::FILE* trace = nullptr;
    std::FILE* frame = nullptr;
    const char* framename = nullptr;
    const char* tracename = nullptr;
    bool outputfailed = false;        // the trace or the picture could not be written
    const char* framesdir = nullptr;  // where the frames a user would see go, or none
    bool madeframesdir = false;
    int frameswritten = 0;
    std::vector<pixel> lastframe;  // the screen as the last of those frames showed it
    char buffer[1 << 16];          // trace lines waiting to be written
    size_t used = 0;
};
headlessstate state;

[[noreturn]] void badusage(const std::string& why) {
    std::fprintf(stderr, "cutcube-headless: %s; %s\n", why.c_str(), usage);
    std::exit(2);
}

// Hands the formatted lines to stdio; finish() flushes once at the end.
void flushtrace() {
    if (state.used) std::fwrite(state.buffer, 1, state.used, state.trace);
    state.used = 0;
}

char* putnumber(char* at, int value) { return std::to_chars(at, at + 12, value).ptr; }

void traceline(int16_t x, int16_t y, int color) {
    if (state.used > sizeof state.buffer - 40) flushtrace();
    char* at = state.buffer + state.used;
    at = putnumber(at, x);
    *at++ = ' ';
    at = putnumber(at, y);
    *at++ = ' ';
    at = putnumber(at, color);
    *at++ = '\n';
    state.used = size_t(at - state.buffer);
}

void outputfailed(const char* name) {
    std::fprintf(stderr, "cutcube-headless: cannot write %s\n", std::strcmp(name, "-") ? name : "standard output");
    state.outputfailed = true;
}

// Writes the screen to `file` as a PNG and closes it, unless it is standard
// output; false when either failed.
bool writescreen(std::FILE* file) {
    bool written = writepng(file, screen.pixels, screen.width, screen.height);
    if (file != stdout && std::fclose(file) != 0) written = false;
    return written;
}

// Trace and frame are finished here, whatever ended the run. A lost output
// is reported, and turns a normal end's status into 2.
void finish() {
    if (state.trace) {
        flushtrace();
        if (std::fflush(state.trace) != 0 || std::ferror(state.trace)) outputfailed(state.tracename);
    }
    if (state.frame) {
        if (!writescreen(state.frame)) outputfailed(state.framename);
        state.frame = nullptr;
    }
}

// Runs at every present. The screen may have been drawn into and still look
// the same (an erase and redraw in place), and that is no new frame.
void writeframe() {
    const pixel* pixels = screen.pixels;
    size_t count = size_t(screen.width) * size_t(screen.height);
    if (state.frameswritten && std::equal(pixels, pixels + count, state.lastframe.begin())) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", state.frameswritten + 1);
    std::string path = std::string(state.framesdir) + name;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || !writescreen(file)) {
        const char* why = errno ? std::strerror(errno) : "write error";
        std::fprintf(stderr, "cutcube-headless: cannot write %s: %s\n", path.c_str(), why);
        givebackdisplay();  // still finishes the trace and the --frame picture
        std::exit(2);
    }
    state.lastframe.assign(pixels, pixels + count);
    ++state.frameswritten;
}

// Makes the frames folder when it is missing; one level only, like mkdir.
void preparedir(const char* name) {
    if (mkdir(name, 0777) == 0) {
        state.madeframesdir = true;
    } else if (errno != EEXIST) {
        badusage(std::string("cannot make ") + name + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (stat(name, &status) != 0 || !S_ISDIR(status.st_mode)) badusage(std::string(name) + " is not a directory");
    if (access(name, W_OK | X_OK) != 0)
        badusage(std::string("cannot write into ") + name + ": " + std::strerror(errno));
    state.framesdir = name;
}

std::FILE* openoutput(const char* name) {
    if (std::strcmp(name, "-") == 0) return stdout;
    std::FILE* file = std::fopen(name, "wb");
    if (!file) badusage(std::string("cannot write ") + name + ": " + std::strerror(errno));
    return file;
}

int dimension(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 1 || value > 8192) return 0;
    return value;
}

void parsesize(std::string_view text) {
    size_t cross = text.find('x');
    int width = cross == text.npos ? 0 : dimension(text.substr(0, cross));
    int height = cross == text.npos ? 0 : dimension(text.substr(cross + 1));
    if (!width || !height) badusage("bad size '" + std::string(text) + "' (WxH, each 1 to 8192)");
    memorydisplay.width = width;
    memorydisplay.height = height;
}

void parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        bool needsvalue = option == "--size" || option == "--trace" || option == "--frame" || option == "--frames";
        if (needsvalue && i + 1 >= argc) badusage(std::string(option) + " needs a value");
        if (option == "--size") {
            parsesize(argv[++i]);
        } else if (option == "--trace") {
            state.tracename = argv[++i];
            state.trace = openoutput(state.tracename);
        } else if (option == "--frame") {
            state.framename = argv[++i];
            state.frame = openoutput(state.framename);
        } else if (option == "--frames") {
            preparedir(argv[++i]);
        } else if (option == "--no-display") {
            memorydisplay.fails = true;
        } else if (option == "--help" || option == "-h") {
            std::printf("%s\n", usage);
            std::exit(0);
        } else {
            badusage("unknown option '" + std::string(option) + "'");
        }
    }
}

}  // namespace

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&memorybackend};
    return list;
}

int main(int argc, char** argv) {
    parse(argc, argv);
    memorydisplay.keyfd = STDIN_FILENO;
    memorydisplay.closed = finish;
    if (state.trace) settrace(traceline);
    if (state.framesdir) memorydisplay.presented = writeframe;
    if (memorydisplay.fails) {
        // No screen will exist: leave no empty picture or folder behind.
        if (state.frame && state.frame != stdout) {
            std::fclose(state.frame);
            std::remove(state.framename);
        }
        state.frame = nullptr;
        if (state.madeframesdir) rmdir(state.framesdir);
    }
    viewer();
    return state.outputfailed ? 2 : 0;
}
