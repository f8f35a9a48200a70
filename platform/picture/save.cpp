// SPDX-License-Identifier: MIT
#include "platform/picture/save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/picture/png.h"

namespace {

constexpr int most_tries = 1000;  // cutcube-...-2.png to -1000.png, when a second's names are taken

bool is_folder(const std::string& name) {
    struct stat status {};
    return !name.empty() && stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string home() {
    const char* value = std::getenv("HOME");
    return value ? value : "";
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: "$HOME/path" or
// "/path", in double quotes, as xdg-user-dirs writes it; "" when it is
// missing or unlike that.
std::string configured_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config == '/' ? config : home() + "/.config";
    std::ifstream dirs(base + "/user-dirs.dirs");
    std::string line, folder;
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    while (std::getline(dirs, line)) {
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            folder = home() + value.substr(5);
        else if (value.compare(0, 1, "/") == 0)
            folder = value;  // the last line for the key wins, as the shell reading the file has it
    }
    return folder;
}

// The folder as the message shows it: the home folder as ~.
std::string shown_name(const std::string& folder) {
    const std::string own = home();
    if (folder == ".") return "the current folder";
    if (!own.empty() && own != "/" && folder.compare(0, own.size(), own) == 0 &&
        (folder.size() == own.size() || folder[own.size()] == '/'))
        return "~" + folder.substr(own.size());
    return folder;
}

// Moves the finished picture to `name` only where there is no file yet.
bool place(const std::string& temporary, const std::string& name) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // no such rename on this file system: a link does the same
    if (link(temporary.c_str(), name.c_str()) != 0) return false;
    unlink(temporary.c_str());
    return true;
}

std::string failed(const std::string& folder, int error) {
    return "not saved: " + shown_name(folder) + ": " + std::strerror(error);
}

}  // namespace

std::string pictures_folder() {
    const std::string configured = configured_folder();
    if (is_folder(configured)) return configured;
    if (!home().empty() && is_folder(home() + "/Pictures")) return home() + "/Pictures";
    return ".";
}

std::string save_picture_in(const framebuffer& shown, const std::string& folder, const std::tm& when) {
    std::string temporary = folder + "/.cutcube-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failed(folder, errno);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    errno = 0;
    bool written = file && write_png(file, shown.pixels, shown.width, shown.height);
    int error = errno ? errno : EIO;
    if (file ? std::fclose(file) != 0 : close(fd) != 0) {
        error = written ? errno : error;
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        return failed(folder, error);
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &when);
    for (int attempt = 1; attempt <= most_tries; ++attempt) {
        const std::string leaf =
            "cutcube-" + std::string(stamp) + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".png";
        const std::string name = folder == "." ? leaf : folder + "/" + leaf;
        if (place(temporary, name)) return "saved " + (folder == "." ? leaf : shown_name(folder) + "/" + leaf);
        if (errno != EEXIST) break;
    }
    error = errno;
    unlink(temporary.c_str());
    return failed(folder, error);
}

std::string save_picture(const framebuffer& shown) {
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    return save_picture_in(shown, pictures_folder(), when);
}

int picture_message_left(const picture_message& message) {
    if (!message.shown) return -1;
    const auto left = picture_message_time - (std::chrono::steady_clock::now() - message.since);
    return int(std::max<std::chrono::milliseconds::rep>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}
