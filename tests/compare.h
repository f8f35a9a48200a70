// SPDX-License-Identifier: MIT
// Another build's headless driver against this build's: the same pixel calls
// in the same order, the same frames, error output and exit status, on the
// property tests' seeded key scripts and on storms up to the fault. The
// other driver is a command: the web preset's in node, or a cross build's
// under qemu-user. Include it after every other header (it includes
// support.h).
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "program.h"
#include "scripts.h"
#include "support.h"

// What a run showed, with its trace kept only as a hash and counts: traces
// of zoomed figures run to hundreds of megabytes.
struct outcome {
    int status = -1;
    std::string err;
    uint64_t hash = 14695981039346656037u;  // FNV-1a of the trace
    uint64_t calls = 0;                     // its lines
    uint64_t frames = 0;                    // the figure drawn: first, and after each erase
    bool operator==(const outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const outcome& o) {
    return out << "status " << o.status << ", error output \"" << o.err << "\", " << o.calls << " pixel calls in "
               << o.frames << " frames, trace hash " << std::hex << o.hash << std::dec;
}

// Reads a trace as it comes: hashes it, counts its lines, and counts a frame
// at every line in a colour other than 0 after one in colour 0 (or first).
struct trace_reader {
    outcome& o;
    int colour = 0, last = 0;
    void take(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            o.hash = (o.hash ^ uint8_t(c)) * 1099511628211u;
            if (c == ' ') {
                colour = 0;
            } else if (c >= '0' && c <= '9') {
                colour = colour * 10 + (c - '0');
            } else if (c == '\n') {
                if (colour != 0 && (o.calls == 0 || last == 0)) ++o.frames;
                last = colour;
                ++o.calls;
            }
        }
    }
};

// A command and its first arguments: the program, then what goes before the
// driver's own options.
using command_line = std::vector<std::string>;

inline outcome run(const command_line& command, const std::vector<std::string>& args, const std::string& keys) {
    outcome result;
    trace_reader reader{result};
    std::vector<std::string> all(command.begin() + 1, command.end());
    all.insert(all.end(), args.begin(), args.end());
    finished ran =
        run_program(command[0], all, keys, {}, [&](const char* bytes, size_t count) { reader.take(bytes, count); });
    result.status = ran.status;
    result.err = std::move(ran.err);
    return result;
}

struct script {
    std::string name;
    std::string keys;
    std::vector<std::string> args;  // --size, and where the pictures go
    bool traced = true;             // else only the frames a user would see are compared
};

// The property tests' seeded scripts from seed `first` on, on displays of
// every size they use.
inline std::vector<script> seeded_scripts(uint32_t first, uint32_t count) {
    const char* sizes[] = {"1x1", "2x3", "320x200", "640x480", "1024x768"};
    std::vector<script> scripts;
    for (uint32_t seed = first; seed < first + count; ++seed) {
        const std::vector<uint8_t> codes = random_script(seed);
        scripts.push_back(
            {"seed" + std::to_string(seed), std::string(codes.begin(), codes.end()), {"--size", sizes[seed % 5]}});
    }
    return scripts;
}

// The figure turned by these arrows, seen from alpha and beta after 131 F4
// and 148 F5, has a vertex whose k takes a different last bit from musl's
// sine and cosine than from glibc's; zoomed in 60 F2 far enough, that
// bit moves pixels.
inline std::string whereSineAndCosineShow() {
    std::string keys;
    for (int scan : {key_up, key_up, key_left, key_left, key_left, key_left, key_right, key_down, key_down, key_right,
                     key_right, key_left, key_down, key_up, key_down, key_left, key_right})
        keys += extended(scan);
    return keys + extended(key_f4, 131) + extended(key_f5, 148) + extended(key_f2, 60) + "\033";
}

// Held long enough, F2, F4 and F5 end in the fault (the scripts named F...),
// and the storms of the property tests run into it too; with the view turned
// by the arrows first, the rotations' rounding comes into every frame.
inline std::vector<script> storm_scripts(uint32_t seeded) {
    std::vector<script> scripts = {
        {"F4", extended(key_f4, 170) + "\033", {}},
        {"F5", extended(key_f5, 170) + "\033", {}},
        {"turned-F4-F5",
         extended(key_left, 7) + extended(key_up, 3) + extended(key_f4, 100) + extended(key_f5, 100) + "\033",
         {}},
        {"sine-and-cosine", whereSineAndCosineShow(), {}},
        {"F2", extended(key_f2, 176) + "\033", {"--size", "64x48"}, false},
    };
    for (uint32_t seed = 0; seed < seeded; ++seed)
        scripts.push_back({"storm" + std::to_string(seed), storm_script(seed), {"--size", "64x48"}, false});
    return scripts;
}

