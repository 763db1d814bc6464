/*
 * Holds the parameter rows and turns raw values into numbers the engine can use. Rows are found by
 * position, so both tables must keep the idx order. The look-ahead helpers form a chain: a raw
 * choice becomes an index, the index a time, and the time a whole number of samples.
 */
#include "ParamTable.h"

#include <algorithm>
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

// These starting values differ from the fallback column: the threshold starts at 0 dB but falls
// back to -18 dB. makeParameter takes its defaults from here, while setHostParam uses the fallback
// for a non-finite value.
const std::array<float, numValues> paramDefaults{
    0.0f, 0.0f, 2.0f, 0.01f, 100.0f, 0.0f, 70.0f, 100.0f, 15.0f, 20000.0f, 0.0f, 100.0f,
    0.0f, 0.0f, 0.0f, 0.0f,  0.0f,   0.0f, 0.0f,  0.0f,   0.0f,  10.0f,    0.0f};
// clang-format on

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
    // The range raises a proportion to the power of the skew, so solving proportion ^ skew = 0.5
    // puts the centre value at mid-travel. The range row gives 12 / 70 = 0.171 and a skew of about
    // 0.39. The centre must lie strictly between the limits, or the logarithms give no usable
    // skew.
    const float proportion = (row.skewCentre - row.minimum) / (row.maximum - row.minimum);
    return std::log(0.5f) / std::log(proportion);
}

int lookaheadIndex(float rawChoice)
{
    // NaN would pass through the clamp and make the conversion to int undefined.
    if (!std::isfinite(rawChoice))
        return 0;
    // Adding 0.5 before truncating rounds to the nearest choice, so 2.6 gives 3. The clamp keeps
    // the index within the seven times.
    return (int)(std::clamp(rawChoice, 0.0f, 6.0f) + 0.5f);
}

double lookaheadMs(float rawChoice)
{
    static constexpr double times[]{0.0, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0};
    return times[lookaheadIndex(rawChoice)];
}

int lookaheadSamples(double sampleRate, float rawChoice)
{
    const double samples = std::round(sampleRate * 0.001 * lookaheadMs(rawChoice));
    // At 48 kHz, 3 ms gives 144 samples.
    return (int)std::clamp(samples, 0.0, 8191.0);
}

} // namespace trv
