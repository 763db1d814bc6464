#pragma once

#include "LinearRamp.h"
#include "Params.h"

#include <array>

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
    void updateTargets(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept;

    // True while any ramp is still gliding; idle ramps need no per-sample work.
    bool busy() const noexcept { return samplesLeft > 0; }

    // One step of every ramp.
    void advance() noexcept
    {
        for (auto& ramp : ramps)
            ramp.advance();
        --samplesLeft;
    }

    double operator[](int index) const noexcept { return ramps[(size_t)index].current; }
    const LinearRamp& ramp(int index) const noexcept { return ramps[(size_t)index]; }

    // The 31 targets for a snapshot, in ramp order.
    static std::array<double, count> targetsFor(const ParamSnapshot& snapshot, double sampleRate) noexcept;

    // Glide length in samples: the integer part of 15 ms.
    static int glideLength(double sampleRate) noexcept { return (int)(sampleRate * 0.015); }

private:
    std::array<LinearRamp, count> ramps{};
    int samplesLeft = 0;
};

} // namespace trv
