#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace trv
{

// A gain in dB times this is the natural logarithm of the linear gain: exp(dB x dbToGainFactor)
// is 10^(dB / 20).
constexpr double dbToGainFactor = 0.11512925464970229; // ln(10) / 20
constexpr double pi = 3.14159265358979323846;

// The coefficient of a one-pole smoother whose time constant is timeMs, at sampleRate: each
// sample it moves this fraction of the way to its input.
inline double poleCoefficient(double timeMs, double sampleRate) noexcept
{
    return 1.0 - std::exp(-1000.0 / (timeMs * sampleRate));
}

// Whether a and b hold the same bits, eight bytes at a time and without a library call: the
// engine asks it of its small blocks of values on every block or run. Equal bits make equal
// results; a value that differs only in the sign of a zero simply counts as changed.
template <class T>
inline bool sameBits(const T& a, const T& b) noexcept
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(std::uint32_t) == 0);
    // Eight bytes at a time; a last four bytes are compared in a word whose other half is 0 in both.
    constexpr std::size_t words = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    std::uint64_t bitsA[words]{}, bitsB[words]{}, differ = 0;
    std::memcpy(bitsA, &a, sizeof a);
    std::memcpy(bitsB, &b, sizeof b);
    for (std::size_t i = 0; i < words; ++i)
        differ |= bitsA[i] ^ bitsB[i];
    return differ == 0;
}

} // namespace trv
