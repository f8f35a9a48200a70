// SPDX-License-Identifier: MIT
// A picture of the screen for the user to keep, for the displays' picture
// keys: the PNG cutcube-headless's --frame writes of the same screen, byte
// for byte, in the user's pictures folder.
// Does: the folder xdg-user-dirs names for pictures ($XDG_CONFIG_HOME or
//   ~/.config, user-dirs.dirs, $HOME put in), else ~/Pictures, else the
//   current folder; the name cutcube-YYYY-MM-DD-HHMMSS.png in local time,
//   with -2, -3 ... after it when that is taken; written under a temporary
//   name and put in place only where no file is, so nothing is overwritten.
// Does not: ask where, print anything, or keep a file it could not finish.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "platform/backend.h"

// Writes `shown` into the pictures folder and says in a few words where it
// went ("saved ~/Pictures/cutcube-2026-01-02-030405.png", the home folder as
// ~) or why it did not ("not saved: ~/Pictures: No space left on device").
// Only a text that begins "saved " tells of a picture written.
std::string save_picture(const framebuffer& shown);

// The same into `folder`, named for `when`.
std::string save_picture_in(const framebuffer& shown, const std::string& folder, const std::tm& when);

// Where save_picture writes: a folder that exists, or "." for the current one.
std::string pictures_folder();

// How long a display tells where a picture went, unless a key comes first.
constexpr std::chrono::milliseconds picture_message_time{4000};

// A window's note of where the last picture went, in its title.
struct picture_message {
    bool shown = false;
    std::chrono::steady_clock::time_point since;  // when it went up
};

// Milliseconds the note has left for the display's wait: -1 when none
// shows, 0 once its time is up.
int picture_message_left(const picture_message& message);
