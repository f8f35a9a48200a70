// SPDX-License-Identifier: MIT
#include "headless/outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/for_programs.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == path.npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file where it must be replaced, the target of a symbolic link included,
// so that the link stays a link. Only the last part of the name is followed,
// link by link: the folders may lie deeper than any whole path can name.
std::string resolved(const std::string& name) {
    std::string file = name;
    for (int links = 0; links < 40; ++links) {
        char target[PATH_MAX];
        ssize_t length = readlink(file.c_str(), target, sizeof target);
        if (length <= 0 || size_t(length) == sizeof target) break;
        std::string next(target, size_t(length));
        file = next[0] == '/' || file.find('/') == file.npos ? next : folder_of(file) + "/" + next;
    }
    return file;
}

// Emscripten's umask is its own, 0777 from the start: under node the
// process's is node's.
mode_t new_file_mode() {
#ifdef __EMSCRIPTEN__
    mode_t mask = mode_t(EM_ASM_INT({
        var mask = process.umask(0);
        process.umask(mask);
        return mask;
    }));
#else
    mode_t mask = umask(0);
    umask(mask);
#endif
    return 0666 & ~mask;
}

// Under node (Emscripten's NODERAWFS) a new file is made with mode 000, and
// fchmod and fchown are handed Emscripten's descriptor number instead of
// node's: there the file's name is used. Elsewhere the descriptor is, so
// that no link put in the temporary file's place can be followed.
void set_mode(int fd, const std::string& name, mode_t mode) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    chmod(name.c_str(), mode);
#else
    (void)name;
    fchmod(fd, mode);
#endif
}

int set_owner(int fd, const std::string& name, uid_t owner, gid_t group) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    return chown(name.c_str(), owner, group);
#else
    (void)name;
    return fchown(fd, owner, group);
#endif
}

// A pipe, terminal or other device, written through a descriptor of our own
// that never blocks: where the reader stalls, the write waits for it or for a
// signal, whichever comes first, so that a signal always ends the run.
struct unblocked {
    int fd;
    bool socket;  // sent to without blocking, as it cannot be opened anew
    bool own;     // closed with the output
};

// All of it or a failure: glibc takes a short count from a cookie's write
// for an error.
ssize_t write_unblocked(void* cookie, const char* bytes, size_t count) {
    const unblocked& out = *static_cast<unblocked*>(cookie);
    for (size_t sent = 0; sent < count;) {
        const size_t left = count - sent;
        ssize_t wrote = out.socket ? send(out.fd, bytes + sent, left, MSG_DONTWAIT) : write(out.fd, bytes + sent, left);
        if (wrote >= 0) {
            sent += size_t(wrote);
        } else if (errno != EAGAIN && errno != EINTR) {
            return -1;
        } else if (!wait_writable(out.fd)) {
            errno = EINTR;
            return -1;
        }
    }
    return ssize_t(count);
}

int close_unblocked(void* cookie) {
    unblocked* out = static_cast<unblocked*>(cookie);
    int result = out->own ? close(out->fd) : 0;
    delete out;
    return result;
}

std::FILE* open_unblocked(int fd, bool socket, bool own) {
    cookie_io_functions_t functions{nullptr, write_unblocked, nullptr, close_unblocked};
    std::FILE* file = fopencookie(new unblocked{fd, socket, own}, "wb", functions);
    if (!file) {
        int error = errno;
        if (own) close(fd);
        errno = error;
    }
    return file;
}

