// SPDX-License-Identifier: MIT
// A gamepad made through uinput, for the end-to-end tests of the windows'
// pads where the machine lets a test make one.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// A pad made through uinput, as the kernel's xpad driver shows an Xbox 360
// pad, which SDL's mappings know; -1 where /dev/uinput cannot be opened.
struct uinput_pad {
    int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;

    uinput_pad() {
        if (fd < 0) return;
        ioctl(fd, UI_SET_EVBIT, EV_KEY);
        ioctl(fd, UI_SET_EVBIT, EV_ABS);
        for (int button : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE,
                           BTN_THUMBL, BTN_THUMBR})
            ioctl(fd, UI_SET_KEYBIT, button);
        for (int axis : {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_HAT0X, ABS_HAT0Y}) {
            uinput_abs_setup range{};
            range.code = uint16_t(axis);
            const bool hat = axis == ABS_HAT0X || axis == ABS_HAT0Y, trigger = axis == ABS_Z || axis == ABS_RZ;
            range.absinfo.minimum = hat ? -1 : trigger ? 0 : -32768;
            range.absinfo.maximum = hat ? 1 : trigger ? 255 : 32767;
            ioctl(fd, UI_SET_ABSBIT, axis);
            ioctl(fd, UI_ABS_SETUP, &range);
        }
        uinput_setup setup{};
        setup.id = {BUS_USB, 0x045e, 0x028e, 0x0110};
        std::strcpy(setup.name, "Microsoft X-Box 360 pad");
        if (ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0) {
            error = errno;
            close(fd);
            fd = -1;
        }
    }

    // Its node in /dev/input, which only a devtmpfs /dev gets (a container's
    // /dev is often a tmpfs of its own); "" when there is none.
    std::string node() {
        char name[64]{};
        if (fd < 0 || ioctl(fd, UI_GET_SYSNAME(sizeof name - 1), name) < 0) return "";
        std::error_code failed;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string("/sys/devices/virtual/input/") + name, failed))
            if (entry.path().filename().string().rfind("event", 0) == 0) {
                const std::string path = "/dev/input/" + entry.path().filename().string();
                if (std::filesystem::exists(path)) return path;
            }
        return "";
    }
    ~uinput_pad() {
        if (fd < 0) return;
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
    }
    void send(int type, int code, int value) {
        input_event events[2]{};
        events[0].type = uint16_t(type);
        events[0].code = uint16_t(code);
        events[0].value = value;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        EXPECT_EQ(write(fd, events, sizeof events), ssize_t(sizeof events));
    }
    void press(int button) {
        send(EV_KEY, button, 1);
        send(EV_KEY, button, 0);
    }
};

// How many of a process's descriptors are on input devices.
inline int input_devices_open(pid_t pid) {
    int count = 0;
    std::error_code failed;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed))
        count += std::filesystem::read_symlink(fd.path(), failed).string().rfind("/dev/input/event", 0) == 0;
    return count;
}
