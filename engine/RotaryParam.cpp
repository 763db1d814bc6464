/*
 * Makes a float parameter that rests only on a fixed list of values, spaced evenly over the
 * normalised range whatever their size. makeRange hands the host-facing conversions to the static
 * helpers, which all work from the position in the list. The lists must be in ascending order, as
 * the first and last entries become the range limits.
 */
#include "RotaryParam.h"

#include "Params.h"

#include <cmath>

namespace trv
{

namespace
{
// The end values of these lists equal the minimum and maximum of the matching table rows, so
// change both together.
const std::vector<float> ratioDetents{2.0f, 4.0f, 6.0f, 10.0f};
const std::vector<float> attackDetents{0.01f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f};
const std::vector<float> releaseDetents{100.0f, 200.0f, 400.0f, 600.0f, 800.0f, 1200.0f, 1600.0f};
const std::vector<float> noDetents;
} // namespace

const std::vector<float>& RotaryParam::detentValues(int index)
{
    switch (index)
    {
        case idx::ratio:
            return ratioDetents;
        case idx::attack:
            return attackDetents;
        case idx::release:
            return releaseDetents;
        default:
            return noDetents;
    }
}

int RotaryParam::nearestDetent(const std::vector<float>& detents, float value)
{
    if (detents.size() < 2)
        return 0;

    int best = 0;
    float bestDistance = std::abs(detents[0] - value);
    for (int k = 1; k < (int)detents.size(); ++k)
    {
        const float distance = std::abs(detents[(size_t)k] - value);
        // The strict comparison keeps the lower detent on a tie: a ratio of 3 gives 2. NaN never
        // compares as nearer and leaves index 0.
        if (distance < bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

float RotaryParam::detentFromNormalised(const std::vector<float>& detents, float normalised)
{
    if (detents.empty())
        return normalised;

    const int last = (int)detents.size() - 1;
    // nearbyint rounds half to even in the default rounding mode.
    const float position = std::nearbyint((float)last * normalised);
    // Written as a negation so that NaN, as well as a negative position, ends at the first detent
    // before the conversion to int.
    if (!(position >= 0.0f))
        return detents.front();
    return detents[(size_t)std::min((int)position, last)];
}

float RotaryParam::normalisedFromValue(const std::vector<float>& detents, float value)
{
    // A single detent would make the division below 0 / 0.
    if (detents.size() < 2)
        return 0.0f;
    return (float)nearestDetent(detents, value) / (float)(detents.size() - 1);
}

float RotaryParam::snapToDetent(const std::vector<float>& detents, float value)
{
    if (detents.empty())
        return value;
    return detents[(size_t)nearestDetent(detents, value)];
}

juce::NormalisableRange<float> RotaryParam::makeRange(const std::vector<float>& detents)
{
    // The list must not be empty, so detentValues must have been asked for the ratio, attack or
    // release. Each lambda keeps its own copy of the list.
    const float start = detents.front();
    const float end = detents.back();
    return juce::NormalisableRange<float>(
        start, end, [detents](float, float, float v) { return detentFromNormalised(detents, v); },
        [detents](float, float, float v) { return normalisedFromValue(detents, v); },
        [detents](float, float, float v) { return snapToDetent(detents, v); });
}

RotaryParam::RotaryParam(const juce::ParameterID& parameterId, const juce::String& paramName,
                         std::vector<float> detents, float defaultValue,
                         const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat(parameterId, paramName, makeRange(detents), defaultValue, attributes)
{
    numSteps = (int)detents.size();
}

RotaryParam::~RotaryParam() = default;

} // namespace trv
