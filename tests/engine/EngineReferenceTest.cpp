// The optimised engine against the plain reference model, over a table of settings that covers
// every oversampling factor, the nonlinear stage, look-ahead, link, RMS, the external key and the
// bus shapes, with parameter jumps half way through.
#include "EngineTestSupport.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{

struct ReferenceCase
{
    const char* name;
    double rate;
    int osIndex;
    int mainChannels;
    int sidechainChannels;
    std::vector<Setting> settings;
    std::vector<Setting> laterSettings; // applied from the middle of the run
    int blockSize;
    double level;
    int laterOsIndex = -1; // oversampling switched from the middle of the run, -1 for none
};

const ReferenceCase referenceCases[] = {
    {"Defaults", 48000, 2, 2, 0, {}, {}, 256, 0.8},
    {"HeavyPeakRms",
     48000,
     2,
     2,
     0,
     {{idx::threshold, -30},
      {idx::ratio, 4},
      {idx::attack, 1},
      {idx::release, 200},
      {idx::knee, 6},
      {idx::rms, 50},
      {idx::link, 50}},
     {{idx::threshold, -12}, {idx::ratio, 10}},
     300,
     0.8},
    {"AutoRelease",
     44100,
     2,
     2,
     0,
     {{idx::threshold, -24}, {idx::ratio, 10}, {idx::release, 1600}, {idx::attack, 10}, {idx::knee, 12}},
     {{idx::release, 400}},
     512,
     0.9},
    {"HardClipAt1x",
     48000,
     0,
     2,
     0,
     {{idx::drive, 80}, {idx::clip, 1}, {idx::makeup, 6}},
     {{idx::clip, 2}},
     128,
     0.9},
    {"AnalogSoftAt2x",
     48000,
     1,
     2,
     0,
     {{idx::drive, 40}, {idx::analog, 1}, {idx::clip, 2}, {idx::makeup, 4}},
     {},
     64,
     0.9},
    {"EverythingAt8x",
     48000,
     3,
     2,
     0,
     {{idx::drive, 100}, {idx::analog, 1}, {idx::clip, 2}, {idx::mix, 60}, {idx::threshold, -18}},
     {{idx::drive, 0}, {idx::analog, 0}, {idx::clip, 0}},
     200,
     1.0},
    {"Lookahead10msAt44k",
     44100,
     2,
     2,
     0,
     {{idx::lookahead, 6}, {idx::threshold, -20}, {idx::attack, 0.1f}},
     {{idx::lookahead, 2}},
     333,
     0.8},
    {"Unlinked",
     48000,
     2,
     2,
     0,
     {{idx::link, 0}, {idx::threshold, -20}, {idx::ratio, 6}, {idx::rms, 100}},
     {},
     256,
     0.8},
    {"ExternalStereoKeyFiltered",
     48000,
     2,
     2,
     2,
     {{idx::external, 1}, {idx::hp, 200}, {idx::lp, 2000}, {idx::keyGain, 6}, {idx::threshold, -30}},
     {{idx::hp, 15}, {idx::lp, 20000}},
     256,
     0.7},
    {"MonoMainStereoKeyListen",
     48000,
     2,
     1,
     2,
     {{idx::external, 1}, {idx::threshold, -25}, {idx::hp, 120}},
     {{idx::listen, 1}},
     256,
     0.7},
    {"MonoMainAnalog",
     96000,
     2,
     1,
     0,
     {{idx::threshold, -20}, {idx::analog, 1}, {idx::drive, 30}},
     {},
     480,
     0.8},
    {"StereoMainMonoKey",
     48000,
     1,
     2,
     1,
     {{idx::external, 1}, {idx::threshold, -28}, {idx::link, 30}},
     {},
     256,
     0.8},
    {"ParameterJumps",
     48000,
     2,
     2,
     0,
     {{idx::threshold, -10}, {idx::mix, 100}, {idx::drive, 20}},
     {{idx::threshold, -40},
      {idx::clip, 1},
      {idx::bypass, 1},
      {idx::mix, 30},
      {idx::drive, 90},
      {idx::makeup, 12},
      {idx::outputTrim, -6},
      {idx::attack, 30},
      {idx::knee, 24}},
     100,
     0.8},
    // The key filters and the mean square run unheard while off; switched on, they must already be
    // where the reference has them.
    {"PlainKeyThenFiltersAndRms",
     44100,
     2,
     2,
     0,
     {{idx::threshold, -20}, {idx::ratio, 4}},
     {{idx::hp, 150}, {idx::lp, 3000}, {idx::rms, 60}},
     333, // runs of odd length end with a single step
     0.8},
    {"FadeOutAt96k", 96000, 2, 2, 0, {{idx::fadeRate, 1}}, {{idx::fadeOut, 1}}, 256, 0.8},
    {"SmallRange", 48000, 2, 2, 0, {{idx::range, 6}, {idx::threshold, -40}, {idx::ratio, 10}}, {}, 256, 0.8},
    // Listen and bypass come on after a long time off, with the look-ahead on, changing with them,
    // or both, for long and short blocks, stereo and mono main: they must hear the 24 samples from
    // before they came on.
    {"BypassLaterWithLookahead",
     48000,
     2,
     2,
     0,
     {{idx::lookahead, 3}, {idx::threshold, -30}},
     {{idx::bypass, 1}},
     160,
     0.8},
    {"BypassAndLookaheadLater",
     48000,
     2,
     2,
     0,
     {{idx::threshold, -30}},
     {{idx::lookahead, 6}, {idx::bypass, 1}},
     32,
     0.8},
    {"ListenLaterMonoMainStereoKey", 48000, 2, 1, 2, {{idx::lookahead, 2}}, {{idx::listen, 1}}, 100, 0.8},
    // Bypass and listen held on while the gains after them glide: held weights blend as one value.
    {"BypassedWhileMakeupGlides",
     48000,
     2,
     2,
     0,
     {{idx::bypass, 1}, {idx::lookahead, 2}, {idx::threshold, -30}},
     {{idx::makeup, 6}, {idx::outputTrim, -4}},
     64,
     0.8},
    {"ListenWhileTrimGlidesMonoMain", 44100, 2, 1, 2, {{idx::listen, 1}}, {{idx::outputTrim, -6}}, 50, 0.8},
    {"ListenLaterLookaheadShorterInShortBlocks",
     44100,
     2,
     2,
     2,
     {{idx::lookahead, 5}},
     {{idx::listen, 1}, {idx::lookahead, 1}},
     20,
     0.8},
    {"Drive192kAt8x",
     192000,
     3,
     2,
     0,
     {{idx::drive, 70}, {idx::clip, 2}, {idx::lookahead, 3}},
     {},
     1024,
     0.9},
    // clang-format off
    {"FactorSwitch4xTo8xWhilePlaying", 48000, 2, 2, 0, {{idx::drive, 50}, {idx::analog, 1}, {idx::clip, 2}}, {}, 256, 0.9, 3},
    {"FactorSwitch8xTo1xWhilePlaying", 44100, 3, 1, 0, {{idx::drive, 50}, {idx::clip, 1}}, {}, 100, 0.9, 0},
    // clang-format on
};

