// SPDX-License-Identifier: MIT
// cutcube-headless: the viewer on an in-memory display, for tests, scripts
// and pictures. Keys are raw bytes on standard input, one per getch code; the
// end of input reads as Esc. See usage below for the options.
#include <dirent.h>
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
#include "platform/for_programs.h"
#include "platform/memory/memory.h"
#include "platform/picture/gif.h"
#include "platform/picture/png.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&memory_backend};

constexpr const char* usage =
    "usage: cutcube-headless [--size WxH] [--trace FILE] [--frame FILE] [--frames DIR] [--gif FILE [--delay MS] "
    "[--crop]] [--no-display]";

constexpr const char* help =
    "\n"
    "Runs cutcube on a display in memory: reads its keys as bytes on standard input\n"
    "and writes what it draws.\n"
    "  --size WxH     the display's size, each from 1 to 8192; 640x480 when not given\n"
    "  --trace FILE   every pixel call, in the order made, a line \"x y colour\" each\n"
    "  --frame FILE   the screen at the end of the run, as a PNG\n"
    "  --frames DIR   each frame a user would see, as DIR/frame-00001.png and on\n"
    "  --gif FILE     those frames as one animated GIF that loops\n"
    "  --delay MS     how long each of its frames shows, from 20 to 60000 in steps\n"
    "                 of 10; 350 when not given; the last one 1500, or MS if longer\n"
    "  --crop         the GIF cut to the part of the screen any frame drew on, with\n"
    "                 a margin of 8 pixels where the screen has them\n"
    "  --no-display   the display does not open: status 1, and no file is touched\n"
    "  --help, -h     print this text\n"
    "A FILE of - is standard output.\n"
    "\n"
    "A byte is a key's code; an extended key is the byte 0 and its scan code:\n"
    "  F1 to F5  59 to 63 (; < = > ?)        Up 72 (H)      Left 75 (K)\n"
    "  Esc       27, or the end of input     Right 77 (M)   Down 80 (P)\n"
    "\n"
    "Exit status:\n"
    "  0      Esc or the end of input ended the run\n"
    "  1      no display (--no-display), a floating-point fault, or out of memory\n"
    "  2      a bad option, or a file or folder that cannot be written\n"
    "  128+N  signal N ended the run\n"
    "\n"
    "Examples:\n"
    "  printf '\\033' | cutcube-headless --frame first.png         # the first frame\n"
    "  printf '\\0K\\0K\\0<\\0;' | cutcube-headless --frames frames   # Left twice, F2, F1\n"
    "  printf '\\0K\\0K\\0<\\0;' | cutcube-headless --gif turn.gif --crop  # the same, animated\n"
    "\n"
    "man cutcube-headless tells the whole story.\n";

constexpr int default_delay = 35;  // hundredths of a second: about a key press's time
constexpr int last_delay = 150;    // the last frame's, before the animation starts again
constexpr int crop_margin = 8;

struct headless_state {
    output trace, frame, gif;          // of --trace, --frame and --gif; no name when not asked for
    output frame_file;                 // the frame of --frames being written
    bool output_failed = false;        // the trace or the picture could not be written
    const char* frames_dir = nullptr;  // where the frames a user would see go, or none
    bool made_frames_dir = false;
    int frames_taken = 0;           // the frames a user would see, so far
    std::vector<pixel> last_frame;  // the screen as the last of them showed it
    gif_animation animation;        // of --gif, its bytes written as each frame is made unless cropped
    int delay = default_delay;
    bool crop = false;
    char buffer[1 << 16];  // trace lines waiting to be written
    size_t used = 0;
};
headless_state state;

// Gives every output up at once: the temporary files removed, the frames
// folder too when it was made for this run and is still empty. Safe in a
// signal handler.
void discard_outputs() {
    for (const output* out : {&state.trace, &state.frame, &state.gif, &state.frame_file}) discard_output(*out);
    if (state.made_frames_dir) rmdir(state.frames_dir);
}

