/*
 * Fills h with the prototype taps first, then derives two reordered copies from it. Both copies
 * read h, so they must follow its normalisation, and a later change to h would leave them stale.
 * The factor must stay within 1 to 8, the bounds the arrays are sized for.
 */
#include "OversamplingFilter.h"

#include "DspMath.h"

#include <cmath>

namespace trv
{

namespace
{
void designLowPass(OversamplingFilter& filter)
{
    const int a = filter.factor;
    const int centre = 12 * a;
    double total = 0.0;
    for (int i = 0; i < filter.numTaps; ++i)
    {
        const double offset = (double)(i - centre);
        // At the centre the quotient would be 0 / 0, so its limit 1 / a stands in.
        const double sinc = i == centre ? 1.0 / a : std::sin(offset * pi / a) / (offset * pi);
        const double window = 0.42 - 0.5 * std::cos(i * pi / centre) + 0.08 * std::cos(2.0 * i * pi / centre);
        filter.h[(size_t)i] = sinc * window;
        total += filter.h[(size_t)i];
    }
    for (int i = 0; i < filter.numTaps; ++i)
        filter.h[(size_t)i] /= total;
}

void splitPhases(OversamplingFilter& filter)
{
    constexpr int maxPhaseTaps = OversamplingFilter::maxPhaseTaps;
    const int t = filter.factor;
    for (int j = 0; j < t; ++j)
    {
        int k = 0;
        // At factor 2 the 49 taps split into 25 for phase 0 and 24 for phase 1.
        for (; j + k * t < filter.numTaps; ++k)
            filter.phaseTaps[(size_t)j][(size_t)k] = t * filter.h[(size_t)(j + k * t)];
        filter.phaseLength[(size_t)j] = k;
    }
    for (int k = 0; k < maxPhaseTaps; ++k)
        for (int j = 0; j < t; ++j)
            filter.phaseTapsByTap[(size_t)k][(size_t)j] = filter.phaseTaps[(size_t)j][(size_t)k];
}
void reverseTaps(OversamplingFilter& filter)
{
    for (int i = 0; i < filter.numTaps; ++i)
        filter.reversedTaps[(size_t)i] = filter.h[(size_t)(filter.numTaps - 1 - i)];
}
} // namespace

OversamplingFilter OversamplingFilter::design(int factor) noexcept
{
    OversamplingFilter filter;
    filter.factor = factor;
    filter.numTaps = 24 * factor + 1;
    if (factor == 1)
        filter.h[12] = 1.0;
    else
        designLowPass(filter);
    splitPhases(filter);
    reverseTaps(filter);
    return filter;
}

} // namespace trv