struct comparison {
    std::atomic<size_t> scripts{0}, frames{0}, calls{0};
    std::mutex lock;
    std::vector<std::string> differences;
};

// Where two traces first part: the line's number and both lines.
inline std::string first_difference(const std::filesystem::path& native, const std::filesystem::path& other) {
    std::ifstream a(native), b(other);
    std::string left, right;
    for (size_t line = 1;; ++line) {
        const bool more = bool(std::getline(a, left)), other_more = bool(std::getline(b, right));
        if (!more && !other_more) return "the traces are the same";
        if (!more || !other_more || left != right)
            return "the traces first differ at line " + std::to_string(line) + ": native \"" +
                   (more ? left : "(ended)") + "\", other \"" + (other_more ? right : "(ended)") + "\"";
    }
}

// Runs one script through both drivers, each with a folder of its own for
// its pictures, and notes any difference; for a traced script, where its
// traces first part.
inline void compare(const script& s, const command_line& native, const command_line& other,
                    const std::filesystem::path& scratch, comparison& c) {
    std::filesystem::path native_folder = scratch / (s.name + "-native"), other_folder = scratch / (s.name + "-other");
    auto with_outputs = [&](std::vector<std::string> args, const std::filesystem::path& folder,
                            const std::string& trace) {
        std::filesystem::create_directories(folder);
        args.insert(args.end(), {"--frame", folder / "last.png"});
        if (s.traced) {
            args.insert(args.end(), {"--trace", trace});
        } else {
            args.insert(args.end(), {"--frames", folder});
        }
        return args;
    };
    const outcome want = run(native, with_outputs(s.args, native_folder, "-"), s.keys);
    const outcome got = run(other, with_outputs(s.args, other_folder, "-"), s.keys);
    std::ostringstream difference;
    if (got != want) {
        difference << "native: " << want << "\nother:  " << got << "\n";
        if (s.traced) {
            const std::filesystem::path native_trace = scratch / (s.name + "-native.trace"),
                                        other_trace = scratch / (s.name + "-other.trace");
            run(native, with_outputs(s.args, native_folder, native_trace), s.keys);
            run(other, with_outputs(s.args, other_folder, other_trace), s.keys);
            difference << first_difference(native_trace, other_trace) << "\n";
            std::filesystem::remove(native_trace);
            std::filesystem::remove(other_trace);
        }
    }
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(native_folder)) {
        const std::filesystem::path name = entry.path().filename();
        ++pictures;
        const std::vector<uint32_t> wanted = decode_png(read_file(entry.path())).rgb;
        if (wanted.empty() || decode_png(read_file(other_folder / name)).rgb != wanted)
            difference << name << " differs\n";
    }
    if (std::distance(std::filesystem::directory_iterator(other_folder), {}) != std::ptrdiff_t(pictures))
        difference << "the other driver wrote a different number of pictures\n";
    std::filesystem::remove_all(native_folder);
    std::filesystem::remove_all(other_folder);
    ++c.scripts;
    c.frames += s.traced ? want.frames : pictures - 1;
    c.calls += want.calls;
    if (!difference.str().empty()) {
        std::lock_guard<std::mutex> held(c.lock);
        c.differences.push_back(s.name + ":\n" + difference.str());
    }
}

// Compares every script, `workers` at a time, in a scratch folder under
// `temporary`.
inline void compare_all(const std::vector<script>& scripts, const command_line& native, const command_line& other,
                        const std::filesystem::path& temporary, int workers, comparison& c) {
    const std::filesystem::path scratch = temporary / ("cutcube-compare-" + std::to_string(getpid()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> running;
    for (int i = 0; i < workers; ++i) {
        running.emplace_back([&] {
            for (size_t at; (at = next++) < scripts.size();) compare(scripts[at], native, other, scratch, c);
        });
    }
    for (std::thread& worker : running) worker.join();
    std::filesystem::remove_all(scratch);
}
