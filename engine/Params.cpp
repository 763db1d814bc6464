/*
 * Builds the host parameters from the table and converts their values to and from display text.
 * layout walks the rows in index order, and makeParameter picks the parameter class by kind. The
 * text functions are attached to the float and rotary parameters, so formatting and parsing have
 * to agree on units, above all for the release, which is held in milliseconds but shown in
 * seconds.
 */
#include "Params.h"

#include "RotaryParam.h"

#include <cmath>

namespace trv
{

using K = ParamKind;

namespace
{
const juce::StringArray clipItems{"Off", "Normal", "Soft"};
// An item's position is the raw value that lookaheadMs receives, so this order must match its
// times: item 4 reads 3 ms and times[4] is 3.0.
const juce::StringArray lookaheadItems{"Off", "0.5 ms", "1 ms", "2 ms", "3 ms", "5 ms", "10 ms"};

juce::AudioParameterFloatAttributes textAttributes(int index)
{
    const auto& row = paramSpecs[(size_t)index];
    // The unit goes in the label, so the value text is made without it. The lambdas capture the
    // index by value because they outlive this call.
    return juce::AudioParameterFloatAttributes()
        .withLabel(index == idx::release ? juce::String("s") : juce::String(row.unit))
        .withStringFromValueFunction([index](float v, int) { return formatParamValue(index, v, false); })
        .withValueFromStringFunction([index](const juce::String& t) { return parseParamText(index, t); });
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(int index)
{
    const auto& row = paramSpecs[(size_t)index];
    const juce::ParameterID parameterId{row.id, 1};
    const float defaultValue = paramDefaults[(size_t)index];

    switch (row.kind)
    {
        case K::floating:
            return std::make_unique<juce::AudioParameterFloat>(
                parameterId, row.name,
                juce::NormalisableRange<float>(row.minimum, row.maximum, row.interval, skewOf(row)),
                defaultValue, textAttributes(index));
        case K::rotary:
            return std::make_unique<RotaryParam>(parameterId, row.name, RotaryParam::detentValues(index),
                                                 defaultValue, textAttributes(index));
        case K::boolean:
            return std::make_unique<juce::AudioParameterBool>(parameterId, row.name, defaultValue > 0.5f);
        case K::choice:
            return std::make_unique<juce::AudioParameterChoice>(
                parameterId, row.name, index == idx::clip ? clipItems : lookaheadItems, 0);
        case K::hidden:
            break;
    }
    return nullptr;
}

juce::String withUnitSuffix(juce::String text, const char* unit, bool withUnit)
{
    if (withUnit && *unit != 0)
        text << " " << unit;
    return text;
}
} // namespace

int indexOfId(const juce::String& id)
{
    for (int i = 0; i < numValues; ++i)
        if (id == paramSpecs[(size_t)i].id)
            return i;
    return -1;
}

juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (int i = 0; i < numValues; ++i)
        if (isHostParam(i))
            result.add(makeParameter(i));
    return result;
}

juce::String formatParamValue(int index, float value, bool withUnit)
{
    const auto& row = paramSpecs[(size_t)index];

    if (index == idx::hp && value <= 15.0f)
        return "Off";
    if (index == idx::lp && value >= 20000.0f)
        return "Off";
    if (index == idx::rms && value <= 0.0f)
        return "Peak";
    if (index == idx::rms && value >= 100.0f)
        return "RMS";
    if (index == idx::drive && value <= 0.0f)
        return "Clean";
    // The ratio's suffix joins the number directly, without the space that withUnitSuffix inserts.
    if (index == idx::ratio)
        return juce::String(value, 0) + (withUnit ? ":1" : "");
    if (index == idx::attack)
    {
        // Short attacks need more decimals: 0.01 would read as 0.0 with one.
        const int decimals = value < 0.05f ? 2 : (value < 1.0f ? 1 : 0);
        return withUnitSuffix(juce::String(value, decimals), "ms", withUnit);
    }
    if (index == idx::release)
    {
        if (value >= 1500.0f)
            return "Auto";
        return withUnitSuffix(juce::String(value * 0.001f, 1), "s", withUnit);
    }
    return withUnitSuffix(juce::String(value, row.interval < 1.0f ? 1 : 0), row.unit, withUnit);
}

float parseParamText(int index, const juce::String& text)
{
    // Text without a number parses as 0, which already suits Peak and Clean, but RMS stands for
    // 100.
    if (index == idx::rms && text.equalsIgnoreCase("rms"))
        return 100.0f;

    const float number = text.replaceCharacter(',', '.').getFloatValue();

    if (index == idx::release)
    {
        if (text.trim().startsWithIgnoreCase("a"))
            return 1600.0f;
        // Numbers up to 2 are taken as seconds and larger ones as milliseconds, so 0.4 and 400
        // both give 400. The two cannot be confused, as the range starts at 100 ms.
        return number <= 2.0f ? number * 1000.0f : number;
    }
    return number;
}

} // namespace trv
