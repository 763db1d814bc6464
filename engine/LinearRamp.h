#pragma once

namespace trv
{

// Cross-fade of two values: a at w <= 0, b at w >= 1, linear in between. Every switch in the signal
// path goes through this so that a ramped 0/1 weight becomes a click-free cross-fade.
inline double blend(double a, double b, double w) noexcept
{
    if (w <= 0.0)
        return a;
    if (w >= 1.0)
        return b;
    return a + (b - a) * w;
}

// A value that glides in a straight line to its target over a fixed number of samples.
// Ours rather than juce::SmoothedValue: every glide lasts exactly the same number of samples from
// wherever the value is, and those steps are part of the engine's arithmetic.
struct LinearRamp
{
    double current = 0.0;
    double target = 0.0;
    double step = 0.0;
    int countdown = 0;

    // Starts a new glide of `length` samples from wherever the value is now.
    void glideTo(double newTarget, int length) noexcept
    {
        target = newTarget;
        step = (newTarget - current) / length;
        countdown = length;
    }

    void snapTo(double newTarget) noexcept
    {
        current = target = newTarget;
        countdown = 0;
    }

    void advance() noexcept
    {
        if (countdown <= 0)
            return;
        if (--countdown == 0)
            current = target;
        else
            current += step;
    }
};

} // namespace trv
