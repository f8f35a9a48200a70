// SPDX-License-Identifier: MIT
// What keeps the pixels of platforms without the x87 format or without glibc
// the same as here: soft_extended must round every operation exactly as the
// x87 does, and the table of sines and cosines must be glibc's and must cover
// every angle the viewer reaches.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/arithmetic/extended.h"
#include "platform/arithmetic/sincos.h"
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

// Where long double is the x87 format, every result is checked against it.
// Everywhere, each result also goes into a digest, which must come out as it
// does where those checks pass: that checks soft_extended on the platforms
// that use it, which have no x87 to ask.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
constexpr bool on_x87 = true;

// The x87 value in soft_extended's terms: its explicit top bit makes the
// significand, its biased 15-bit exponent the exponent.
soft_extended as_stored(long double value) {
    unsigned char bytes[sizeof value] = {};
    std::memcpy(bytes, &value, sizeof value);
    soft_extended stored;
    std::memcpy(&stored.significand, bytes, 8);
    const int sign_and_exponent = bytes[8] | bytes[9] << 8;
    stored.negative = sign_and_exponent >> 15;
    stored.exponent = stored.significand ? (sign_and_exponent & 0x7FFF) - 16383 : 0;
    return stored;
}
#else
constexpr bool on_x87 = false;
soft_extended as_stored(long double) { return {}; }
#endif

uint64_t digest = 0;  // FNV-1a of the results so far, one 64-bit word at a time

void to_digest(uint64_t word) { digest = (digest ^ word) * 1099511628211u; }

::testing::AssertionResult same(const char* what, long double x87, soft_extended soft) {
    const float got_float = float(soft);
    to_digest(soft.significand);
    to_digest(uint64_t(soft.exponent) << 1 | soft.negative);
    to_digest(std::bit_cast<uint32_t>(got_float));
    if (!on_x87) return ::testing::AssertionSuccess();
    const soft_extended want = as_stored(x87);
    const float want_float = float(x87);
    if (want.significand == soft.significand && want.exponent == soft.exponent && want.negative == soft.negative &&
        std::bit_cast<uint32_t>(want_float) == std::bit_cast<uint32_t>(got_float))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": the x87 gives " << std::hexfloat << x87 << " (" << want_float
                                         << "), softextended " << std::hex << soft.significand << " * 2^" << std::dec
                                         << soft.exponent - 63 << (soft.negative ? " negative" : "") << " ("
                                         << std::hexfloat << got_float << ")";
}

// Starts a test's digest; `expect_digest` ends it.
void start_digest() { digest = 14695981039346656037u; }

void expect_digest(uint64_t want) {
    EXPECT_EQ(digest, want) << std::hex
                            << (on_x87 ? "the x87's checks pass: the digest to expect is now 0x"
                                       : "softextended does not round as the x87 does: digest 0x")
                            << digest;
}

// Doubles whose few or many bits make ties, carries and cancellations common.
struct awkward {
    std::mt19937_64 random{20240611};
    double number(int spread) {
        uint64_t bits = random();
        switch (random() % 5) {
            case 0: bits = ~uint64_t(0) << (random() % 53); break;         // a run of ones
            case 1: bits = uint64_t(1) << (random() % 52); break;          // one bit
            case 2: bits &= (uint64_t(1) << (random() % 52)) - 1; break;   // few low bits
            case 3: bits = (uint64_t(1) << 52) - 1 - random() % 8; break;  // just below a power of two
        }
        const double value = std::ldexp(1 + std::ldexp(double(bits & ((uint64_t(1) << 52) - 1)), -52),
                                        int(random() % uint64_t(2 * spread + 1)) - spread);
        return random() % 100 == 0 ? 0.0 : random() % 2 ? -value : value;
    }
    float single() {
        for (;;) {
            const float value = float(number(60));
            if (std::isfinite(value)) return value;
        }
    }
};

TEST(softextended, everyOperationRoundsAsTheX87Does) {
    start_digest();
    awkward make;
    for (int i = 0; i < 400000; ++i) {
        // Operands as the system makes them: floats, doubles, and their rounded products.
        const float fa = make.single(), fb = make.single();
        const double da = make.number(60), db = make.number(60);
        const long double la = (long double)fa * da, lb = (long double)fb * db;
        const soft_extended sa = soft_extended(fa) * soft_extended(da), sb = soft_extended(fb) * soft_extended(db);
        ASSERT_TRUE(same("float * double", la, sa));
        ASSERT_TRUE(same("float", fa, soft_extended(fa)));
        ASSERT_TRUE(same("sum", la + lb, sa + sb));
        ASSERT_TRUE(same("difference", la - lb, sa - sb));
        ASSERT_TRUE(same("product", la * lb, sa * sb));
        ASSERT_TRUE(same("extended * double", la * (long double)db, sa * soft_extended(db)));
        ASSERT_TRUE(same("float + extended", fa + lb, fa + sb));
        if (fb != 0) {
            ASSERT_TRUE(same("quotient", la / fb, sa / soft_extended(fb)));
        }
        // A near twin of lb, for sums that cancel most of their bits.
        const int nudge = int(make.random() % 5) - 2, scale = -int(make.random() % 70);  // in this order everywhere
        const double near = 1 + std::ldexp(double(nudge), scale);
        const long double lc = lb * (long double)near;
        const soft_extended sc = sb * soft_extended(near);
        ASSERT_TRUE(same("cancelling difference", lb - lc, sb - sc));
        ASSERT_TRUE(same("cancelling sum", la + lc, sa + sc));
    }
    expect_digest(0xd90dab10dcaa9e3cu);
}

