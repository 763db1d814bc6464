// Behaviour of the signal path at its edges: alignment and latency, the pure-delay path, the
// clippers, the gain computer's curve and timing, stereo link, the external key, listen and fade.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{

std::vector<double> constant(int length, double value)
{
    return std::vector<double>((size_t)length, value);
}

std::vector<double> sine(int length, double rate, double frequency, double amplitude)
{
    std::vector<double> out((size_t)length);
    for (int n = 0; n < length; ++n)
        out[(size_t)n] = amplitude * std::sin(2.0 * pi * frequency * n / rate);
    return out;
}

// The overshoot offset of the default (fastest) attack: the curve starts this far below threshold.
double defaultOvershootOffset()
{
    return 0.36 - 0.23 * std::pow(0.01 / 30.0, 0.72);
}

// Gain reduction of channel 0 after a steady signal at levelDb has settled.
double settledReduction(const std::vector<Setting>& settings, double levelDb, double seconds = 0.5)
{
    const auto snapshot = snapshotWith(settings);
    EngineRig rig(48000.0, snapshot);
    rig.runMono(constant((int)(48000 * seconds), std::pow(10.0, levelDb / 20.0)), snapshot);
    return rig.engine->getChannel(0).gr;
}

struct ImpulseCase
{
    float lookahead;
    double rate;
    int expectedAt;
};

TEST(EngineAlignment, ImpulseLeavesAfterLookaheadPlus24)
{
    const ImpulseCase cases[] = {
        {0, 48000, 24}, {2, 48000, 72}, {0, 44100, 24}, {6, 48000, 504}, {5, 44100, 245}};
    for (const auto& ic : cases)
    {
        SCOPED_TRACE(ic.expectedAt);
        for (int os = 0; os < 4; ++os)
        {
            const auto snapshot = snapshotWith({{idx::threshold, 10}, {idx::lookahead, ic.lookahead}});
            EngineRig rig(ic.rate, snapshot, os);
            std::vector<double> impulse(1024, 0.0);
            impulse[0] = 1.0;
            const auto out = rig.runMono(impulse, snapshot);
            for (int n = 0; n < (int)out.size(); ++n)
                ASSERT_EQ(out[(size_t)n], n == ic.expectedAt ? 1.0 : 0.0) << "os " << os << " sample " << n;
        }
    }
}

TEST(OutputStage, WithoutNonlinearControlsOutputIsTheMixOf24SamplesAgo)
{
    for (int os = 0; os < 4; ++os)
    {
        SCOPED_TRACE(os);
        // No reduction (threshold above the signal), so the wet part is exactly makeup x input.
        const auto clean = snapshotWith({{idx::threshold, 10}, {idx::mix, 50}, {idx::makeup, 6}});
        const auto driven = snapshotWith({{idx::threshold, 10},
                                          {idx::mix, 50},
                                          {idx::makeup, 6},
                                          {idx::drive, 80},
                                          {idx::clip, 2},
                                          {idx::analog, 1}});
        const int length = 8000;
        auto x = programme(length, 48000, 0, 0.3);
        EngineRig rig(48000, clean, os);
        auto first = x;
        rig.run<double>(&first, nullptr, nullptr, nullptr, clean);
        // Drive on, then off again: once ramps and the residue have flushed the path is exact again.
        auto middle = x;
        rig.run<double>(&middle, nullptr, nullptr, nullptr, driven);
        auto last = x;
        rig.run<double>(&last, nullptr, nullptr, nullptr, clean);

        const double makeup = std::exp(6.0 * 0.11512925464970229);
        for (int n = 24; n < length; ++n)
        {
            const double dry = x[(size_t)(n - 24)];
            const double wet = makeup * dry;
            const double expected = dry + (wet - dry) * 0.5;
            ASSERT_EQ(first[(size_t)n], expected) << n;
            if (n > 720 + 52 + 48)
            {
                ASSERT_EQ(last[(size_t)n], expected) << n;
            }
        }
    }
}

