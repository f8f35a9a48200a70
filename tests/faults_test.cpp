// SPDX-License-Identifier: MIT
// Floating-point faults: the checks themselves, and where holding a key
// first reaches one, through the headless driver.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <type_traits>

#include "program.h"
#include "recorder.h"

namespace {

using testing::ExitedWithCode;

// An infinity, which the system never produces, passes through; soft_extended
// holds none.
template <typename real>
void expect_infinity_passes() {
    if constexpr (std::is_same_v<real, long double>) {
        EXPECT_TRUE(std::isinf(round_single(std::numeric_limits<real>::infinity())));
    }
}

TEST(fpfault, eachCheckEndsWithItsMessageAndStatus1) {
    // Each check dies in a fork of this process: the other style starts the
    // test program again, which a program run under qemu-user cannot.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(round_single(extended_real(1e39)), ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
    EXPECT_EXIT(round_single(extended_real(-3.5e38)), ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
    EXPECT_EXIT(divide(1.0, 0.0), ExitedWithCode(1), "^Floating point error: Divide by 0\\.\n$");
    EXPECT_EXIT(sine(0x1p53), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
    EXPECT_EXIT(cosine(-0x1p60), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
    EXPECT_EXIT(sine(std::nan("")), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
    EXPECT_EXIT(truncate_to_int64(0x1p63f), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
    EXPECT_EXIT(truncate_to_int64(-0x1.000002p63f), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
    EXPECT_EXIT(truncate_to_int64(std::numeric_limits<float>::quiet_NaN()), ExitedWithCode(1),
                "^Floating point error: Domain\\.\n$");
}

TEST(fpfault, edgesOfEachRangeAreNoFault) {
    EXPECT_EQ(round_single(extended_real(3.4028234e38)), std::numeric_limits<float>::max());
    EXPECT_EQ(round_single(extended_real(1e-50)), 0.0f);  // underflow goes on
    EXPECT_EQ(std::fpclassify(round_single(extended_real(1e-40))), FP_SUBNORMAL);
    expect_infinity_passes<extended_real>();
    EXPECT_EQ(divide(0.0, 1.25), extended_real(0.0));
    EXPECT_EQ(std::isfinite(sine(0x1p53 - 1)), true);
    EXPECT_EQ(truncate_to_int64(-0x1p63f), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(truncate_to_int64(0x1.fffffep62f), int64_t(0x1.fffffep62));
}

bool startswith(const std::string& path, const std::string& prefix_path) {
    std::ifstream whole(path, std::ios::binary), prefix(prefix_path, std::ios::binary);
    std::vector<char> a(1 << 20), b(1 << 20);
    while (prefix.read(b.data(), std::streamsize(b.size())) || prefix.gcount()) {
        std::streamsize got = prefix.gcount();
        if (!whole.read(a.data(), got) || !std::equal(a.begin(), a.begin() + got, b.begin())) return false;
    }
    return true;
}

struct fault {
    int presses = 0;                 // presses of the key until the fault
    std::vector<plotted> last_good;  // the frame on screen before the faulting press
    std::vector<plotted> rest;       // what the faulting run plotted after that
};

std::string pressed(int key, int times) { return extended(key, times) + "\033"; }

// Holds `key` until `faulted` says the view can no longer be drawn, then runs
// the headless driver with that many presses and with one fewer. Traces of
// zoomed figures run to hundreds of megabytes, so only their ends are parsed.
template <typename test>
fault hold(int key, test faulted) {
    const open_screen display(640, 480);
    start_over();  // the view centred on it
    fault result;
    do {
        key_command(int16_t(key));
        ++result.presses;
    } while (!faulted() && result.presses < 1000);
    const std::string name = testing::TempDir() + "cutcube-" + std::to_string(getpid()) + "-" + std::to_string(key);
    const std::string at = name + "-at.trace", before = name + "-before.trace";
    finished run = run_program(HEADLESS, {"--trace", at}, pressed(key, result.presses));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Floating point error: Domain.\n");
    run = run_program(HEADLESS, {"--trace", before}, pressed(key, result.presses - 1));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(startswith(at, before));
    const std::streamoff good_size = std::filesystem::file_size(before);
    const std::streamoff window = 64 << 20;  // far more than one frame's lines
    std::string tail = read_file(before, std::max<std::streamoff>(0, good_size - window));
    if (good_size > window) tail.erase(0, tail.find('\n') + 1);
    std::vector<plotted> good = parse_trace(tail);
    size_t frame = 0;  // the trailing run of colour 4
    while (frame < good.size() && good[good.size() - 1 - frame].colour == 4) ++frame;
    result.last_good.assign(good.end() - std::ptrdiff_t(frame), good.end());
    result.rest = parse_trace(read_file(at, good_size));
    std::filesystem::remove(at);
    std::filesystem::remove(before);
    return result;
}

// The number of calls at the start of `rest` that erase `frame` call by call.
size_t erased(const std::vector<plotted>& frame, const std::vector<plotted>& rest) {
    if (rest.size() < frame.size()) return 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (rest[i] != plotted{frame[i].x, frame[i].y, 0}) return 0;
    }
    return frame.size();
}

bool any_vertex_beyond_64_bits() {
    for (const vertex& v : initial_figure) {
        project(v.x, v.y, v.z);
        for (float value : {view.screenx, view.screeny}) {
            if (!(value >= -0x1p63f && value < 0x1p63f)) return true;
        }
    }
    return false;
}

TEST(fpfault, holdingF2EndsInTheFrameWhereACoordinatePasses64Bits) {
    fault f = hold(key_f2, any_vertex_beyond_64_bits);
    EXPECT_GT(f.presses, 150);
    // The last good frame is erased, then at most a part of the new frame is
    // drawn, and nothing after the fault.
    ASSERT_FALSE(f.last_good.empty());
    size_t erase = erased(f.last_good, f.rest);
    ASSERT_EQ(erase, f.last_good.size());
    for (size_t i = erase; i < f.rest.size(); ++i) ASSERT_EQ(f.rest[i].colour, 4) << i;
}

TEST(fpfault, holdingF4OrF5EndsWhenTheAngleReaches2To53) {
    for (int key : {key_f4, key_f5}) {
        fault f = hold(key, [key] { return (key == key_f4 ? view.alpha : view.beta) >= 0x1p53f; });
        EXPECT_GT(f.presses, 150) << key;
        // The old figure is erased; not one pixel of the new one is drawn.
        ASSERT_FALSE(f.last_good.empty());
        EXPECT_EQ(erased(f.last_good, f.rest), f.rest.size()) << key;
    }
}

TEST(fpfault, holdingF3ShrinksTheFigureToTheCentrePixel) {
    finished run = run_program(HEADLESS, {"--trace", "-"}, pressed(key_f3, 600));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto traced = parse_trace(run.out);
    ASSERT_GT(traced.size(), 30u);
    for (size_t i = traced.size() - 30; i < traced.size(); ++i) {
        const int colour = i < traced.size() - 15 ? 0 : 4;  // the last erase, then the last frame
        EXPECT_EQ(traced[i], (plotted{319, 239, colour})) << i;
    }
}

}  // namespace
