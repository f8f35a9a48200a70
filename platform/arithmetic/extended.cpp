// SPDX-License-Identifier: MIT
// The x87 extended arithmetic in integers. Each operation forms its exact
// result, or enough of it (guard bits and a sticky bit), in a 128-bit integer
// (two 64-bit words where the compiler has none) and rounds that once to 64
// bits, as the x87 does with its precision set to extended. Used only where
// long double is not the x87 format.
#include "platform/arithmetic/extended.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

#ifdef __SIZEOF_INT128__
using wide = unsigned __int128;
// The quotient and remainder of a division by a 64-bit divisor.
constexpr std::pair<wide, wide> long_division(wide numerator, uint64_t divisor) {
    return {numerator / divisor, numerator % divisor};
}
#else
// 32-bit targets have no 128-bit integer: the same unsigned arithmetic,
// modulo 2^128, in two 64-bit words, with only what the operations use.
struct wide {
    uint64_t high = 0, low = 0;

    constexpr wide() = default;
    constexpr wide(uint64_t value) : low(value) {}
    constexpr wide(uint64_t top, uint64_t bottom) : high(top), low(bottom) {}
    explicit constexpr operator uint64_t() const { return low; }
    explicit constexpr operator bool() const { return high || low; }

    friend constexpr bool operator==(wide a, wide b) { return a.high == b.high && a.low == b.low; }
    friend constexpr bool operator<(wide a, wide b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
    friend constexpr bool operator>(wide a, wide b) { return b < a; }
    friend constexpr bool operator>=(wide a, wide b) { return !(a < b); }
    friend constexpr wide operator&(wide a, wide b) { return {a.high & b.high, a.low & b.low}; }
    friend constexpr wide operator|(wide a, wide b) { return {a.high | b.high, a.low | b.low}; }
    friend constexpr wide operator+(wide a, wide b) {
        return {a.high + b.high + (a.low + b.low < a.low), a.low + b.low};
    }
    friend constexpr wide operator-(wide a, wide b) { return {a.high - b.high - (a.low < b.low), a.low - b.low}; }
    friend constexpr wide operator<<(wide a, int shift) {
        if (shift == 0) return a;
        if (shift >= 64) return {a.low << (shift - 64), 0};
        return {a.high << shift | a.low >> (64 - shift), a.low << shift};
    }
    friend constexpr wide operator>>(wide a, int shift) {
        if (shift == 0) return a;
        if (shift >= 64) return {0, a.high >> (shift - 64)};
        return {a.high >> shift, a.low >> shift | a.high << (64 - shift)};
    }
    friend constexpr wide operator*(wide a, wide b) {  // of two 64-bit values, as the operations use it
        const uint64_t mask = 0xFFFFFFFFu, a0 = a.low & mask, a1 = a.low >> 32, b0 = b.low & mask, b1 = b.low >> 32;
        const uint64_t low = a0 * b0, middle = a1 * b0 + (low >> 32), cross = a0 * b1 + (middle & mask);
        return {a1 * b1 + (middle >> 32) + (cross >> 32), cross << 32 | (low & mask)};
    }
    wide& operator|=(wide other) { return *this = *this | other; }
    wide& operator-=(wide other) { return *this = *this - other; }
    wide& operator>>=(int shift) { return *this = *this >> shift; }
    wide& operator++() { return *this = *this + 1; }
};

// The quotient and remainder of a division by a 64-bit divisor, a bit at a
// time, both from the one walk.
constexpr std::pair<wide, wide> long_division(wide numerator, uint64_t divisor) {
    wide quotient, remainder;
    for (int bit = 127; bit >= 0; --bit) {
        remainder = remainder << 1 | (numerator >> bit & 1);  // below twice the divisor: 65 bits at most
        quotient = quotient << 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return {quotient, remainder};
}
#endif

// std::bit_cast, which some C++ libraries of C++20 compilers still lack.
template <typename to, typename from>
to reinterpret(from value) {
    static_assert(sizeof(to) == sizeof(from));
    to result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

int bit_length(wide value) {
    const uint64_t high = uint64_t(value >> 64);
    return high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(uint64_t(value));
}

// value * 2^scale, rounded to a 64-bit significand, nearest even. Any bits
// below the rounding point beyond the first are only read as zero or not.
soft_extended rounded(bool negative, wide value, int scale) {
    soft_extended result;
    result.negative = negative;
    if (value == 0) return result;
    int length = bit_length(value);
    if (length <= 64) {
        result.significand = uint64_t(value) << (64 - length);
    } else {
        const int dropped = length - 64;
        const wide rest = value & ((wide(1) << dropped) - 1), half = wide(1) << (dropped - 1);
        wide kept = value >> dropped;
        if (rest > half || (rest == half && (kept & 1))) ++kept;
        if (kept >> 64) {  // rounded up to the next power of two
            kept >>= 1;
            ++length;
        }
        result.significand = uint64_t(kept);
    }
    result.exponent = scale + length - 1;
    return result;
}

bool magnitude_below(const soft_extended& a, const soft_extended& b) {
    if (a.significand == 0 || b.significand == 0) return a.significand < b.significand;
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

}  // namespace

soft_extended::soft_extended(float value) : soft_extended(double(value)) {}

soft_extended::soft_extended(double value) {
    const uint64_t bits = reinterpret<uint64_t>(value);
    const int field = int(bits >> 52 & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    negative = bits >> 63;
    if (field == 0 && fraction == 0) return;
    const uint64_t whole = field ? fraction | uint64_t(1) << 52 : fraction;  // denormals have no hidden bit
    *this = rounded(negative, whole, (field ? field : 1) - 1075);
}

soft_extended::operator float() const {
    const uint32_t sign = uint32_t(negative) << 31;
    if (significand == 0) return reinterpret<float>(sign);
    // Below 2^-126 a float keeps fewer bits, down to none below 2^-150.
    const int dropped = exponent >= -126 ? 40 : 40 - 126 - exponent;
    if (dropped > 64) return reinterpret<float>(sign);
    const wide rest = wide(significand) & ((wide(1) << dropped) - 1), half = wide(1) << (dropped - 1);
    uint64_t kept = uint64_t(wide(significand) >> dropped);
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    if (exponent < -126) return reinterpret<float>(sign | uint32_t(kept));  // a carry makes the smallest normal
    int field = exponent + 127;
    if (kept >> 24) {
        kept >>= 1;
        ++field;
    }
    if (field >= 255) return reinterpret<float>(sign | 0x7F800000u);
    return reinterpret<float>(sign | uint32_t(field) << 23 | (uint32_t(kept) & 0x7FFFFF));
}

soft_extended operator+(soft_extended a, soft_extended b) {
    if (b.significand == 0) return a.significand == 0 ? soft_extended(a.negative && b.negative ? -0.0 : 0.0) : a;
    if (a.significand == 0) return b;
    if (magnitude_below(a, b)) std::swap(a, b);
    // a's bits from bit 126 down, a spare bit above for a carry; b's aligned
    // below, anything shifted out kept as a sticky lowest bit. With 62 bits
    // under the rounding point the sticky bit never lands on a tie.
    const int apart = a.exponent - b.exponent;
    const wide big = wide(a.significand) << 63;
    wide small = 1;
    if (apart < 127) {
        const wide full = wide(b.significand) << 63;
        small = full >> apart;
        if (apart && (full & ((wide(1) << apart) - 1))) small |= 1;
    }
    if (a.negative == b.negative) return rounded(a.negative, big + small, a.exponent - 126);
    if (big == small) return soft_extended(0.0);  // an exact zero is positive
    return rounded(a.negative, big - small, a.exponent - 126);
}

soft_extended operator-(soft_extended a, soft_extended b) {
    b.negative = !b.negative;
    return a + b;
}

soft_extended operator*(soft_extended a, soft_extended b) {
    const bool negative = a.negative != b.negative;
    return rounded(negative, wide(a.significand) * b.significand, a.exponent + b.exponent - 126);
}

soft_extended operator/(soft_extended a, soft_extended b) {
    const bool negative = a.negative != b.negative;
    // The quotient has 64 or 65 bits; one more quotient bit and the
    // remainder as a sticky bit settle its rounding.
    const auto [quotient, rest] = long_division(wide(a.significand) << 64, b.significand);
    wide remainder = rest << 1;
    const bool guard = remainder >= b.significand;
    if (guard) remainder -= b.significand;
    const wide bits = quotient << 2 | wide(guard) << 1 | wide(remainder != 0);
    return rounded(negative, bits, a.exponent - b.exponent - 66);
}

bool operator==(soft_extended a, soft_extended b) {
    if (a.significand == 0 || b.significand == 0) return a.significand == b.significand;  // -0 == +0
    return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}
