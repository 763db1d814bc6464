#include "Params.h"

#include "RotaryParam.h"

#include <cmath>

namespace trv
{

using K = ParamKind;

// clang-format off
const std::array<ParamSpec, numValues> paramSpecs{{
    // id            name                   unit   min      max      interval fallback  skewCentre kind
    {"threshold",  "Threshold",          "dB",  -60.0f,  10.0f,   0.1f,    -18.0f,   -10.0f,   K::floating},
    {"makeup",     "Makeup",             "dB",  -18.0f,  18.0f,   0.1f,    0.0f,     0.0f,     K::floating},
    {"ratio",      "Ratio",              ":1",  2.0f,    10.0f,   1.0f,    2.0f,     4.0f,     K::rotary},
    {"attack",     "Attack",             "ms",  0.01f,   30.0f,   0.01f,   30.0f,    1.0f,     K::rotary},
    {"release",    "Release",            "ms",  100.0f,  1600.0f, 1.0f,    1600.0f,  600.0f,   K::rotary},
    {"knee",       "Knee",               "dB",  0.0f,    24.0f,   0.1f,    6.0f,     12.0f,    K::floating},
    {"range",      "Range",              "dB",  0.0f,    70.0f,   0.1f,    4.0f,     12.0f,    K::floating},
    {"mix",        "Mix",                "%",   0.0f,    100.0f,  0.1f,    100.0f,   50.0f,    K::floating},
    {"hp",         "SC High Pass",       "Hz",  15.0f,   2000.0f, 1.0f,    80.0f,    200.0f,   K::floating},
    {"lp",         "SC Low Pass",        "Hz",  500.0f,  20000.0f,10.0f,   20000.0f, 5000.0f,  K::hidden},
    {"trim",       "SC Gain",            "dB",  -24.0f,  24.0f,   0.1f,    0.0f,     0.0f,     K::hidden},
    {"link",       "Stereo Link",        "%",   0.0f,    100.0f,  1.0f,    100.0f,   50.0f,    K::floating},
    {"rms",        "RMS Blend",          "%",   0.0f,    100.0f,  1.0f,    18.0f,    50.0f,    K::floating},
    {"drive",      "Colour",             "%",   0.0f,    100.0f,  1.0f,    0.0f,     50.0f,    K::floating},
    {"analog",     "Analog",             "",    0.0f,    1.0f,    1.0f,    0.0f,     0.5f,     K::boolean},
    {"clip",       "Clip",               "",    0.0f,    2.0f,    1.0f,    0.0f,     1.0f,     K::choice},
    {"external",   "External Sidechain", "",    0.0f,    1.0f,    1.0f,    0.0f,     0.5f,     K::boolean},
    {"listen",     "SC Listen",          "",    0.0f,    1.0f,    1.0f,    0.0f,     0.5f,     K::boolean},
    {"bypass",     "Bypass",             "",    0.0f,    1.0f,    1.0f,    0.0f,     0.5f,     K::boolean},
    {"lookahead",  "Lookahead",          "ms",  0.0f,    6.0f,    1.0f,    0.0f,     3.0f,     K::choice},
    {"outputTrim", "Trim",               "dB",  -18.0f,  18.0f,   0.1f,    0.0f,     0.0f,     K::floating},
    {"fadeRate",   "Rate-S",             "s",   1.0f,    60.0f,   0.1f,    10.0f,    10.0f,    K::floating},
    {"fadeOut",    "Fade Out",           "",    0.0f,    1.0f,    1.0f,    0.0f,     0.5f,     K::boolean},
}};

const std::array<float, numValues> paramDefaults{
    0.0f, 0.0f, 2.0f, 0.01f, 100.0f, 0.0f, 70.0f, 100.0f, 15.0f, 20000.0f, 0.0f, 100.0f,
    0.0f, 0.0f, 0.0f, 0.0f,  0.0f,   0.0f, 0.0f,  0.0f,   0.0f,  10.0f,    0.0f};
// clang-format on

namespace
{
const juce::StringArray clipItems{"Off", "Normal", "Soft"};
const juce::StringArray lookaheadItems{"Off", "0.5 ms", "1 ms", "2 ms", "3 ms", "5 ms", "10 ms"};

juce::AudioParameterFloatAttributes textAttributes(int index)
{
    const auto& row = paramSpecs[(size_t)index];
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

float clampToRange(int index, float value)
{
    const auto& row = paramSpecs[(size_t)index];
    if (value < row.minimum)
        return row.minimum;
    if (value > row.maximum)
        return row.maximum;
    return value;
}

float skewOf(const ParamSpec& row)
{
    const float proportion = (row.skewCentre - row.minimum) / (row.maximum - row.minimum);
    return std::log(0.5f) / std::log(proportion);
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
    if (index == idx::ratio)
        return juce::String(value, 0) + (withUnit ? ":1" : "");
    if (index == idx::attack)
    {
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
    if (index == idx::rms && text.equalsIgnoreCase("rms"))
        return 100.0f;

    const float number = text.replaceCharacter(',', '.').getFloatValue();

    if (index == idx::release)
    {
        if (text.trim().startsWithIgnoreCase("a"))
            return 1600.0f;
        return number <= 2.0f ? number * 1000.0f : number;
    }
    return number;
}

int lookaheadIndex(float rawChoice)
{
    if (!std::isfinite(rawChoice))
        return 0;
    return (int)(juce::jlimit(0.0f, 6.0f, rawChoice) + 0.5f);
}

double lookaheadMs(float rawChoice)
{
    static constexpr double times[]{0.0, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0};
    return times[lookaheadIndex(rawChoice)];
}

int lookaheadSamples(double sampleRate, float rawChoice)
{
    const double samples = std::round(sampleRate * 0.001 * lookaheadMs(rawChoice));
    return (int)juce::jlimit(0.0, 8191.0, samples);
}

} // namespace trv