void PrintTo(const ReferenceCase& rc, std::ostream* os)
{
    *os << rc.name;
}

ParamSnapshot applied(ParamSnapshot snapshot, const std::vector<Setting>& settings)
{
    for (const auto& [index, value] : settings)
        snapshot[(size_t)index] = value;
    return snapshot;
}

template <typename Sample>
using Channels = std::vector<std::vector<Sample>>;

int caseLength(const ReferenceCase& rc)
{
    return (int)(rc.rate * 0.4);
}

// The main and sidechain signals of a case.
template <typename Sample>
std::pair<Channels<Sample>, Channels<Sample>> caseSignals(const ReferenceCase& rc)
{
    const int length = caseLength(rc);
    Channels<Sample> main, key;
    for (int c = 0; c < rc.mainChannels; ++c)
    {
        const auto signal = programme(length, rc.rate, c, rc.level);
        main.emplace_back(signal.begin(), signal.end());
    }
    for (int c = 0; c < rc.sidechainChannels; ++c)
    {
        const auto signal = programme(length, rc.rate, c + 2, rc.level);
        key.emplace_back(signal.begin(), signal.end());
    }
    return {main, key};
}

template <typename Sample>
void compareWithReference(const ReferenceCase& rc)
{
    SCOPED_TRACE(rc.name);
    const int length = caseLength(rc);
    const ParamSnapshot first = applied(paramDefaults, rc.settings);
    const ParamSnapshot second = applied(first, rc.laterSettings);

    auto [main, key] = caseSignals<Sample>(rc);
    // The reference sees exactly the samples the engine sees.
    std::vector<std::vector<double>> refMain, refKey;
    for (auto& channel : main)
        refMain.emplace_back(channel.begin(), channel.end());
    for (auto& channel : key)
        refKey.emplace_back(channel.begin(), channel.end());

    CompressorEngine engine;
    Telemetry telemetry;
    telemetry.recording = true;
    reference::Engine model;
    engine.setOversamplingIndex(rc.osIndex);
    model.setOversamplingIndex(rc.osIndex);
    engine.reset(rc.rate, first);
    model.reset(rc.rate, first);

    std::vector<HistoryFrame> frames;
    std::vector<HistoryFrame> chunk((size_t)rc.blockSize);
    for (int start = 0; start < length; start += rc.blockSize)
    {
        const int n = std::min(rc.blockSize, length - start);
        const auto& snapshot = start < length / 2 ? first : second;
        if (start >= length / 2 && rc.laterOsIndex >= 0)
        {
            engine.setOversamplingIndex(rc.laterOsIndex);
            model.setOversamplingIndex(rc.laterOsIndex);
        }
        auto at = [start](auto& channels, int c)
        { return (size_t)c < channels.size() ? channels[(size_t)c].data() + start : nullptr; };
        engine.process(at(main, 0), at(main, 1), (const Sample*)at(key, 0), (const Sample*)at(key, 1), n,
                       snapshot, telemetry);
        model.process(at(refMain, 0), at(refMain, 1), at(refKey, 0), at(refKey, 1), n, snapshot);
        const int got = telemetry.read(chunk.data(), n);
        frames.insert(frames.end(), chunk.begin(), chunk.begin() + got);
    }

    for (int c = 0; c < rc.mainChannels; ++c)
    {
        double worst = 0.0;
        int worstAt = 0;
        for (int n = 0; n < length; ++n)
        {
            const double expected = (double)(Sample)refMain[(size_t)c][(size_t)n];
            const double difference = std::abs((double)main[(size_t)c][(size_t)n] - expected);
            if (difference > worst)
            {
                worst = difference;
                worstAt = n;
            }
        }
        EXPECT_LE(worst, 1e-6) << "channel " << c << " at sample " << worstAt;
    }

    ASSERT_EQ(frames.size(), model.frames.size());
    double worstFrame = 0.0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const float* got = &frames[i].inL;
        for (int f = 0; f < 8; ++f)
            worstFrame = std::max(worstFrame, (double)std::abs(got[f] - model.frames[i].v[f]));
    }
    EXPECT_LE(worstFrame, 1e-4);
}

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(EngineMatchesReference, DoubleSamples)
{
    compareWithReference<double>(GetParam());
}

