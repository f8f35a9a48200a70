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
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headless/outputs.h"
#include "headless/png.h"
#include "platform/for_programs.h"
#include "platform/memory/memory.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&memorybackend};

constexpr const char* usage =
    "usage: cutcube-headless [--size WxH] [--trace FILE] [--frame FILE] [--frames DIR] [--no-display]";

struct headlessstate {
    output trace, frame;              // of --trace and --frame; no name when not asked for
    output framefile;                 // the frame of --frames being written
    bool outputfailed = false;        // the trace or the picture could not be written
    const char* framesdir = nullptr;  // where the frames a user would see go, or none
    bool madeframesdir = false;
    int frameswritten = 0;
    std::vector<pixel> lastframe;  // the screen as the last of those frames showed it
    char buffer[1 << 16];          // trace lines waiting to be written
    size_t used = 0;
};
headlessstate state;

// Gives every output up at once: the temporary files removed, the frames
// folder too when it was made for this run and is still empty. Safe in a
// signal handler.
void discardoutputs() {
    for (const output* out : {&state.trace, &state.frame, &state.framefile}) discardoutput(*out);
    if (state.madeframesdir) rmdir(state.framesdir);
}

[[noreturn]] void badusage(const std::string& why) {
    discardoutputs();
    std::fprintf(stderr, "cutcube-headless: %s; %s\n", why.c_str(), usage);
    std::exit(2);
}

// Nothing is left half made; the display is no real one, so nothing else
// needs giving back.
[[noreturn]] void outofmemory() {
    discardoutputs();
    constexpr char line[] = "cutcube-headless: out of memory\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

// Hands the formatted lines to stdio; finish() flushes once at the end.
void flushtrace() {
    if (state.used) std::fwrite(state.buffer, 1, state.used, state.trace.file);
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

void outputfailed(const output& out) {
    if (!brokenpipe(out))
        std::fprintf(stderr, "cutcube-headless: cannot write %s\n",
                     out.name == "-" ? "standard output" : out.name.c_str());
    state.outputfailed = true;
}

// Writes the screen as a PNG and closes the output; false when it failed.
bool writescreen(output& out) {
    return closeoutput(out, writepng(out.file, screen.pixels, screen.width, screen.height));
}

// Trace and frame are finished here, whatever ended the run. A lost output
// is reported, and turns a normal end's status into 2.
void finish() {
    if (state.trace.file) {
        flushtrace();
        if (!closeoutput(state.trace, true)) outputfailed(state.trace);
    }
    if (state.frame.file && !writescreen(state.frame)) outputfailed(state.frame);
}

// The name of the frames folder's Nth picture, from 1.
std::string framename(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", number);
    return name;
}

// Whether `name` is one that framename gives.
bool isframename(const std::string& name) {
    int number = 0;
    if (name.rfind("frame-", 0) != 0) return false;
    auto [end, error] = std::from_chars(name.data() + 6, name.data() + name.size(), number);
    return error == std::errc{} && number >= 1 && framename(number) == name;
}

// Runs at every present. The screen may have been drawn into and still look
// the same (an erase and redraw in place), and that is no new frame.
void writeframe() {
    const pixel* pixels = screen.pixels;
    size_t count = size_t(screen.width) * size_t(screen.height);
    if (state.frameswritten && std::equal(pixels, pixels + count, state.lastframe.begin())) return;
    state.framefile = output{};
    state.framefile.name = std::string(state.framesdir) + "/" + framename(state.frameswritten + 1);
    errno = 0;
    if (!openoutput(state.framefile) || !writescreen(state.framefile)) {
        const char* why = errno ? std::strerror(errno) : "write error";
        std::fprintf(stderr, "cutcube-headless: cannot write %s: %s\n", state.framefile.name.c_str(), why);
        finish();  // still writes the trace and the --frame picture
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
}

// Only once the whole command line is known to be good, so that a bad option
// never touches a file.
void openoutputs() {
    const std::string& trace = state.trace.name;
    if (!trace.empty() && !state.frame.name.empty() && sameoutput(trace, state.frame.name))
        badusage("--trace " + trace + " and --frame " + state.frame.name + " are the same file");
    for (const auto& [flag, out] : {std::pair{"--trace", &state.trace}, std::pair{"--frame", &state.frame}})
        if (state.framesdir && !out->name.empty() && isframename(nameinfolder(out->name, state.framesdir)))
            badusage(std::string(flag) + " " + out->name + " is where --frames " + state.framesdir + " puts a frame");
    if (memorydisplay.fails) return;  // no screen will exist: nothing to write, nothing to make
    for (output* out : {&state.trace, &state.frame})
        if (!out->name.empty() && !openoutput(*out))
            badusage("cannot write " + out->name + ": " + std::strerror(errno));
    if (state.framesdir) preparedir(state.framesdir);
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
            state.trace.name = argv[++i];
        } else if (option == "--frame") {
            state.frame.name = argv[++i];
        } else if (option == "--frames") {
            state.framesdir = argv[++i];
        } else if (option == "--no-display") {
            memorydisplay.fails = true;
        } else if (option == "--help" || option == "-h") {
            printandexit("cutcube-headless", std::string(usage) + "\n", 2);
        } else {
            badusage("unknown option '" + std::string(option) + "'");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    openstandarddescriptors();
    std::set_new_handler(outofmemory);
    parse(argc, argv);
    openoutputs();
    memorydisplay.keyfd = STDIN_FILENO;
    memorydisplay.closed = finish;
    if (state.trace.file) settrace(traceline);
    if (state.framesdir) memorydisplay.presented = writeframe;
    set_displays(displays);
    viewer();
    return state.outputfailed ? 2 : 0;
}