// The clamp holds the ceiling from above. At 1x the residue is exact and the output sits at exactly
// 1.0; oversampled, the interpolator's phases differ from unity DC gain by a few 1e-10, so the
// output settles that little below full scale, never above it.
TEST(OutputStage, HardClipSettlesAtFullScaleAndFlags)
{
    for (int os = 0; os < 4; ++os)
    {
        const auto snapshot = snapshotWith({{idx::threshold, 10}, {idx::clip, 1}});
        EngineRig rig(48000, snapshot, os);
        const auto out = rig.runMono(constant(4000, 2.0), snapshot);
        for (int n = 400; n < 4000; ++n)
        {
            ASSERT_LE(out[(size_t)n], 1.0) << "os " << os << " sample " << n;
            if (os == 0)
                ASSERT_EQ(out[(size_t)n], 1.0) << "sample " << n;
            else
                ASSERT_NEAR(out[(size_t)n], 1.0, 1e-9) << "os " << os << " sample " << n;
        }
        EXPECT_TRUE(rig.telemetry->takeClip());
    }
}

TEST(OutputStage, SoftClipIsLinearBelowMinus3dBAndBendsAbove)
{
    const auto snapshot = snapshotWith({{idx::threshold, 10}, {idx::clip, 2}});
    {
        EngineRig rig(48000, snapshot);
        const auto out = rig.runMono(constant(4000, 0.5), snapshot);
        for (int n = 24; n < 4000; ++n)
            ASSERT_EQ(out[(size_t)n], 0.5) << n;
        EXPECT_FALSE(rig.telemetry->takeClip());
    }
    {
        EngineRig rig(48000, snapshot);
        const auto out = rig.runMono(constant(4000, 0.8), snapshot);
        const double expected =
            0.7079457843841379 + 0.23611509190178548 * std::tanh(0.0920542156158621 / 0.23611509190178548);
        EXPECT_NEAR(out[3999], expected, 2e-4);
        EXPECT_NEAR(out[3999], 0.7956, 1e-3);
        EXPECT_TRUE(rig.telemetry->takeClip());
    }
}

TEST(OutputStage, SoftClipNeverLeavesAboveMinusHalfDb)
{
    for (int os = 0; os < 4; ++os)
    {
        const auto snapshot =
            snapshotWith({{idx::threshold, 10}, {idx::clip, 2}, {idx::drive, 30}, {idx::makeup, 18}});
        EngineRig rig(48000, snapshot, os);
        auto left = programme(20000, 48000, 0, 3.0), right = programme(20000, 48000, 1, 3.0);
        rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
        EXPECT_LE(std::max(peakOf(left), peakOf(right)), 0.9440608762859234) << "os " << os;
        EXPECT_GT(peakOf(left), 0.94);
    }
}

TEST(OutputStage, MixZeroAddsNoColourButStillClips)
{
    const int length = 6000;
    const auto x = programme(length, 48000, 0, 0.5);
    {
        const auto snapshot = snapshotWith({{idx::mix, 0}, {idx::drive, 100}, {idx::threshold, -30}});
        EngineRig rig(48000, snapshot);
        const auto out = rig.runMono(x, snapshot);
        for (int n = 24; n < length; ++n)
            ASSERT_EQ(out[(size_t)n], x[(size_t)(n - 24)]) << n;
    }
    {
        const auto snapshot = snapshotWith({{idx::mix, 0}, {idx::drive, 100}, {idx::clip, 1}});
        EngineRig rig(48000, snapshot);
        const auto out = rig.runMono(constant(3000, 2.0), snapshot);
        EXPECT_NEAR(out[2999], 1.0, 1e-9);
    }
}

TEST(OutputStage, AnalogHissIsFaintAndDiffersBetweenChannels)
{
    const auto snapshot = snapshotWith({{idx::analog, 1}});
    EngineRig rig(48000, snapshot);
    std::vector<double> left(4800, 0.0), right(4800, 0.0);
    rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
    EXPECT_GT(peakOf(left, 100), 1.0e-5);
    EXPECT_LE(peakOf(left, 100), 1.9e-5);
    EXPECT_GT(maxAbsDifference(left, right, 100), 1.0e-5);
}

TEST(GainComputer, ThresholdAndTheOvershootOffset)
{
    // 0 dBFS at a 0 dB threshold already gives about 0.15 dB at 2:1 with the default attack.
    EXPECT_NEAR(settledReduction({{idx::threshold, 0}}, 0.0), 0.150, 0.002);
    EXPECT_EQ(settledReduction({{idx::threshold, -5}}, -10.0), 0.0);
    EXPECT_GT(settledReduction({{idx::threshold, -20}}, -10.0), 3.0);
}

