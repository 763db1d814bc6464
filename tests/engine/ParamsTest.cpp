/*
 * Checks the parameter layer both on its own and through a live Processor. What a host sees is
 * compared with the rows of paramSpecs and paramDefaults, and values are then followed through
 * skewing, snapping to detents, formatting and text entry. Tests that need parameters build a
 * fresh Processor, so no setting carries over between them; the skew, formatting and look-ahead
 * tests call free functions directly. JUCE's parameter calls carry normalised positions from 0 to
 * 1 while the tables hold plain values, so many checks convert between the two.
 */
#include "engine/Params.h"
#include "engine/Processor.h"
#include "engine/RotaryParam.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trv;

namespace
{
// The id must belong to a host parameter: the tree gives null for others, such as lp, and the
// result is dereferenced here.
juce::RangedAudioParameter& param(Processor& p, const char* id)
{
    return *p.getTree().getParameter(id);
}
} // namespace

TEST(Params, LayoutTakesRangesAndDefaultsFromTheTable)
{
    Processor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), numHostParams);
    // lp has a live value in the processor but must stay out of the host's parameter tree.
    EXPECT_EQ(processor.getTree().getParameter("lp"), nullptr);
    EXPECT_EQ(processor.getTree().getParameter("trim"), nullptr);

    // Advances only on host values, so hidden rows are skipped without shifting the match. This
    // also pins the host list to the order of the table.
    int hostIndex = 0;
    for (int i = 0; i < numValues; ++i)
    {
        if (!isHostParam(i))
            continue;
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[hostIndex++]);
        ASSERT_NE(p, nullptr);
        const auto& row = paramSpecs[(size_t)i];
        EXPECT_FLOAT_EQ(p->getNormalisableRange().start, row.minimum) << row.id;
        EXPECT_FLOAT_EQ(p->getNormalisableRange().end, row.maximum) << row.id;
        // JUCE reports the default as a normalised position, so it goes back to a plain value
        // before the comparison.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), paramDefaults[(size_t)i]) << row.id;
        EXPECT_FLOAT_EQ(processor.liveValue(i), paramDefaults[(size_t)i]) << row.id;
    }
}

