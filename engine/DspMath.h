#pragma once

#include <cmath>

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

} // namespace trv