TEST(GainComputer, HigherRatiosReduceMore)
{
    const double r2 = settledReduction({{idx::threshold, -30}, {idx::ratio, 2}}, -10.0);
    const double r4 = settledReduction({{idx::threshold, -30}, {idx::ratio, 4}}, -10.0);
    const double r10 = settledReduction({{idx::threshold, -30}, {idx::ratio, 10}}, -10.0);
    EXPECT_LT(r2, r4);
    EXPECT_LT(r4, r10);
    EXPECT_LT(r10, 20.0);
}

TEST(GainComputer, KneeWidthFollowsRatio)
{
    const double level = -10.0, offset = defaultOvershootOffset();
    struct KneeCase
    {
        float ratio;
        double overshoot;
        bool reduces;
    };
    // Keff = 10 dB at 4:1 and 4.5 dB at 10:1: the knee starts at -Keff / 2.
    for (const auto& kc : {KneeCase{4, -5.05, false}, KneeCase{4, -4.9, true}, KneeCase{10, -2.3, false},
                           KneeCase{10, -2.2, true}})
    {
        const float threshold = (float)(level + offset - kc.overshoot);
        const double gr =
            settledReduction({{idx::threshold, threshold}, {idx::ratio, kc.ratio}, {idx::knee, 10}}, level);
        EXPECT_EQ(gr > 0.0, kc.reduces) << kc.ratio << " " << kc.overshoot;
    }
    // Above the knee (overshoot +5 dB at Keff 10) the curve is the hard-knee curve.
    const float threshold = (float)(level + offset - 5.0);
    const double soft =
        settledReduction({{idx::threshold, threshold}, {idx::ratio, 4}, {idx::knee, 10}}, level);
    const double hard =
        settledReduction({{idx::threshold, threshold}, {idx::ratio, 4}, {idx::knee, 0}}, level);
    EXPECT_NEAR(soft, hard, 0.01);
}

TEST(GainComputer, RangeZeroNeverReduces)
{
    const auto snapshot = snapshotWith({{idx::threshold, -60}, {idx::ratio, 10}, {idx::range, 0}});
    EngineRig rig(48000, snapshot);
    auto left = programme(10000, 48000, 0, 1.0), right = programme(10000, 48000, 1, 1.0);
    rig.telemetry->recording = true;
    rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
    EXPECT_EQ(rig.engine->getChannel(0).gr, 0.0);
    EXPECT_EQ(Telemetry::take(rig.telemetry->grPeak), 0.0f);
}

// Samples until the reduction reaches 90 % of its settled value after a step from silence.
int attackTime(float attackMs)
{
    const auto snapshot = snapshotWith({{idx::threshold, -30}, {idx::ratio, 4}, {idx::attack, attackMs}});
    const double settled =
        settledReduction({{idx::threshold, -30}, {idx::ratio, 4}, {idx::attack, attackMs}}, -6.0, 1.0);
    EngineRig rig(48000, snapshot);
    const double level = std::pow(10.0, -6.0 / 20.0);
    for (int n = 0; n < 48000; ++n)
    {
        rig.runMono({level}, snapshot);
        if (rig.engine->getChannel(0).gr >= 0.9 * settled)
            return n;
    }
    return 48000;
}

TEST(GainComputer, AttackTimeFollowsTheControl)
{
    const int fast = attackTime(0.01f), medium = attackTime(1.0f), slow = attackTime(30.0f);
    EXPECT_LT(fast, 48 * 2);
    EXPECT_LT(fast, medium);
    EXPECT_LT(medium, slow);
    EXPECT_GT(slow, 48 * 10);
}

TEST(GainComputer, AutomaticReleaseGivesBackInTwoStages)
{
    const auto snapshot = snapshotWith({{idx::threshold, -30}, {idx::ratio, 10}, {idx::release, 1600}});
    EngineRig rig(48000, snapshot);
    rig.runMono(constant(96000, 0.5), snapshot); // two seconds of heavy reduction
    const double before = rig.engine->getChannel(0).gr;
    ASSERT_GT(before, 10.0);
    rig.runMono(constant(48 * 80, 0.001), snapshot);
    const double after80ms = rig.engine->getChannel(0).gr;
    // The part above 0.84 x the slow tracker comes back within tens of ms, the rest much slower.
    EXPECT_LT(after80ms, 0.9 * before);
    EXPECT_GT(after80ms, 0.6 * before);
    rig.runMono(constant(48 * 1500, 0.001), snapshot);
    EXPECT_LT(rig.engine->getChannel(0).gr, 0.1 * before);
}

