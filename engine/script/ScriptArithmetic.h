#pragma once

// The integer arithmetic of the script language, shared by the constant
// folding of the compiler and the evaluator, so that a folded constant and
// the same operation at run time always agree. Integers are signed 32-bit
// and wrap; division and remainder by 0 give 0; shift counts are taken
// modulo 32 (b & 31, never negative); every conversion from floating point
// saturates.
//
// Any thread; no state.

#include <cmath>
#include <cstdint>
#include <limits>

namespace scriptmath
{
constexpr int32_t Wrap(int64_t value) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
constexpr int32_t Add(int32_t a, int32_t b) noexcept { return Wrap(int64_t{a} + b); }
constexpr int32_t Subtract(int32_t a, int32_t b) noexcept { return Wrap(int64_t{a} - b); }
constexpr int32_t Multiply(int32_t a, int32_t b) noexcept { return Wrap(int64_t{a} * b); }
// Truncated toward zero; 0 for b = 0; the one overflowing quotient
// (-2147483648 / -1) wraps to -2147483648.
constexpr int32_t Divide(int32_t a, int32_t b) noexcept { return b == 0 ? 0 : Wrap(int64_t{a} / b); }
// The sign of a; 0 for b = 0 (and for -2147483648 mod -1).
constexpr int32_t Modulo(int32_t a, int32_t b) noexcept { return b == 0 ? 0 : Wrap(int64_t{a} % b); }
constexpr int32_t ShiftLeft(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
}
// Arithmetic: the sign is kept.
constexpr int32_t ShiftRight(int32_t a, int32_t b) noexcept
{
    const uint32_t count = static_cast<uint32_t>(b) & 31u;
    const uint32_t bits = static_cast<uint32_t>(a) >> count;
    const uint32_t fill = a < 0 && count != 0 ? ~(~0u >> count) : 0u;
    return static_cast<int32_t>(bits | fill);
}
constexpr int32_t Negate(int32_t a) noexcept { return Wrap(-int64_t{a}); }
constexpr int32_t Abs(int32_t a) noexcept { return a < 0 ? Negate(a) : a; }
constexpr int32_t BitNot(int32_t a) noexcept { return ~a; }
constexpr int32_t ByMarks(int32_t a) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(a) | 0x80000000u); }
constexpr int32_t Lsb(int32_t a) noexcept { return a & 127; }
constexpr int32_t Msb(int32_t a) noexcept { return ShiftRight(a, 7) & 127; }

// value truncated toward zero and limited to the int32 range; NaN gives 0.
inline int32_t SaturateToInt32(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
} // namespace scriptmath
