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
    // Eight bytes at a time straight from both values, then a last four bytes if there are any:
    // copying them into zeroed arrays first cost twice the instructions.
    const auto* const bytesA = reinterpret_cast<const unsigned char*>(&a);
    const auto* const bytesB = reinterpret_cast<const unsigned char*>(&b);
    std::uint64_t differ = 0;
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= sizeof(T); at += sizeof(std::uint64_t))
    {
        std::uint64_t wordA, wordB;
        std::memcpy(&wordA, bytesA + at, sizeof wordA);
        std::memcpy(&wordB, bytesB + at, sizeof wordB);
        differ |= wordA ^ wordB;
    }
    if (at < sizeof(T))
    {
        std::uint32_t wordA, wordB;
        std::memcpy(&wordA, bytesA + at, sizeof wordA);
        std::memcpy(&wordB, bytesB + at, sizeof wordB);
        differ |= wordA ^ wordB;
    }
    return differ == 0;
}

} // namespace trv