TEST(StereoLink, ZeroKeepsChannelsApartFullLinkJoinsThem)
{
    for (const float link : {0.0f, 100.0f})
    {
        const auto snapshot = snapshotWith({{idx::threshold, -30}, {idx::ratio, 4}, {idx::link, link}});
        EngineRig rig(48000, snapshot);
        auto left = sine(24000, 48000, 300, 0.8);
        std::vector<double> right(24000, 0.0);
        rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
        const double grLeft = rig.engine->getChannel(0).gr, grRight = rig.engine->getChannel(1).gr;
        EXPECT_GT(grLeft, 5.0);
        EXPECT_EQ(grRight, link == 0.0f ? 0.0 : grLeft);
    }
}

TEST(ExternalKey, MonoMainFollowsTheLouderKeyChannelAndListenPlaysTheAverage)
{
    const int length = 24000;
    const auto quiet = sine(length, 48000, 200, 0.05), loud = sine(length, 48000, 330, 0.9);
    const auto main = sine(length, 48000, 440, 0.1);
    double reductions[2];
    for (int swap = 0; swap < 2; ++swap)
    {
        const auto snapshot = snapshotWith({{idx::external, 1}, {idx::threshold, -20}});
        EngineRig rig(48000, snapshot);
        auto audio = main;
        rig.run<double>(&audio, nullptr, swap ? &quiet : &loud, swap ? &loud : &quiet, snapshot);
        reductions[swap] = rig.engine->getChannel(0).gr;
    }
    EXPECT_GT(reductions[0], 3.0);
    EXPECT_NEAR(reductions[0], reductions[1], 0.5);

    const auto snapshot = snapshotWith({{idx::external, 1}, {idx::listen, 1}, {idx::lookahead, 2}});
    EngineRig rig(48000, snapshot);
    auto audio = main;
    rig.run<double>(&audio, nullptr, &loud, &quiet, snapshot);
    const int delay = 48 + 24;
    for (int n = delay; n < length; ++n)
        ASSERT_EQ(audio[(size_t)n], (loud[(size_t)(n - delay)] + quiet[(size_t)(n - delay)]) / 2.0) << n;
}

TEST(ExternalKey, MissingSidechainGivesNoReduction)
{
    const auto snapshot = snapshotWith({{idx::external, 1}, {idx::threshold, -60}});
    EngineRig rig(48000, snapshot);
    auto left = programme(10000, 48000, 0), right = programme(10000, 48000, 1);
    rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
    EXPECT_EQ(rig.engine->getChannel(0).gr, 0.0);
    EXPECT_EQ(Telemetry::take(rig.telemetry->keyPeak), 0.0f);
}