TEST(softextended, roundsToFloatAcrossTheWholeRangeAsTheX87Does) {
    start_digest();
    awkward make;
    for (int i = 0; i < 200000; ++i) {
        // Products reaching from below the smallest denormal float past the largest float.
        const double d = make.number(170);
        const float f = make.single();
        ASSERT_TRUE(same("product", (long double)d * f, soft_extended(d) * soft_extended(f)));
        const double denormal = std::bit_cast<double>(make.random() & 0x800FFFFFFFFFFFFFu);
        ASSERT_TRUE(same("double denormal", denormal, soft_extended(denormal)));
    }
    expect_digest(0x1b9b3012e67d95b6u);
}

// Sums whose exact value lies just off a tie: of the 64-bit significand,
// where only the sticky bit of the operand shifted right tells it from the
// tie; or of the float, where rounded to 64 bits first it lands on the tie
// and goes to even, as on the x87. x = p + q, y = (r + s) * t, each exact.
TEST(softextended, roundsNextToTiesAsTheX87Does) {
    const struct {
        double p, q, r, s, t;
    } cases[] = {
        {1, 0, 1, 0x1p-63, 0x1p-64},            // x + y just above the tie
        {1, 0, 1, 0x1p-63, 0x1p-65},            // x - y just below the tie
        {1, 0x1p-24, 1, 0, 0x1p-70},            // x + y: 1 + 2^-24 in extended, then 1.0f
        {1, 0x1p-23, 1, 0, 0x1p-24 + 0x1p-70},  // x + y: the tie above 1 + 2^-23, then 1 + 2^-22
        {1, 0x1p-24, 1, 0, 0x1p-60},            // far enough from the tie to round up
    };
    start_digest();
    for (const auto& c : cases) {
        const long double lx = (long double)c.p + c.q, ly = ((long double)c.r + c.s) * c.t;
        const soft_extended sx = soft_extended(c.p) + soft_extended(c.q),
                            sy = (soft_extended(c.r) + soft_extended(c.s)) * soft_extended(c.t);
        EXPECT_TRUE(same("x", lx, sx)) << std::hexfloat << c.p << " " << c.q;
        EXPECT_TRUE(same("y", ly, sy)) << std::hexfloat << c.r << " " << c.s << " " << c.t;
        EXPECT_TRUE(same("x + y", lx + ly, sx + sy)) << std::hexfloat << c.p << " " << c.q << " " << c.t;
        EXPECT_TRUE(same("x - y", lx - ly, sx - sy)) << std::hexfloat << c.p << " " << c.q << " " << c.t;
    }
    expect_digest(0x0b185edd0866ba34u);
}

// How the table reads, for pasting it back when glibc's values change.
std::string table_rows() {
    std::ostringstream rows;
    rows << std::hexfloat;
    auto row = [&](double angle) {
        rows << "    {" << angle << ", " << std::sin(angle) << ", " << std::cos(angle) << "},\n";
    };
    row(-double(step));
    row(step);
    view = initial_view;
    for (; std::fabs(view.alpha) < 0x1p53f; key_command(key_f4)) row(view.alpha);
    return rows.str();
}

TEST(glibcsincos, holdsGlibcsValueOfEveryAngleTheViewerReaches) {
    std::vector<double> reached = {-double(step), step};
    view = initial_view;
    for (; std::fabs(view.alpha) < 0x1p53f; key_command(62)) reached.push_back(view.alpha);  // F4, and F5 the same
    for (double angle : reached) {
        const known_sincos* known = known_angle(angle);
        ASSERT_NE(known, nullptr) << std::hexfloat << angle << "; the table should read\n" << table_rows();
        if (sincos_from_table) continue;  // this C library's values are not the table's source
        EXPECT_EQ(std::bit_cast<uint64_t>(known->sine), std::bit_cast<uint64_t>(std::sin(angle)))
            << std::hexfloat << angle << "; the table should read\n"
            << table_rows();
        EXPECT_EQ(std::bit_cast<uint64_t>(known->cosine), std::bit_cast<uint64_t>(std::cos(angle)))
            << std::hexfloat << angle << "; the table should read\n"
            << table_rows();
    }
    EXPECT_EQ(std::size(glibc_sincos), reached.size()) << "the table should read\n" << table_rows();
    EXPECT_EQ(known_angle(1.0), nullptr);
}

}  // namespace
