// SPDX-License-Identifier: MIT
// The picture a display's picture key saves: where it goes, its name, and
// that no file is ever written over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/picture/save.h"
#include "support.h"

namespace {

// A fixed time, so the tests can spell out the file name: tm_year counts from 1900 and tm_mon from
// 0, which makes these fields read 2026-01-02-030405 in it.
std::tm second_of_2026() {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    return when;
}

// With the plain name and the one ending in -2 both taken, the picture must land on -3, the next
// free number.
TEST(picture, neverWrittenOverAFileButBesideIt) {
    scratch dir;
    for (const char* taken : {"cutcube-2026-01-02-030405.png", "cutcube-2026-01-02-030405-2.png"})
        std::ofstream(dir.path / taken) << "kept";
    std::vector<pixel> pixels = {pixel{0}, pixel{15}, pixel{4}, pixel{9}, pixel{14}, pixel{1}};
    const framebuffer shown{3, 2, pixels.data()};
    EXPECT_EQ(save_picture_in(shown, dir.path, second_of_2026()),
              "saved " + dir.path.string() + "/cutcube-2026-01-02-030405-3.png");
    // Comparing the whole set of names also proves that nothing else, such as a partly written
    // file, stays behind in the folder.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"cutcube-2026-01-02-030405.png", "cutcube-2026-01-02-030405-2.png",
                                                  "cutcube-2026-01-02-030405-3.png"}));
    EXPECT_EQ(read_file(dir.path / "cutcube-2026-01-02-030405.png"), "kept");
    const image got = decode_png(read_file(dir.path / "cutcube-2026-01-02-030405-3.png"));
    // The colours come back in the order of the pixels above, three to a row: 15 gives 0xFFFFFF, 4
    // gives 0xAA0000, 9 gives 0x5555FF.
    EXPECT_EQ(got, (image{3, 2, {0x000000, 0xFFFFFF, 0xAA0000, 0x5555FF, 0xFFFF55, 0x0000AA}}));
}

TEST(picture, aFolderThatCannotTakeItSaysWhy) {
    std::vector<pixel> pixels(4);
    const framebuffer shown{2, 2, pixels.data()};
    EXPECT_EQ(save_picture_in(shown, "/nonexistent/folder", second_of_2026()),
              "not saved: /nonexistent/folder: No such file or directory");
}

// The home folder is shown as ~.
TEST(picture, theHomeFolderIsShownAsATilde) {
    scratch home;
    std::filesystem::create_directory(home.path / "shots");
    // Must be set before the save, since the message is shortened against HOME; the setting
    // outlasts this test.
    setenv("HOME", home.path.c_str(), 1);
    std::vector<pixel> pixels(4);
    const framebuffer shown{2, 2, pixels.data()};
    EXPECT_EQ(save_picture_in(shown, (home.path / "shots").string(), second_of_2026()),
              "saved ~/shots/cutcube-2026-01-02-030405.png");
}

TEST(picture, goesWhereUserDirsSaysElsePicturesElseHere) {
    scratch home, elsewhere;
    // The folder named in user-dirs.dirs wins only if it exists: the third case names Bilder but
    // creates only Pictures, and gets Pictures. In the last case the file is empty and Pictures is
    // absent, so the answer is "." although Bilder exists.
    const struct {
        const char* lines;  // of user-dirs.dirs
        bool in_config;     // under $XDG_CONFIG_HOME rather than ~/.config
        const char* folders;
        std::string want;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "Bilder Pictures", "Bilder"},
        {"# a comment\nXDG_MUSIC_DIR=\"$HOME/Bilder\"\nXDG_PICTURES_DIR=\"$HOME/Fotos\"\n", true, "Bilder Fotos",
         "Fotos"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "Pictures", "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true, "Bilder", "Bilder"},
        {"", false, "Bilder", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Both trees are rebuilt for each case, or folders and a user-dirs.dirs from an earlier
        // case would decide a later one.
        std::filesystem::remove_all(home.path);
        std::filesystem::remove_all(elsewhere.path);
        std::filesystem::create_directories(home.path / ".config");
        std::filesystem::create_directories(elsewhere.path);
        std::istringstream folders(c.folders);
        for (std::string name; folders >> name;) std::filesystem::create_directory(home.path / name);
        std::ofstream((c.in_config ? elsewhere.path : home.path / ".config") / "user-dirs.dirs") << c.lines;
        setenv("HOME", home.path.c_str(), 1);
        // The environment carries over between cases, so the variable has to be unset again for
        // the third case after the second has set it.
        if (c.in_config)
            setenv("XDG_CONFIG_HOME", elsewhere.path.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(pictures_folder(), c.want == "." ? "." : (home.path / c.want).string());
    }
}

}  // namespace