// A plain key's unheard filters and mean square catch up with terms kept from run to run. After a
// reset at another rate, and after the filters come on, go off and come back, an engine that ran
// before must give exactly what a fresh one gives.
TEST(ExternalKey, UnheardKeyFiltersFollowTheRateAndTheFilterControls)
{
    const auto plain = snapshotWith({{idx::threshold, -24}, {idx::ratio, 4}});
    const auto filtered = snapshotWith(
        {{idx::threshold, -24}, {idx::ratio, 4}, {idx::hp, 150}, {idx::lp, 3000}, {idx::rms, 60}});
    auto stereo = [](EngineRig& rig, int length, int offset, const ParamSnapshot& snapshot, int blockSize)
    {
        auto left = programme(length + offset, rig.rate, 0), right = programme(length + offset, rig.rate, 1);
        left.erase(left.begin(), left.begin() + offset);
        right.erase(right.begin(), right.begin() + offset);
        rig.run<double>(&left, &right, nullptr, nullptr, snapshot, blockSize);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    for (const int blockSize : {32, 333})
    {
        SCOPED_TRACE(blockSize);
        EngineRig used(44100.0, plain);
        stereo(used, 6000, 0, plain, blockSize);
        used.rate = 96000.0;
        used.engine->reset(used.rate, plain);
        EngineRig fresh(96000.0, plain);
        for (const auto* snapshot : {&plain, &filtered, &plain, &plain, &filtered})
        {
            const auto a = stereo(used, 9000, 2000, *snapshot, blockSize);
            const auto b = stereo(fresh, 9000, 2000, *snapshot, blockSize);
            ASSERT_EQ(a, b);
        }
    }
}

// With no sidechain and the key filters and RMS blend off, the filters and the mean square are not
// heard and catch up after each run, two steps at a time. They must end where an engine that runs
// them sample by sample leaves them: one keyed by a copy of its own input, which takes that path.
// Fully linked (one gain computer, catching up in its loop) and partly linked, both builds, runs of
// even and odd length.
TEST(ExternalKey, UnheardKeyFiltersCatchUpWhereRunningFiltersAre)
{
    for (const double link : {100.0, 30.0})
        for (const bool wide : {true, false})
            for (const int blockSize : {32, 333})
            {
                SCOPED_TRACE(testing::Message()
                             << "link " << link << ", wide " << wide << ", block " << blockSize);
                const auto snapshot =
                    snapshotWith({{idx::threshold, -24}, {idx::ratio, 4}, {idx::link, link}});
                EngineRig plain(44100.0, snapshot), keyed(44100.0, snapshot);
                plain.engine->useWideBuild(wide);
                keyed.engine->useWideBuild(wide);
                auto left = programme(7000, 44100.0, 0), right = programme(7000, 44100.0, 1);
                const auto keyLeft = left, keyRight = right;
                auto keyedLeft = left, keyedRight = right;
                plain.run<double>(&left, &right, nullptr, nullptr, snapshot, blockSize);
                keyed.run<double>(&keyedLeft, &keyedRight, &keyLeft, &keyRight, snapshot, blockSize);
                ASSERT_GT(plain.engine->getChannel(0).gr, 0.5); // the gain computer is at work
                for (int ch = 0; ch < 2; ++ch)
                {
                    const ChannelState& a = plain.engine->getChannel(ch);
                    const ChannelState& b = keyed.engine->getChannel(ch);
                    // Two steps at once round differently from two single steps.
                    for (const auto& [caught, ran] :
                         {std::pair{a.hpIc1, b.hpIc1}, std::pair{a.hpIc2, b.hpIc2},
                          std::pair{a.lpIc1, b.lpIc1}, std::pair{a.lpIc2, b.lpIc2},
                          std::pair{a.meanSquare, b.meanSquare}})
                        EXPECT_NEAR(caught, ran, 1e-9 * std::max(1.0, std::abs(ran)));
                    EXPECT_EQ(a.gr, b.gr);
                }
            }
}

TEST(Fade, FallsAndRisesLinearlyOverTheFadeTime)
{
    const double rate = 48000;
    const auto on = snapshotWith({{idx::threshold, 10}, {idx::fadeRate, 10}, {idx::fadeOut, 1}});
    const auto off = snapshotWith({{idx::threshold, 10}, {idx::fadeRate, 10}});
    EngineRig rig(rate, off);
    rig.runMono(constant(4800, 0.5), off);
    EXPECT_EQ(rig.engine->getFadeGain(), 1.0);

    const int quarter = (int)(rate * 2.5);
    auto out = rig.runMono(constant(quarter, 0.5), on, 4800);
    EXPECT_NEAR(rig.engine->getFadeGain(), 0.75, 1e-9);
    EXPECT_NEAR(out.back(), 0.5 * 0.75, 1e-5);
    rig.runMono(constant(3 * quarter, 0.5), on, 4800);
    EXPECT_NEAR(rig.engine->getFadeGain(), 0.0, 1e-9);
    out = rig.runMono(constant(100, 0.5), on);
    EXPECT_EQ(out.back(), 0.0);

    rig.runMono(constant(2 * quarter, 0.5), off, 4800);
    EXPECT_NEAR(rig.engine->getFadeGain(), 0.5, 1e-9);
    rig.runMono(constant(2 * quarter + 10, 0.5), off, 4800);
    EXPECT_EQ(rig.engine->getFadeGain(), 1.0);

    // A reset with the fade-out on starts silent.
    rig.engine->reset(rate, on);
    EXPECT_EQ(rig.engine->getFadeGain(), 0.0);
}

} // namespace
