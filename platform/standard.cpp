// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/for_programs.h"

void open_standard_descriptors() {
    // Read-only even for output, as the C library does for set-user-ID
    // programs: a write then fails as it would on the closed descriptor. The
    // lower numbers are open by then, so open gives the closed one.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
}

void print_and_exit(const char* program, std::string_view text, int failure) {
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0) written = false;
    if (written) std::exit(0);
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 errno ? std::strerror(errno) : "write error");
    std::_Exit(failure);
}