// Standard output through a description of its own, so that making it
// non-blocking changes nothing for the processes that share it.
bool open_standard_output(output& out) {
    struct stat status {};
    out.file = stdout;
    if (fstat(STDOUT_FILENO, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return true;
    if (S_ISSOCK(status.st_mode)) {
        std::fflush(stdout);
        out.file = open_unblocked(STDOUT_FILENO, true, false);
        return out.file != nullptr;
    }
    if ((fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY) return true;  // a write fails, as it must
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) out.file = open_unblocked(fd, false, true);
    return out.file != nullptr;
}

// A pipe with no reader is refused, not waited for.
bool open_in_place(output& out, bool regular, bool made) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | (regular ? 0 : O_NONBLOCK);
    int fd = open(out.name.c_str(), flags, 0666);
    if (fd < 0) return false;
    if (made) set_mode(fd, out.name, new_file_mode());
    out.file = regular ? fdopen(fd, "wb") : open_unblocked(fd, false, true);
    if (!out.file && regular) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return out.file != nullptr;
}

// The temporary file takes the place of the one it replaces with the same
// owner, as far as this process may give it, and the same permissions, but
// never a set-user-ID, set-group-ID or sticky bit: a file rewritten by
// another user (root, say) must not become a program that runs as that user.
void keep_owner(int fd, const std::string& name, const struct stat& status) {
    if (set_owner(fd, name, status.st_uid, status.st_gid) != 0)
        set_owner(fd, name, uid_t(-1), status.st_gid);  // else the new file is this user's, as any would be
    set_mode(fd, name, status.st_mode & 0777);
}

}  // namespace

bool open_output(output& out) {
    if (out.name == "-") return open_standard_output(out);
    struct stat status {};
    bool exists = stat(out.name.c_str(), &status) == 0;
    struct stat link {};
    bool dangling = !exists && lstat(out.name.c_str(), &link) == 0;
    if ((exists && !S_ISREG(status.st_mode)) || dangling)
        return open_in_place(out, dangling, dangling);                // nothing there to keep
    if (exists && access(out.name.c_str(), W_OK) != 0) return false;  // a read-only file stays read-only
    std::string target = resolved(out.name);
    std::string temporary = folder_of(target) + "/.cutcube-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM))
        return open_in_place(out, true, false);  // a closed folder
    if (fd < 0) return false;
    if (exists)
        keep_owner(fd, temporary, status);
    else
        set_mode(fd, temporary, new_file_mode());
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
    int error = complete ? 0 : errno;  // the first failure is the one to report
    auto failed = [&] {
        if (!error) error = errno ? errno : EIO;
        complete = false;
    };
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) failed();
    if (out.file != stdout && std::fclose(out.file) != 0) failed();
    out.file = nullptr;
    if (!out.temporary.empty()) {
        if (complete && std::rename(out.temporary.c_str(), out.target.c_str()) != 0) failed();
        if (!complete) unlink(out.temporary.c_str());
        out.temporary.clear();
    }
    errno = error;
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

// A symbolic link is the file it names, made or yet to be made.
identity identify(const std::string& name) {
    struct stat status {};
    if (name == "-" ? fstat(STDOUT_FILENO, &status) == 0 : stat(name.c_str(), &status) == 0)
        return {status.st_dev, status.st_ino, ""};
    const std::string file = resolved(name);
    std::string leaf = file.substr(file.rfind('/') + 1);  // the whole name when it has no slash
    if (stat(folder_of(file).c_str(), &status) == 0) return {status.st_dev, status.st_ino, leaf};
    return {0, 0, file};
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

std::string quoted(std::string_view name) {
    std::string text = "'";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = (unsigned char)name[i];
        const bool control = byte < 0x20 || byte == 0x7f;
        const bool wide_control = byte == 0xc2 && i + 1 < name.size() && (unsigned char)name[i + 1] >= 0x80 &&
                                  (unsigned char)name[i + 1] < 0xa0;  // U+0080 to U+009F in UTF-8
        if (byte == '\'' || byte == '\\') {
            text += '\\';
            text += char(byte);
        } else if (byte == '\n') {
            text += "\\n";
        } else if (control || wide_control) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += char(byte);
        }
    }
    return text + "'";
}

// A named pipe that no process reads is refused rather than waited for.
std::string why_not_written(int error, const std::string& name) {
    struct stat status {};
    if (error == ENXIO && stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        return "no process reads the pipe";
    if (error == EINTR) return "cut short by a signal";  // the pipe's reader stalled, and the run ended
    return error ? std::strerror(error) : "write error";
}
