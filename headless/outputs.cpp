// SPDX-License-Identifier: MIT
#include "headless/outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == path.npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file where it must be replaced, the target of a symbolic link included,
// so that the link stays a link.
std::string resolved(const std::string& name) {
    char path[PATH_MAX];
    return realpath(name.c_str(), path) ? std::string(path) : name;
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool open_in_place(output& out) {
    out.file = std::fopen(out.name.c_str(), "wb");
    return out.file != nullptr;
}

}  // namespace

bool open_output(output& out) {
    if (out.name == "-") {
        out.file = stdout;
        return true;
    }
    struct stat status {};
    bool exists = stat(out.name.c_str(), &status) == 0;
    struct stat link {};
    bool dangling = !exists && lstat(out.name.c_str(), &link) == 0;
    if ((exists && !S_ISREG(status.st_mode)) || dangling) return open_in_place(out);  // nothing there to keep
    if (exists && access(out.name.c_str(), W_OK) != 0) return false;  // a read-only file stays read-only
    std::string target = resolved(out.name);
    std::string temporary = folder_of(target) + "/.cutcube-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    fchmod(fd, exists ? status.st_mode & 07777 : new_file_mode());
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        int error = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = error;
        return false;
    }
    out.target = target;
    out.temporary = temporary;
    return true;
}

bool close_output(output& out, bool complete) {
    if (!out.file) return complete;
    complete = complete && std::fflush(out.file) == 0 && !std::ferror(out.file);
    if (out.file != stdout && std::fclose(out.file) != 0) complete = false;
    out.file = nullptr;
    if (!out.temporary.empty()) {
        if (complete && std::rename(out.temporary.c_str(), out.target.c_str()) != 0) complete = false;
        int error = errno;
        if (!complete) unlink(out.temporary.c_str());
        errno = error;
        out.temporary.clear();
    }
    return complete;
}

bool broken_pipe(const output& out) {
    pollfd ready{STDOUT_FILENO, POLLOUT, 0};
    return out.name == "-" && poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR);
}

void discard_output(const output& out) {
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
}

namespace {

// A file by device and inode; one yet to be made by its folder's and its name.
struct identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string leaf;
    bool operator==(const identity&) const = default;
};

identity identify(const std::string& name) {
    struct stat status {};
    if (name == "-" ? fstat(STDOUT_FILENO, &status) == 0 : stat(name.c_str(), &status) == 0)
        return {status.st_dev, status.st_ino, ""};
    std::string folder = folder_of(name);
    std::string leaf = name.substr(name.rfind('/') + 1);  // the whole name when it has no slash
    if (stat(folder.c_str(), &status) == 0) return {status.st_dev, status.st_ino, leaf};
    return {0, 0, name};
}

}  // namespace

bool same_output(const std::string& a, const std::string& b) { return a == b || identify(a) == identify(b); }

std::string name_in_folder(const std::string& name, const std::string& folder) {
    if (name == "-") return "";
    const std::string file = resolved(name);
    struct stat inside {};
    struct stat wanted {};
    if (stat(folder_of(file).c_str(), &inside) != 0 || stat(folder.c_str(), &wanted) != 0) return "";
    if (inside.st_dev != wanted.st_dev || inside.st_ino != wanted.st_ino) return "";
    return file.substr(file.rfind('/') + 1);
}
