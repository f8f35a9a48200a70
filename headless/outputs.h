// SPDX-License-Identifier: MIT
// The files cutcube-headless writes. A regular file, or a name where there is
// no file yet, is written under a temporary name in the same folder and takes
// the file's place only once it is complete, so that no failure leaves a cut
// or empty file where a good one was. Standard output ("-"), devices, pipes
// and sockets are written in place. Which is which is told by the file
// itself, not by its name.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct output {
    std::string name;  // as given; "-" is standard output
    std::FILE* file = nullptr;
    std::string target;     // the file it replaces once complete, or "" when written in place
    std::string temporary;  // where it is written until then
};

// Opens `out.name` for writing; false, with errno set, when it cannot be.
bool open_output(output& out);

// Closes what was opened (standard output is only flushed). When `complete`
// and every write and the close succeeded, a temporary file takes its
// target's place and the result is true; otherwise the temporary file is
// removed, the target left as it was, and the result is false with errno set.
bool close_output(output& out, bool complete);

// Gives the output up at once: removes the temporary file, if any. Safe in a
// signal handler.
void discard_output(const output& out);

// Whether `out` is standard output and the pipe it writes to has lost its
// reader: a broken pipe, which a program in a pipeline meets quietly.
bool broken_pipe(const output& out);

// Whether two names are one file: the same name, the same device and inode,
// or, for a file yet to be made, the same name in the same folder. "-" is
// the file standard output is.
bool same_output(const std::string& a, const std::string& b);

// The name `name` has in `folder` when writing it would make or replace a
// file directly in that folder (the target of a symbolic link included); ""
// when it would not, or for standard output.
std::string name_in_folder(const std::string& name, const std::string& folder);

// A name as a message shows it: in single quotes, with a quote, a backslash
// and every control character written as an escape, so that no name can
// break a message into lines of its own making.
std::string quoted(std::string_view name);

// Why `error` kept the file `name` from being written, in a few words.
std::string why_not_written(int error, const std::string& name);
