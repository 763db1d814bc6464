#include "EngineRamps.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trv
{

namespace
{
// Prewarped integrator gain of the key filters; the frequency is kept below 0.45 fs.
double filterGain(double frequency, double sampleRate) noexcept
{
    return std::tan(pi * std::min(frequency / sampleRate, 0.45));
}

double clamp01(double value) noexcept
{
    return std::clamp(value, 0.0, 1.0);
}
} // namespace

std::array<double, EngineRamps::count> EngineRamps::targetsFor(const ParamSnapshot& snapshot,
                                                               double sampleRate) noexcept
{
    std::array<double, count> t{};
    for (int i = 0; i < numValues; ++i)
        t[(size_t)i] = (double)clampToRange(i, snapshot[(size_t)i]);

    // Parameters whose engine units differ from their own.
    t[idx::makeup] = std::exp(t[idx::makeup] * dbToGainFactor);
    t[idx::release] =
        poleCoefficient(t[idx::release] >= 1500.0 ? 225.0 : 0.375 * t[idx::release], sampleRate);
    t[idx::mix] *= 0.01;
    t[idx::hp] = filterGain(t[idx::hp], sampleRate);
    t[idx::lp] = filterGain(t[idx::lp], sampleRate);
    t[idx::keyGain] = std::exp(t[idx::keyGain] * dbToGainFactor);
    t[idx::link] *= 0.01;
    t[idx::rms] *= 0.01;
    t[idx::drive] *= 0.01;
    t[idx::outputTrim] = std::exp(t[idx::outputTrim] * dbToGainFactor);

    // Derived control values come from the raw snapshot values.
    const double attackMs = snapshot[idx::attack];
    const double attackTime = (1.0 + 1.4 / (1.0 + 0.65 * attackMs)) * attackMs + 0.43;
    t[autoRelease] = (double)snapshot[idx::release] >= 1500.0 ? 1.0 : 0.0;
    t[attackFastBlend] = clamp01((1.0 - attackMs) / 0.99);
    t[attackShape] = clamp01(std::pow(attackMs / 30.0, 0.72));
    t[attackCoef] = poleCoefficient(attackTime, sampleRate);
    t[clipHard] = snapshot[idx::clip] == 1.0f ? 1.0 : 0.0;
    t[clipSoft] = snapshot[idx::clip] == 2.0f ? 1.0 : 0.0;
    t[hpOn] = snapshot[idx::hp] > 15.0f ? 1.0 : 0.0;
    t[lpOn] = snapshot[idx::lp] < 20000.0f ? 1.0 : 0.0;
    return t;
}

bool EngineRamps::sameAsLast(const ParamSnapshot& snapshot, double sampleRate) const noexcept
{
    // Equal bits make equal targets; a snapshot that differs only in the sign of a zero is simply
    // computed again.
    return lastValid && sampleRate == lastRate &&
           std::memcmp(snapshot.data(), lastSnapshot.data(), sizeof(float) * snapshot.size()) == 0;
}

bool EngineRamps::updateTargets(const ParamSnapshot& snapshot, double sampleRate, bool snap) noexcept
{
    // The same values make the same targets, which every ramp already holds.
    if (!snap && sameAsLast(snapshot, sampleRate))
        return false;

    const auto targets = targetsFor(snapshot, sampleRate);
    const int length = glideLength(sampleRate);
    lastSnapshot = snapshot;
    lastRate = sampleRate;
    lastValid = std::all_of(targets.begin(), targets.end(), [](double t) { return t == t; });

    if (snap || length <= 0)
    {
        for (size_t i = 0; i < ramps.size(); ++i)
            ramps[i].snapTo(targets[i]);
        gliding = 0;
        samplesLeft = 0;
        return true;
    }

    bool changed = false;
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        if (targets[i] == ramps[i].target)
            continue; // a glide in progress carries on
        ramps[i].glideTo(targets[i], length);
        gliding |= std::uint32_t{1} << i;
        samplesLeft = length;
        changed = true;
    }
    return changed;
}

} // namespace trv