TEST_P(EngineMatchesReference, FloatSamples)
{
    compareWithReference<float>(GetParam());
}

// The same cases on the baseline builds of the engine and the output stage, whatever this machine
// offers.
TEST_P(EngineMatchesReference, DoubleSamplesOnSse2)
{
    struct WideVectorsOff
    {
        WideVectorsOff() { OutputStage::allowWideVectors(false); }
        ~WideVectorsOff() { OutputStage::allowWideVectors(true); }
    } off;
    ASSERT_FALSE(OutputStage::wideVectorsAvailable());
    compareWithReference<double>(GetParam());
}

// The engine's output for a case, with or without the AVX2 build of its block work.
Channels<double> engineOutput(const ReferenceCase& rc, bool wideBuild)
{
    const int length = caseLength(rc);
    const ParamSnapshot first = applied(paramDefaults, rc.settings);
    const ParamSnapshot second = applied(first, rc.laterSettings);
    auto [main, key] = caseSignals<double>(rc);

    CompressorEngine engine;
    Telemetry telemetry;
    engine.setOversamplingIndex(rc.osIndex);
    engine.reset(rc.rate, first);
    engine.useWideBuild(wideBuild);
    for (int start = 0; start < length; start += rc.blockSize)
    {
        if (start >= length / 2 && rc.laterOsIndex >= 0)
            engine.setOversamplingIndex(rc.laterOsIndex);
        auto at = [start](auto& channels, int c)
        { return (size_t)c < channels.size() ? channels[(size_t)c].data() + start : nullptr; };
        engine.process(at(main, 0), at(main, 1), (const double*)at(key, 0), (const double*)at(key, 1),
                       std::min(rc.blockSize, length - start), start < length / 2 ? first : second,
                       telemetry);
    }
    return main;
}

// Where the processor has AVX2 the engine runs a second build of the same arithmetic: it must give
// the baseline build's samples exactly.
TEST_P(EngineMatchesReference, WideBuildGivesTheBaselineSamples)
{
    if (!OutputStage::wideVectorsAvailable())
        GTEST_SKIP() << "this processor has no AVX2";
    EXPECT_TRUE(engineOutput(GetParam(), true) == engineOutput(GetParam(), false));
}