[[noreturn]] void bad_usage(const std::string& why) {
    discard_outputs();
    std::fprintf(stderr, "cutcube-headless: %s; %s\n", why.c_str(), usage);
    std::exit(2);
}

// A file or folder the command line names that cannot be used: no usage, for
// the options were good.
[[noreturn]] void file_error(const std::string& why) {
    discard_outputs();
    std::fprintf(stderr, "cutcube-headless: %s\n", why.c_str());
    std::exit(2);
}

std::string named(const output& out) { return out.name == "-" ? "standard output" : quoted(out.name); }

// Nothing is left half made; the display is no real one, so nothing else
// needs giving back.
[[noreturn]] void out_of_memory() {
    discard_outputs();
    constexpr char line[] = "cutcube-headless: out of memory\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

// Hands the formatted lines to stdio; finish() flushes once at the end.
void flush_trace() {
    if (state.used) std::fwrite(state.buffer, 1, state.used, state.trace.file);
    state.used = 0;
}

char* put_number(char* at, int value) { return std::to_chars(at, at + 12, value).ptr; }

void trace_line(int16_t x, int16_t y, int color) {
    if (state.used > sizeof state.buffer - 40) flush_trace();
    char* at = state.buffer + state.used;
    at = put_number(at, x);
    *at++ = ' ';
    at = put_number(at, y);
    *at++ = ' ';
    at = put_number(at, color);
    *at++ = '\n';
    state.used = size_t(at - state.buffer);
}

void output_failed(const output& out) {
    int error = errno;
    if (error == ENOMEM) out_of_memory();  // libpng's allocations
    if (!broken_pipe(out))
        std::fprintf(stderr, "cutcube-headless: cannot write %s: %s\n", named(out).c_str(),
                     why_not_written(error, out.name).c_str());
    state.output_failed = true;
}

// Writes the screen as a PNG and closes the output; false when it failed.
bool write_screen(output& out) {
    const framebuffer& screen = current_screen();
    return close_output(out, write_png(out.file, screen.pixels, screen.width, screen.height));
}

// The animation's bytes that no later frame changes.
void write_gif() {
    gif_animation& gif = state.animation;
    std::fwrite(gif.bytes.data(), 1, gif.ready, state.gif.file);
    drop_ready(gif);
}

// Trace, frame and animation are finished here, whatever ended the run. A
// lost output is reported, and turns a normal end's status into 2.
void finish() {
    if (state.trace.file) {
        flush_trace();
        if (!close_output(state.trace, true)) output_failed(state.trace);
    }
    if (state.frame.file && !write_screen(state.frame)) output_failed(state.frame);
    if (state.gif.file) {
        const framebuffer& screen = current_screen();
        if (!state.frames_taken) start_gif(state.animation, screen.width, screen.height);
        end_gif(state.animation, std::max(state.delay, last_delay), state.crop, crop_margin);
        write_gif();
        if (!close_output(state.gif, true)) output_failed(state.gif);
    }
}

// The name of the frames folder's Nth picture, from 1.
std::string frame_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", number);
    return name;
}

// Whether `name` is one that frame_name gives.
bool is_frame_name(const std::string& name) {
    int number = 0;
    if (name.rfind("frame-", 0) != 0) return false;
    auto [end, error] = std::from_chars(name.data() + 6, name.data() + name.size(), number);
    return error == std::errc{} && number >= 1 && frame_name(number) == name;
}

// Copies, or compares, the part of the screen drawn into since the last
// present with the last frame: outside it the two are alike.
void keep_drawn(const framebuffer& screen, area part) {
    for (int y = part.y0; y < part.y1; ++y) {
        const size_t at = size_t(y) * size_t(screen.width) + size_t(part.x0);
        std::copy_n(screen.pixels + at, part.x1 - part.x0, state.last_frame.begin() + ptrdiff_t(at));
    }
}

