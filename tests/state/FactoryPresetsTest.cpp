/*
 * Checks the factory preset table and what happens to a Processor when one of its rows is loaded.
 * Loading writes a row into the live values and stores its number in preset; matchesFactoryPreset
 * then compares the live values with that row. Tests that must show a value being overwritten or
 * left alone first move the processor away from its defaults, then load and read back.
 */
#include "StateTestSupport.h"

#include "state/FactoryPresets.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

TEST(FactoryPresets, DefaultRowIsTheParameterDefaults)
{
    EXPECT_EQ(factoryPresets[defaultFactoryPreset].values, paramDefaults);
    EXPECT_STREQ(factoryPresets[9].name, "Bass Sidechain");
    EXPECT_STREQ(factoryPresets[6].tag, "Bass");
}

TEST(FactoryPresets, DisplayNames)
{
    EXPECT_EQ(factoryDisplayName(0, false), "Mix Bus / Silk");
    EXPECT_EQ(factoryDisplayName(0, true), "Bus de mezcla / Seda");
    EXPECT_EQ(factoryDisplayName(3, true), juce::String::fromUTF8("M\xc3\xa1ster / Cinta c\xc3\xa1lida"));
    EXPECT_EQ(factoryDisplayName(9, false), "Bass Sidechain");
    EXPECT_EQ(factoryDisplayName(12, true), "Default");
    for (int row = 0; row < numFactoryPresets; ++row)
        EXPECT_FALSE(factoryDisplayName(row, true).contains("  ")) << row;
    EXPECT_EQ(factoryDisplayName(13, false), "");
}

TEST(FactoryPresets, EveryRowMatchesRightAfterLoading)
{
    Processor processor;
    // Starting from changed values makes a load that skips one of them fail here; later rows have
    // to overwrite what the row before them left.
    disturb(processor);
    for (int row = 0; row < numFactoryPresets; ++row)
    {
        processor.loadFactoryPreset(row);
        EXPECT_EQ(processor.preset.load(), row);
        EXPECT_TRUE(processor.matchesFactoryPreset()) << row;
        EXPECT_EQ(processor.liveValue(idx::listen), 0.0f);
        for (int i = 0; i <= idx::external; ++i)
            EXPECT_NEAR(processor.liveValue(i), factoryPresets[(size_t)row].values[(size_t)i], 0.001f)
                << row << " " << i;
    }
}

TEST(FactoryPresets, SidechainRowAndBack)
{
    Processor processor;
    processor.loadFactoryPreset(9);
    EXPECT_EQ(processor.liveValue(idx::external), 1.0f);
    EXPECT_EQ(processor.liveValue(idx::lp), 2200.0f);
    EXPECT_EQ(processor.liveValue(idx::lookahead), 3.0f);
    // The reported latency has to follow the lookahead that the preset sets, converted at 48000
    // Hz, with 24 samples on top.
    EXPECT_EQ(processor.getLatencySamples(), lookaheadSamples(48000.0, 3.0f) + 24);

    // Row 10 must write these three values back, or the sidechain setup of row 9 would stay
    // active.
    processor.loadFactoryPreset(10);
    EXPECT_EQ(processor.liveValue(idx::external), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_EQ(processor.liveValue(idx::lookahead), 0.0f);
}

TEST(FactoryPresets, FadeOutOnlyByDefaultAndBypassNever)
{
    Processor processor;
    processor.setValue(idx::fadeOut, 1.0f);
    processor.setValue(idx::bypass, 1.0f);
    // The loop stops short of the default row, which is the one that also clears fadeOut; bypass
    // survives that row too.
    for (int row = 0; row < defaultFactoryPreset; ++row)
    {
        processor.loadFactoryPreset(row);
        EXPECT_EQ(processor.liveValue(idx::fadeOut), 1.0f) << row;
    }
    processor.loadFactoryPreset(defaultFactoryPreset);
    EXPECT_EQ(processor.liveValue(idx::fadeOut), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::bypass), 1.0f);
}

TEST(FactoryPresets, OutOfRangeRowsDoNothing)
{
    Processor processor;
    disturb(processor);
    const Everything before(processor);
    processor.loadFactoryPreset(13);
    processor.loadFactoryPreset(-1);
    EXPECT_TRUE(Everything(processor) == before);
}

TEST(FactoryPresets, MatchTolerance)
{
    Processor processor;
    processor.loadFactoryPreset(3); // lp 16000, hidden: any value reaches the field exactly

    // Floats near 16000 are 2^-10 apart, so 16000.001 is stored about 0.00098 above the row's
    // value and 16000.01 about 0.0098 above it. The tolerance therefore lies between those two
    // distances.
    processor.setValue(idx::lp, 16000.001f);
    EXPECT_TRUE(processor.matchesFactoryPreset());
    processor.setValue(idx::lp, 16000.01f);
    EXPECT_FALSE(processor.matchesFactoryPreset());
    processor.setValue(idx::lp, 16000.0f);

    processor.setValue(idx::threshold, -15.9f); // one 0.1 step
    EXPECT_FALSE(processor.matchesFactoryPreset());
    processor.setValue(idx::threshold, -16.0f);
    EXPECT_TRUE(processor.matchesFactoryPreset());

    processor.setValue(idx::bypass, 1.0f);
    processor.setValue(idx::listen, 1.0f);
    processor.setValue(idx::fadeOut, 1.0f);
    EXPECT_TRUE(processor.matchesFactoryPreset());

    struct Change
    {
        int index;
        float value;
    };
    for (const Change change :
         {Change{idx::lookahead, 1.0f}, Change{idx::outputTrim, 0.1f}, Change{idx::fadeRate, 10.1f},
          Change{idx::keyGain, 0.1f}, Change{idx::external, 1.0f}})
    {
        // Putting the old value back must restore the match, so each case starts from a matching
        // row 3 again and the result depends on the values alone.
        const float old = processor.liveValue(change.index);
        processor.setValue(change.index, change.value);
        EXPECT_FALSE(processor.matchesFactoryPreset()) << change.index;
        processor.setValue(change.index, old);
        EXPECT_TRUE(processor.matchesFactoryPreset()) << change.index;
    }
}
