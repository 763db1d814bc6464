/*
 * Turns a parameter snapshot into ramp targets and starts the glides that lead to them. A snapshot
 * that differs from the last one reaches retarget, which converts afresh the values whose bits
 * changed and takes the other targets back from the ramps. One value can feed several ramps, so
 * sourceOf serves both the comparison and the conversion. The stored snapshot, rate and validity
 * carry over between calls, and the gliding bits tell the advance methods which ramps to step.
 */
#include "EngineRamps.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace trv
{

namespace
{
// Prewarped integrator gain of the key filters; the frequency is kept below 0.45 fs.
double filterGain(double frequency, double sampleRate) noexcept
{
    // The tangent has its pole at half the sample rate. 20000 Hz at 44100 Hz is a ratio of 0.4535,
    // so it is held at 0.45.
    return std::tan(pi * std::min(frequency / sampleRate, 0.45));
}

double clamp01(double value) noexcept
{
    return std::clamp(value, 0.0, 1.0);
}
} // namespace

int EngineRamps::sourceOf(int ramp) noexcept
{
    switch (ramp)
    {
        case autoRelease:
            return idx::release;
        case attackFastBlend:
        case attackShape:
        case attackCoef:
            return idx::attack;
        case clipHard:
        case clipSoft:
            return idx::clip;
        case hpOn:
            return idx::hp;
        case lpOn:
            return idx::lp;
        default:
            return ramp;
    }
}

double EngineRamps::targetFor(int ramp, const ParamSnapshot& snapshot, double sampleRate) noexcept
{
    // Parameters in their engine units; the derived control values come from the raw snapshot
    // values.
    const float raw = snapshot[(size_t)sourceOf(ramp)];
    // Derived ramps lie past the parameter range, so they get 0 here and use raw or attackMs
    // instead.
    const double value = ramp < numValues ? (double)clampToRange(ramp, raw) : 0.0;
    const double attackMs = snapshot[idx::attack];
    switch (ramp)
    {
        case idx::makeup:
        case idx::keyGain:
        case idx::outputTrim:
            return std::exp(value * dbToGainFactor);
        case idx::release:
            // From 1500 up the time constant is a fixed 225 ms; a value of 1000 gives 375 ms.
            return poleCoefficient(value >= 1500.0 ? 225.0 : 0.375 * value, sampleRate);
        case idx::mix:
        case idx::link:
        case idx::rms:
        case idx::drive:
            return value * 0.01;
        case idx::hp:
        case idx::lp:
            return filterGain(value, sampleRate);
        case autoRelease:
            return (double)raw >= 1500.0 ? 1.0 : 0.0;
        case attackFastBlend:
            // Falls from 1 at 0.01 ms to 0 at 1 ms and above.
            return clamp01((1.0 - attackMs) / 0.99);
        case attackShape:
            return clamp01(std::pow(attackMs / 30.0, 0.72));
        case attackCoef:
            // The added 0.43 keeps the time constant above zero at an attack of 0, where
            // poleCoefficient would otherwise divide by zero.
            return poleCoefficient((1.0 + 1.4 / (1.0 + 0.65 * attackMs)) * attackMs + 0.43, sampleRate);
        case clipHard:
            return raw == 1.0f ? 1.0 : 0.0;
        case clipSoft:
            return raw == 2.0f ? 1.0 : 0.0;
        case hpOn:
            return raw > 15.0f ? 1.0 : 0.0;
        case lpOn:
            return raw < 20000.0f ? 1.0 : 0.0;
        default:
            return value;
    }
}

std::array<double, EngineRamps::count> EngineRamps::targetsFor(const ParamSnapshot& snapshot,
                                                               double sampleRate) noexcept
{
    std::array<double, count> t{};
    for (int i = 0; i < count; ++i)
        t[(size_t)i] = targetFor(i, snapshot, sampleRate);
    return t;
}

bool EngineRamps::sameValueAsLast(const ParamSnapshot& snapshot, int index) const noexcept
{
    return sameBits(snapshot[(size_t)index], lastSnapshot[(size_t)index]);
}

bool EngineRamps::retarget(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept
{
    // A value whose bits are the last snapshot's has the target its ramp already holds, as long as
    // the rate is the same and every target came out a number.
    const bool allAgain = snap || !lastValid || sampleRate != lastRate;
    std::array<double, count> targets;
    bool valid = true;
    for (int i = 0; i < count; ++i)
    {
        const double target = allAgain || !sameValueAsLast(snapshot, sourceOf(i))
                                  ? targetFor(i, snapshot, sampleRate)
                                  : ramps[(size_t)i].target;
        targets[(size_t)i] = target;
        // Only a NaN differs from itself; one such target makes the next call compute every target
        // again.
        valid = valid && target == target;
    }
    lastSnapshot = snapshot;
    lastRate = sampleRate;
    lastValid = valid;

    const int length = glideLength(sampleRate);
    if (snap || length <= 0)
    {
        for (size_t i = 0; i < ramps.size(); ++i)
            ramps[i].snapTo(targets[i]);
        gliding = 0;
        return true;
    }

    bool changed = false;
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        // Restarting here would stretch the glide, since glideTo always sets the full length.
        if (targets[i] == ramps[i].target)
            continue; // a glide in progress carries on
        // At 44100 Hz the length is 661 samples, counted from the current value even in mid-glide.
        ramps[i].glideTo(targets[i], length);
        gliding |= bit((int)i);
        changed = true;
    }
    return changed;
}

} // namespace trv
