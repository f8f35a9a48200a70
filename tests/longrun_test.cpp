// Long runs under valgrind's memcheck: no error, no definite leak.
#include <gtest/gtest.h>

#include <random>

#include "program.h"

namespace {

// `count` random keys of every kind that neither end the run nor reach a
// fault: no Esc, no extended 27, and zoom and view-angle presses kept in bounds.
std::string randomkeys(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string keys;
    int zoom = 0, alpha = 0, beta = 0;
    while (count > 0) {
        int code = int(random() % 256);
        if (code == 27) continue;
        if (code != 0) {
            keys += char(code);
        } else {
            code = int(random() % 256);
            if (random() % 2) code = int(59 + random() % 22);  // more of the commands
            if (code == 27) continue;
            if (code == 60 && zoom >= 20) code = 61;
            zoom += code == 60 ? 1 : code == 61 && zoom > -40 ? -1 : 0;
            if ((code == 62 && ++alpha > 120) || (code == 63 && ++beta > 120)) continue;
            keys += {'\0', char(code)};
        }
        --count;
    }
    return keys + "\033";
}

TEST(longrun, hundredThousandKeysUnderMemcheck) {
    finished run = runprogram("/usr/bin/valgrind",
                              {"--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                               "--errors-for-leak-kinds=definite", "--quiet", HEADLESS, "--size", "320x200"},
                              randomkeys(100000, 7));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