bool drawn_as_before(const framebuffer& screen, area part) {
    for (int y = part.y0; y < part.y1; ++y) {
        const size_t at = size_t(y) * size_t(screen.width) + size_t(part.x0);
        if (std::memcmp(screen.pixels + at, state.last_frame.data() + at, size_t(part.x1 - part.x0)) != 0) return false;
    }
    return true;
}

void write_frame() {
    state.frame_file = output{};
    state.frame_file.name = std::string(state.frames_dir) + "/" + frame_name(state.frames_taken + 1);
    errno = 0;
    if (!open_output(state.frame_file) || !write_screen(state.frame_file)) {
        int error = errno;
        if (error == ENOMEM) out_of_memory();
        std::fprintf(stderr, "cutcube-headless: cannot write %s: %s\n", named(state.frame_file).c_str(),
                     why_not_written(error, state.frame_file.name).c_str());
        finish();  // still writes the trace, the --frame picture and the animation
        std::exit(2);
    }
}

void add_frame(const framebuffer& screen) {
    if (!state.frames_taken) start_gif(state.animation, screen.width, screen.height);
    add_gif_frame(state.animation, screen.pixels, state.delay);
    if (!state.crop) write_gif();
}

// Runs at every present. The screen may have been drawn into and still look
// the same (an erase and redraw in place), and that is no new frame.
void take_frame(const framebuffer& screen, area drawn) {
    if (state.frames_taken && drawn_as_before(screen, drawn)) return;
    // Before the first frame is made, which running out of memory would leave.
    state.last_frame.resize(size_t(screen.width) * size_t(screen.height));
    if (state.frames_dir) write_frame();
    if (state.gif.file) add_frame(screen);
    keep_drawn(screen, drawn);  // the whole screen, at the first
    ++state.frames_taken;
}

// A link that another user left in a shared frames folder under a frame's
// name is refused before the run, not when that frame comes.
void refuse_planted_frames(const char* folder) {
    DIR* entries = opendir(folder);
    for (const dirent* entry; entries && (entry = readdir(entries));) {
        const std::string frame = std::string(folder) + "/" + entry->d_name;
        if (is_frame_name(entry->d_name) && !refused_link(frame).empty())
            file_error("cannot write " + quoted(frame) + ": " + why_not_written(EACCES, frame));
    }
    if (entries) closedir(entries);
}

// Makes the frames folder when it is missing; one level only, like mkdir.
void prepare_dir(const char* name) {
    if (!refused_link(name).empty())
        file_error("cannot write into " + quoted(name) + ": " + why_not_written(EACCES, name));
    if (mkdir(name, 0777) == 0) {
        state.made_frames_dir = true;
    } else if (errno != EEXIST) {
        file_error("cannot make " + quoted(name) + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (stat(name, &status) != 0 || !S_ISDIR(status.st_mode)) file_error(quoted(name) + " is not a directory");
    if (access(name, W_OK | X_OK) != 0) file_error("cannot write into " + quoted(name) + ": " + std::strerror(errno));
    refuse_planted_frames(name);
}

// An output the command line names. Every pair of them is refused when the
// two would be one file or folder, whether or not it exists yet.
struct named_output {
    const char* flag;
    std::string name;
    bool folder;  // made and written into, not written itself
};

std::vector<named_output> named_outputs() {
    std::vector<named_output> all;
    for (const auto& [flag, out] :
         {std::pair{"--trace", &state.trace}, std::pair{"--frame", &state.frame}, std::pair{"--gif", &state.gif}})
        if (!out->name.empty()) all.push_back({flag, out->name, false});
    if (state.frames_dir) all.push_back({"--frames", state.frames_dir, true});
    return all;
}

void refuse_colliding(const named_output& a, const named_output& b) {
    auto path = [](const named_output& out) { return out.folder && out.name == "-" ? "./-" : out.name; };
    if (same_output(path(a), path(b)))
        bad_usage(std::string(a.flag) + " " + quoted(a.name) + " and " + b.flag + " " + quoted(b.name) +
                  " are the same file");
    for (const auto& [file, folder] : {std::pair{&a, &b}, std::pair{&b, &a}})
        if (!file->folder && folder->folder && is_frame_name(name_in_folder(file->name, folder->name)))
            bad_usage(std::string(file->flag) + " " + quoted(file->name) + " is where " + folder->flag + " " +
                      quoted(folder->name) + " puts a frame");
}

// Only once the whole command line is known to be good, so that a bad option
// never touches a file.
void open_outputs() {
    const std::vector<named_output> all = named_outputs();
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) refuse_colliding(all[i], all[j]);
    if (memory_display.fails) return;  // no screen will exist: nothing to write, nothing to make
    // Without it no signal is caught, and one would end the run with its
    // temporary files left and no output.
    if (!prepare_signals()) file_error(std::string("cannot catch signals: ") + std::strerror(errno));
    for (output* out : {&state.trace, &state.frame, &state.gif})
        if (!out->name.empty() && !open_output(*out))
            file_error("cannot write " + named(*out) + ": " + why_not_written(errno, out->name));
    if (state.frames_dir) prepare_dir(state.frames_dir);
}

int dimension(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 1 || value > 8192) return 0;
    return value;
}

