#pragma once

#include "LinearRamp.h"
#include "ParamTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace trv
{

// The engine's 31 ramps: one per parameter index, converted to engine units, then eight control
// values derived from release, attack, clip and the key filters. Every value the sample loop uses
// reaches it through one of these, so any change becomes a 15 ms glide.
class EngineRamps
{
public:
    // Ramps after the 23 parameter ramps.
    enum Derived : int
    {
        autoRelease = numValues,
        attackFastBlend,
        attackShape,
        attackCoef,
        clipHard,
        clipSoft,
        hpOn,
        lpOn,
        count
    };

    // Recomputes every target from the snapshot. With snap false a changed target starts a fresh
    // glide of 15 ms; with snap true (or a glide length of zero) every ramp jumps to its target.
    // Returns whether any ramp was touched. A snapshot and rate equal to the last ones give the
    // targets the ramps already have, so most blocks skip the arithmetic (its exponentials and
    // tangents are a large part of a short block).
    bool updateTargets(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept;

    // True while any ramp is still gliding; idle ramps need no per-sample work.
    bool busy() const noexcept { return samplesLeft > 0; }

    // One step of every gliding ramp; the others stay where they are.
    void advance() noexcept
    {
        for (std::uint32_t left = gliding; left != 0; left &= left - 1)
        {
            const int index = lowestBit(left);
            LinearRamp& ramp = ramps[(size_t)index];
            ramp.advance();
            if (ramp.countdown <= 0)
                gliding &= ~(std::uint32_t{1} << index);
        }
        --samplesLeft;
    }

    double operator[](int index) const noexcept { return ramps[(size_t)index].current; }
    const LinearRamp& ramp(int index) const noexcept { return ramps[(size_t)index]; }

    // The 31 targets for a snapshot, in ramp order.
    static std::array<double, count> targetsFor(const ParamSnapshot& snapshot, double sampleRate) noexcept;

    // Glide length in samples: the integer part of 15 ms.
    static int glideLength(double sampleRate) noexcept { return (int)(sampleRate * 0.015); }

private:
    static int lowestBit(std::uint32_t bits) noexcept
    {
#if defined(__GNUC__)
        return __builtin_ctz(bits);
#else
        int index = 0;
        while ((bits & 1u) == 0)
        {
            bits >>= 1;
            ++index;
        }
        return index;
#endif
    }

    bool sameAsLast(const ParamSnapshot& snapshot, double sampleRate) const noexcept;

    std::array<LinearRamp, count> ramps{};
    std::uint32_t gliding = 0; // a bit per ramp with a glide in progress
    int samplesLeft = 0;
    // The snapshot and rate the targets were last computed from; only valid once they have been
    // and when every target came out a number (a NaN target never equals itself, so the ramps
    // would not hold it).
    ParamSnapshot lastSnapshot{};
    double lastRate = 0.0;
    bool lastValid = false;
    static_assert(count <= 32, "one bit per ramp");
};

} // namespace trv
