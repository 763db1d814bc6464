#pragma once

#include "DspMath.h"
#include "LinearRamp.h"
#include "ParamTable.h"

#include <algorithm>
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

    // Recomputes the targets from the snapshot. With snap false a changed target starts a fresh
    // glide of 15 ms; with snap true (or a glide length of zero) every ramp jumps to its target.
    // Returns whether any ramp was touched. Only the targets of values that differ from the last
    // snapshot's are computed again (all of them at a new rate), so most blocks skip the
    // arithmetic, and an automated value costs its own conversion only: the exponentials and
    // tangents are a large part of a short block.
    bool updateTargets(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept
    {
        // The same values make the same targets, which every ramp already holds. Almost every
        // block asks, so the test is inline.
        if (!snap && sameAsLast(snapshot, sampleRate))
            return false;
        return retarget(snapshot, sampleRate, snap);
    }

    // True while any ramp is still gliding; idle ramps need no per-sample work.
    bool busy() const noexcept { return gliding != 0; }
    // True while a ramp the detector or the gain computer reads is gliding. The others (the gains
    // and weights of the output half, and the values the engine reads from the snapshot) can
    // glide while the detector runs on with fixed controls.
    bool detectorBusy() const noexcept { return (gliding & detectorRamps) != 0; }

    // One step of every gliding ramp; the others stay where they are.
    void advance() noexcept
    {
        for (std::uint32_t left = gliding; left != 0; left &= left - 1)
        {
            const int index = lowestBit(left);
            LinearRamp& ramp = ramps[(size_t)index];
            ramp.advance();
            if (ramp.countdown <= 0)
                gliding &= ~bit(index);
        }
    }

    // `length` steps of every ramp at once, the same as that many calls of advance(). Where
    // values[i] is not null it receives ramp i's value after each step, gliding or not.
    void advanceRun(int length, double* const (&values)[count]) noexcept
    {
        for (int index = 0; index < count; ++index)
        {
            LinearRamp& ramp = ramps[(size_t)index];
            double* const out = values[index];
            if ((gliding & bit(index)) == 0)
            {
                if (out != nullptr)
                    std::fill_n(out, length, ramp.current);
                continue;
            }
            for (int k = 0; k < length; ++k)
            {
                ramp.advance();
                if (out != nullptr)
                    out[k] = ramp.current;
            }
            if (ramp.countdown <= 0)
                gliding &= ~bit(index);
        }
    }

    bool isGliding(int index) const noexcept { return (gliding & bit(index)) != 0; }

    double operator[](int index) const noexcept { return ramps[(size_t)index].current; }
    const LinearRamp& ramp(int index) const noexcept { return ramps[(size_t)index]; }

    // The 31 targets for a snapshot, in ramp order.
    static std::array<double, count> targetsFor(const ParamSnapshot& snapshot, double sampleRate) noexcept;
    // One of them.
    static double targetFor(int ramp, const ParamSnapshot& snapshot, double sampleRate) noexcept;
    // The snapshot value a ramp's target is made from.
    static int sourceOf(int ramp) noexcept;

    // Glide length in samples: the integer part of 15 ms.
    static int glideLength(double sampleRate) noexcept { return (int)(sampleRate * 0.015); }

private:
    static constexpr std::uint32_t bit(int index) noexcept { return std::uint32_t{1} << index; }
    // The ramps the detector half reads (the key, its filters and follower, the gain computer).
    static const std::uint32_t detectorRamps;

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

    bool retarget(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept;
    // Whether every value has the bits it had in the last snapshot, at the same rate.
    bool sameAsLast(const ParamSnapshot& snapshot, double sampleRate) const noexcept
    {
        return lastValid && sampleRate == lastRate && sameBits(snapshot, lastSnapshot);
    }
    // Whether snapshot value `index` has the bits it had in the last snapshot.
    bool sameValueAsLast(const ParamSnapshot& snapshot, int index) const noexcept;

    std::array<LinearRamp, count> ramps{};
    std::uint32_t gliding = 0; // a bit per ramp with a glide in progress
    // The snapshot and rate the targets were last computed from; only valid once they have been
    // and when every target came out a number (a NaN target never equals itself, so the ramps
    // would not hold it).
    ParamSnapshot lastSnapshot{};
    double lastRate = 0.0;
    bool lastValid = false;
    static_assert(count <= 32, "one bit per ramp");
};

inline const std::uint32_t EngineRamps::detectorRamps =
    bit(idx::threshold) | bit(idx::ratio) | bit(idx::release) | bit(idx::knee) | bit(idx::range) |
    bit(idx::hp) | bit(idx::lp) | bit(idx::keyGain) | bit(idx::link) | bit(idx::rms) | bit(idx::external) |
    bit(autoRelease) | bit(attackFastBlend) | bit(attackShape) | bit(attackCoef) | bit(hpOn) | bit(lpOn);

} // namespace trv