TEST(Params, KindsLabelsAndSteps)
{
    Processor processor;
    // The label is in seconds although the values are held in milliseconds: 400 is shown as 0.4.
    EXPECT_EQ(param(processor, "release").getLabel(), "s");
    EXPECT_EQ(param(processor, "threshold").getLabel(), "dB");
    // Stepped controls report their number of detents, here 2, 4, 6 and 10.
    EXPECT_EQ(param(processor, "ratio").getNumSteps(), 4);
    EXPECT_EQ(param(processor, "attack").getNumSteps(), 7);
    EXPECT_TRUE(param(processor, "release").isDiscrete());
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(&param(processor, "analog")), nullptr);
    auto* clip = dynamic_cast<juce::AudioParameterChoice*>(&param(processor, "clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->choices, juce::StringArray({"Off", "Normal", "Soft"}));
    auto* lookahead = dynamic_cast<juce::AudioParameterChoice*>(&param(processor, "lookahead"));
    ASSERT_NE(lookahead, nullptr);
    // The parameter's value is the index of the choice, so index 6 is the longest look-ahead, not
    // 6 ms.
    EXPECT_EQ(lookahead->choices.size(), 7);
    EXPECT_EQ(lookahead->choices[6], "10 ms");
}

TEST(Params, SkewOfUnevenRanges)
{
    // In a JUCE range a skew above 1 gives the upper end more of the travel and one below 1 gives
    // it to the lower end; 1 is linear.
    EXPECT_NEAR(skewOf(paramSpecs[idx::threshold]), 2.060, 0.001);
    EXPECT_NEAR(skewOf(paramSpecs[idx::range]), 0.393, 0.001);
    EXPECT_NEAR(skewOf(paramSpecs[idx::hp]), 0.292, 0.001);
    EXPECT_NEAR(skewOf(paramSpecs[idx::fadeRate]), 0.369, 0.001);
    EXPECT_FLOAT_EQ(skewOf(paramSpecs[idx::makeup]), 1.0f);
    EXPECT_FLOAT_EQ(skewOf(paramSpecs[idx::mix]), 1.0f);
}

TEST(Params, DetentConversions)
{
    Processor processor;
    auto& ratio = param(processor, "ratio");
    EXPECT_FLOAT_EQ(ratio.convertFrom0to1(0.5f), 6.0f); // 1.5 ties to the even index 2
    // Four detents make three intervals: 0.4 * 3 = 1.2 rounds to index 1, which is 4.
    EXPECT_FLOAT_EQ(ratio.convertFrom0to1(0.4f), 4.0f);
    EXPECT_FLOAT_EQ(ratio.convertFrom0to1(0.0f), 2.0f);
    EXPECT_FLOAT_EQ(ratio.convertFrom0to1(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(ratio.convertTo0to1(10.0f), 1.0f);
    // 5 lies midway between 4 and 6. Snapping a plain value keeps the lower detent, unlike the tie
    // between positions above, which goes to the even index.
    EXPECT_FLOAT_EQ(ratio.getNormalisableRange().snapToLegalValue(5.0f), 4.0f);

    auto& release = param(processor, "release");
    EXPECT_FLOAT_EQ(release.getNormalisableRange().snapToLegalValue(300.0f), 200.0f);
    // 300 snaps to 200 first, index 1 of the seven detents, so the position is 1/6 and not a point
    // between two detents.
    EXPECT_FLOAT_EQ(release.convertTo0to1(300.0f), 1.0f / 6.0f);

    const auto& detents = RotaryParam::detentValues(idx::attack);
    EXPECT_EQ(RotaryParam::nearestDetent(detents, 0.2f), 1); // tie between 0.1 and 0.3 keeps the lower
    EXPECT_EQ(RotaryParam::nearestDetent({5.0f}, 100.0f), 0);
    // A position below 0 is held at the first detent.
    EXPECT_FLOAT_EQ(RotaryParam::detentFromNormalised(detents, -0.5f), 0.01f);
}

TEST(Params, FormatValueTexts)
{
    struct Case
    {
        int index;
        float value;
        bool withUnit;
        const char* expected;
    };
    // Some ends of a range read as words: hp is off at its minimum, lp at its maximum, and the
    // longest release is Auto. The unit flag can change the form as well as add a suffix, as in 4
    // and 4:1, and words never take a unit.
    const Case cases[]{
        {idx::threshold, -18.0f, false, "-18.0"}, {idx::threshold, -18.0f, true, "-18.0 dB"},
        {idx::ratio, 4.0f, false, "4"},           {idx::ratio, 4.0f, true, "4:1"},
        {idx::attack, 0.01f, false, "0.01"},      {idx::attack, 0.01f, true, "0.01 ms"},
        {idx::attack, 0.1f, false, "0.1"},        {idx::attack, 0.3f, true, "0.3 ms"},
        {idx::attack, 1.0f, false, "1"},          {idx::attack, 30.0f, true, "30 ms"},
        {idx::release, 400.0f, false, "0.4"},     {idx::release, 1200.0f, true, "1.2 s"},
        {idx::release, 1600.0f, true, "Auto"},    {idx::release, 1500.0f, false, "Auto"},
        {idx::hp, 15.0f, false, "Off"},           {idx::hp, 16.0f, false, "16"},
        {idx::hp, 80.0f, true, "80 Hz"},          {idx::lp, 20000.0f, true, "Off"},
        {idx::rms, 0.0f, false, "Peak"},          {idx::rms, 100.0f, false, "RMS"},
        {idx::rms, 18.0f, false, "18"},           {idx::drive, 0.0f, true, "Clean"},
        {idx::mix, 100.0f, true, "100.0 %"},      {idx::link, 100.0f, true, "100 %"},
        {idx::fadeRate, 10.0f, true, "10.0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatParamValue(c.index, c.value, c.withUnit), c.expected)
            << paramSpecs[(size_t)c.index].id << " " << c.value;
}

TEST(Params, TypedTextThroughTheParameters)
{
    Processor processor;
    struct Case
    {
        const char* id;
        const char* text;
        float expectedValue;
        const char* expectedText;
    };
    // Release text accepts both units: 0,4 is read as seconds and gives 400, while 250 is read as
    // milliseconds and snaps to 200. 2 means 2000 ms, beyond the last detent, so it lands on Auto.
    // A comma works as the decimal point, and numbers outside the range are clamped, as -99 is to
    // -60.
    const Case cases[]{
        {"release", "auto", 1600.0f, "Auto"},  {"release", "  A", 1600.0f, "Auto"},
        {"release", "a1", 1600.0f, "Auto"},    {"release", "0,4", 400.0f, "0.4"},
        {"release", "2", 1600.0f, "Auto"},     {"release", "250", 200.0f, "0.2"},
        {"hp", "Off", 15.0f, "Off"},           {"rms", "rms", 100.0f, "RMS"},
        {"rms", "peak", 0.0f, "Peak"},         {"drive", "clean", 0.0f, "Clean"},
        {"attack", "1,5", 1.0f, "1"},          {"threshold", "-12,5", -12.5f, "-12.5"},
        {"threshold", "-99", -60.0f, "-60.0"},
    };
    for (const auto& c : cases)
    {
        auto& p = param(processor, c.id);
        // Text becomes a normalised position, which is then turned back into both a value and a
        // text, so the round trip is covered too.
        const float normalised = p.getValueForText(c.text);
        EXPECT_NEAR(p.convertFrom0to1(normalised), c.expectedValue, 1e-3) << c.id << " <- " << c.text;
        EXPECT_EQ(p.getText(normalised, 100), c.expectedText) << c.id << " <- " << c.text;
    }
}

TEST(Params, LookaheadSamples)
{
    EXPECT_EQ(lookaheadSamples(48000.0, 0.0f), 0);
    // Index 6 is 10 ms, and 48 samples per millisecond make 480.
    EXPECT_EQ(lookaheadSamples(48000.0, 6.0f), 480);
    EXPECT_EQ(lookaheadSamples(44100.0, 5.0f), 221); // 220.5 goes away from zero
    // 10 ms would be 10000 samples at this rate; the result is capped at 8191.
    EXPECT_EQ(lookaheadSamples(1000000.0, 6.0f), 8191);
    // A non-finite index means no look-ahead, whereas a finite one beyond the list, such as 99
    // below, is held at the last choice.
    EXPECT_EQ(lookaheadSamples(48000.0, std::nanf("")), 0);
    EXPECT_EQ(lookaheadSamples(48000.0, INFINITY), 0);
    EXPECT_EQ(lookaheadSamples(48000.0, 99.0f), 480);
    // A fractional index rounds to the nearest choice: 1.4 gives index 1, 0.5 ms, and 1.5 gives
    // index 2, 1 ms.
    EXPECT_DOUBLE_EQ(lookaheadMs(1.4f), 0.5);
    EXPECT_DOUBLE_EQ(lookaheadMs(1.5f), 1.0);
}
