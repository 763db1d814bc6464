#pragma once

#include <array>
#include <cstddef>

namespace trv
{

// Linear-phase FIR used both to interpolate to and decimate from the oversampled rate: a
// Blackman-windowed sinc cut at the base-rate Nyquist frequency, 24 x factor + 1 taps, normalised
// to unity gain at DC. Its delay is 12 base-rate samples at every factor.
// Designed here rather than taken from juce::dsp::Oversampling: the residue path needs exactly this
// design, with the same delay at every factor.
struct OversamplingFilter
{
    static constexpr int maxFactor = 8;
    static constexpr int maxTaps = 24 * maxFactor + 1;
    static constexpr int maxPhaseTaps = 25;

    int factor = 1;
    int numTaps = 25;
    std::array<double, maxTaps> h{};

    // Interpolation taps split by phase and multiplied by the factor (exact: the factor is a power
    // of two): phase j holds factor x h[j + k x factor] for k = 0 .. phaseLength[j] - 1.
    std::array<std::array<double, maxPhaseTaps>, maxFactor> phaseTaps{};
    std::array<int, maxFactor> phaseLength{};
    // The same taps with the phases side by side: phaseTapsByTap[k][j] = phaseTaps[j][k], and 0 where
    // phase j has fewer than k + 1 taps (adding 0 times a sample leaves a sum as it is).
    std::array<std::array<double, maxFactor>, maxPhaseTaps> phaseTapsByTap{};

    // The taps in reverse order, reversedTaps[i] = h[numTaps - 1 - i], so that decimation is a dot
    // product with the residue read forwards in time.
    std::array<double, maxTaps> reversedTaps{};

    // The design for a factor of 1, 2, 4 or 8; factor 1 is a pure 12-sample delay.
    static OversamplingFilter design(int factor) noexcept;
};

} // namespace trv