INSTANTIATE_TEST_SUITE_P(Settings, EngineMatchesReference, ::testing::ValuesIn(referenceCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One value at a time changes half way through a compressing run: whichever ramps glide, and
// wherever their glides run beside the detector's fixed controls, the engine stays with the model.
std::vector<ReferenceCase> oneValueCases()
{
    const std::vector<Setting> compressing{{idx::threshold, -30}, {idx::ratio, 4}, {idx::attack, 10},
                                           {idx::release, 200},   {idx::knee, 6},  {idx::range, 20},
                                           {idx::fadeRate, 1}};
    std::vector<ReferenceCase> cases;
    for (int index = 0; index < numValues; ++index)
    {
        const auto& param = paramSpecs[(size_t)index];
        const float now = applied(paramDefaults, compressing)[(size_t)index];
        // The far end of the range, or the middle where the value already sits at an end.
        float later = now == param.maximum ? param.minimum : param.maximum;
        if (index == idx::threshold || index == idx::makeup || index == idx::outputTrim || index == idx::lp)
            later = (param.minimum + param.maximum) / 2.0f;
        cases.push_back({param.id, 48000, 2, 2, 0, compressing, {{index, later}}, 160, 0.8});
    }
    return cases;
}

class OneValueMatchesReference : public EngineMatchesReference
{
};

TEST_P(OneValueMatchesReference, DoubleSamples)
{
    compareWithReference<double>(GetParam());
}

TEST_P(OneValueMatchesReference, WideBuildGivesTheBaselineSamples)
{
    if (!OutputStage::wideVectorsAvailable())
        GTEST_SKIP() << "this processor has no AVX2";
    EXPECT_TRUE(engineOutput(GetParam(), true) == engineOutput(GetParam(), false));
}

INSTANTIATE_TEST_SUITE_P(Changed, OneValueMatchesReference, ::testing::ValuesIn(oneValueCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// With the parameters held still, how the host cuts the audio into blocks changes nothing.
TEST(EngineBlocks, OneSampleBlocksMatchWholeBlocks)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const auto snapshot = snapshotWith({{idx::threshold, -24},
                                            {idx::drive, 50},
                                            {idx::clip, 2},
                                            {idx::lookahead, 2},
                                            {idx::release, 1600},
                                            {idx::rms, 30}});
        const int length = (int)(rate * 0.1);
        auto left = programme(length, rate, 0), right = programme(length, rate, 1);
        auto left1 = left, right1 = right;

        EngineRig whole(rate, snapshot), single(rate, snapshot);
        whole.run<double>(&left, &right, nullptr, nullptr, snapshot, length);
        single.run<double>(&left1, &right1, nullptr, nullptr, snapshot, 1);
        EXPECT_EQ(maxAbsDifference(left, left1), 0.0);
        EXPECT_EQ(maxAbsDifference(right, right1), 0.0);
    }
}

// A mono main bus keyed first in stereo, then by one sidechain channel or none, then in stereo
// again: the second key channel's filters, follower and mean square wait while the key is mono and
// go on from where they were, as the model's do. Both builds, blocks that do and do not line up
// with the changes.
TEST(EngineKeyLayout, SecondKeyChannelWaitsWhileTheKeyIsMono)
{
    const auto snapshot = snapshotWith({{idx::external, 1},
                                        {idx::threshold, -30},
                                        {idx::ratio, 4},
                                        {idx::hp, 120},
                                        {idx::lp, 6000},
                                        {idx::rms, 40},
                                        {idx::attack, 1},
                                        {idx::release, 60}});
    struct Phase
    {
        int length, keyChannels;
    };
    static const Phase phases[] = {{4000, 2}, {3000, 1}, {2500, 2}, {2000, 0}, {4000, 2}};
    for (const bool wide : {false, true})
        for (const int blockSize : {32, 500})
        {
            SCOPED_TRACE(testing::Message() << (wide ? "wide" : "baseline") << ", blocks of " << blockSize);
            CompressorEngine engine;
            Telemetry telemetry;
            reference::Engine model;
            engine.setOversamplingIndex(2);
            model.setOversamplingIndex(2);
            engine.reset(48000.0, snapshot);
            engine.useWideBuild(wide);
            model.reset(48000.0, snapshot);
            for (const Phase& phase : phases)
            {
                auto main = programme(phase.length, 48000.0, 0, 0.3);
                // Keys of different levels, so that the two key channels' states differ.
                const auto key0 = programme(phase.length, 48000.0, 2, 0.9);
                const auto key1 = programme(phase.length, 48000.0, 3, 0.4);
                auto expected = main;
                for (int start = 0; start < phase.length; start += blockSize)
                {
                    const int n = std::min(blockSize, phase.length - start);
                    const double* sc0 = phase.keyChannels > 0 ? key0.data() + start : nullptr;
                    const double* sc1 = phase.keyChannels > 1 ? key1.data() + start : nullptr;
                    engine.process(main.data() + start, (double*)nullptr, sc0, sc1, n, snapshot, telemetry);
                    model.process(expected.data() + start, nullptr, sc0, sc1, n, snapshot);
                }
                ASSERT_LE(maxAbsDifference(main, expected), 1e-6) << phase.keyChannels << " key channels";
            }
        }
}

} // namespace
