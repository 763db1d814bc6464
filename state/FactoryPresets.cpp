/*
 * Holds the table of built-in presets, writes a chosen row into the processor and tells whether
 * the live settings still equal the recorded row. Loading writes the values and then stores the
 * row number in preset; the matching test reads that number back and compares with the same table.
 * Applying a stored preset sets the number from its base attribute. Row numbers are table
 * positions, so reordering the table would change what saved base numbers refer to.
 */
#include "FactoryPresets.h"

#include "../display/Translations.h"
#include "../engine/Processor.h"

#include <cmath>

namespace trv
{

namespace
{
// Thirteen columns differ between rows; range, trim, link, analog, clip, listen, bypass, outputTrim,
// fadeRate and fadeOut are the same in all of them.
constexpr std::array<float, numValues> row(float threshold, float makeup, float ratio, float attack,
                                           float release, float knee, float mix, float hp, float lp,
                                           float rms, float drive, float external, float lookahead)
{
    // The values go in index order, which differs from the parameter order: the fixed range of 70
    // sits between knee and mix, and lookahead comes at index 19, after listen and bypass.
    return {threshold, makeup, ratio, attack, release,  knee, 70.0f, mix,       hp,   lp,    0.0f, 100.0f,
            rms,       drive,  0.0f,  0.0f,   external, 0.0f, 0.0f,  lookahead, 0.0f, 10.0f, 0.0f};
}

constexpr float matchTolerance = 0.001f;
} // namespace

// clang-format off
const std::array<FactoryPreset, numFactoryPresets> factoryPresets{{
    //                                          thr    mk    ratio atk    rel     knee  mix    hp     lp       rms   drive ext  la
    {"Mix Bus  /  Silk",       "Mix",    row(-18.0f, 0.0f, 2.0f, 30.0f, 1600.0f, 6.0f, 100.0f, 80.0f, 20000.0f, 18.0f, 0.0f, 0.0f, 0.0f)},
    {"Mix Bus  /  Tight",      "Mix",    row(-20.0f, 1.0f, 2.0f, 10.0f, 200.0f, 4.0f,  100.0f, 95.0f, 20000.0f, 20.0f, 10.0f, 0.0f, 0.0f)},
    {"Master  /  Transparent", "Master", row(-15.0f, 0.0f, 2.0f, 30.0f, 1600.0f, 12.0f, 100.0f, 65.0f, 20000.0f, 50.0f, 0.0f, 0.0f, 0.0f)},
    {"Master  /  Warm Tape",   "Master", row(-16.0f, 0.5f, 2.0f, 30.0f, 1600.0f, 9.0f, 100.0f, 85.0f, 16000.0f, 35.0f, 22.0f, 0.0f, 0.0f)},
    {"Drums  /  Punch",        "Drums",  row(-22.0f, 2.0f, 4.0f, 30.0f, 100.0f, 3.0f,  90.0f,  70.0f, 20000.0f, 10.0f, 18.0f, 0.0f, 0.0f)},
    {"Drums  /  Parallel",     "Drums",  row(-30.0f, 5.0f, 10.0f, 3.0f, 100.0f, 2.0f,  35.0f,  55.0f, 14000.0f, 0.0f,  40.0f, 0.0f, 0.0f)},
    {"Bass  /  Anchor",        "Bass",   row(-23.0f, 2.0f, 4.0f, 10.0f, 400.0f, 6.0f,  100.0f, 25.0f, 7500.0f,  60.0f, 22.0f, 0.0f, 0.0f)},
    {"Vocals  /  Stack",       "Vocals", row(-24.0f, 1.0f, 2.0f, 10.0f, 1600.0f, 9.0f, 95.0f,  120.0f, 11000.0f, 55.0f, 10.0f, 0.0f, 0.0f)},
    {"Keys  /  Velvet",        "Keys",   row(-25.0f, 1.0f, 2.0f, 30.0f, 800.0f, 10.0f, 85.0f,  105.0f, 20000.0f, 60.0f, 15.0f, 0.0f, 0.0f)},
    {"Bass Sidechain",         "Bass",   row(-26.0f, 0.0f, 6.0f, 1.0f,  200.0f, 3.0f,  100.0f, 30.0f, 2200.0f,  5.0f,  0.0f,  1.0f, 3.0f)},
    {"Init  /  Clean",         "Mix",    row(0.0f,   0.0f, 2.0f, 10.0f, 200.0f, 6.0f,  100.0f, 15.0f, 20000.0f, 0.0f,  0.0f,  0.0f, 0.0f)},
    {"Bus  /  Classic",        "Mix",    row(-20.0f, 0.0f, 4.0f, 1.0f,  600.0f, 3.0f,  100.0f, 15.0f, 20000.0f, 0.0f,  0.0f,  0.0f, 0.0f)},
    {"Default",                "Mix",    row(0.0f,   0.0f, 2.0f, 0.01f, 100.0f, 0.0f,  100.0f, 15.0f, 20000.0f, 0.0f,  0.0f,  0.0f, 0.0f)},
}};
// clang-format on

juce::String factoryDisplayName(int row, bool spanish)
{
    if (row < 0 || row >= numFactoryPresets)
        return {};
    const auto shown = juce::String(factoryPresets[(size_t)row].name).replace("  /  ", " / ");
    return localise(shown, spanish);
}

void Processor::loadFactoryPreset(int row)
{
    if (row < 0 || row >= numFactoryPresets)
        return;
    const auto& values = factoryPresets[(size_t)row].values;

    // Writing index 17 as well switches listen off with the rest of the row.
    for (int i = idx::threshold; i <= idx::listen; ++i)
        setValue(i, values[(size_t)i]);
    // The loop ends before bypass at index 18 and nothing below writes it, so loading a row leaves
    // it as it is.
    setValue(idx::outputTrim, values[idx::outputTrim]);
    setValue(idx::fadeRate, values[idx::fadeRate]);
    setHostParam(idx::lookahead, values[idx::lookahead]);
    // Row 12 alone also resets fadeOut; after any other row the current fadeOut stays in force.
    if (row == defaultFactoryPreset)
        setHostParam(idx::fadeOut, 0.0f);
    preset.exchange(row);
}

bool Processor::matchesFactoryPreset() const
{
    // Clamped because it indexes the table: a stored 20 would be compared with row 12, and -1 with
    // row 0.
    const int row = juce::jlimit(0, numFactoryPresets - 1, preset.load());
    const auto& values = factoryPresets[(size_t)row].values;

    // Against a threshold of -18, a live -18.0005 is within the tolerance and matches, while
    // -18.01 does not.
    for (int i = idx::threshold; i <= idx::external; ++i)
        if (std::abs(liveValue(i) - values[(size_t)i]) > matchTolerance) // NaN differences never count
            return false;
    // These three must be exactly equal; 0 and 10 are the outputTrim and fadeRate that row() gives
    // every preset. Listen, bypass and fadeOut are not compared, so changing them does not end a
    // match.
    return liveValue(idx::lookahead) == values[idx::lookahead] && liveValue(idx::outputTrim) == 0.0f &&
           liveValue(idx::fadeRate) == 10.0f;
}

} // namespace trv
