// SPDX-License-Identifier: MIT
// The null display, the template of a new one, does what its header says.
#include "platform/null/null.h"

#include <gtest/gtest.h>

#include "platform/for_programs.h"
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

const backend* const displays[] = {&null_backend};

TEST(null, opensAScreenAndGivesEscAtEveryWait) {
    set_displays(displays);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), 0);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(getch(), 27);
    closegraph();
    viewer();  // returns, after the first frame and its Esc
}

}  // namespace