void parse_size(std::string_view text) {
    size_t cross = text.find('x');
    int width = cross == text.npos ? 0 : dimension(text.substr(0, cross));
    int height = cross == text.npos ? 0 : dimension(text.substr(cross + 1));
    if (!width || !height) bad_usage("bad size " + quoted(text) + " (WxH, each 1 to 8192)");
    memory_display.width = width;
    memory_display.height = height;
}

// Milliseconds as the GIF keeps them, in hundredths of a second.
void parse_delay(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 20 || value > 60000 || value % 10)
        bad_usage("bad delay " + quoted(text) + " (milliseconds, 20 to 60000 in steps of 10)");
    state.delay = value / 10;
}

void parse(int argc, char** argv) {
    bool delay_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        bool needs_value = option == "--size" || option == "--trace" || option == "--frame" || option == "--frames" ||
                           option == "--gif" || option == "--delay";
        if (needs_value && i + 1 >= argc) bad_usage(std::string(option) + " needs a value");
        if (needs_value && !*argv[i + 1]) bad_usage(std::string(option) + " needs a value, not an empty name");
        if (option == "--size") {
            parse_size(argv[++i]);
        } else if (option == "--trace") {
            state.trace.name = argv[++i];
        } else if (option == "--frame") {
            state.frame.name = argv[++i];
        } else if (option == "--frames") {
            state.frames_dir = argv[++i];
        } else if (option == "--gif") {
            state.gif.name = argv[++i];
        } else if (option == "--delay") {
            parse_delay(argv[++i]);
            delay_given = true;
        } else if (option == "--crop") {
            state.crop = true;
        } else if (option == "--no-display") {
            memory_display.fails = true;
        } else if (option == "--help" || option == "-h") {
            print_and_exit("cutcube-headless", std::string(usage) + "\n" + help, 2);
        } else {
            bad_usage("unknown option " + quoted(option));
        }
    }
    if (state.gif.name.empty() && (state.crop || delay_given))
        bad_usage(std::string(state.crop ? "--crop" : "--delay") + " is for --gif");
}

[[noreturn]] void input_failed() {
    int error = errno;
    std::fprintf(stderr, "cutcube-headless: cannot read standard input: %s\n", std::strerror(error));
    finish();  // still writes the trace, the --frame picture and the animation
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    std::set_new_handler(out_of_memory);
    parse(argc, argv);
    open_outputs();
    memory_display.key_fd = STDIN_FILENO;
    memory_display.closed = finish;
    memory_display.read_failed = input_failed;
    if (state.trace.file) set_trace(trace_line);
    if (state.frames_dir || state.gif.file) memory_display.presented = take_frame;
    set_displays(displays);
    viewer();
    // Not a return: under node, main has been resumed after each wait, and
    // what it returned then would be lost.
    std::exit(state.output_failed ? 2 : 0);
}
