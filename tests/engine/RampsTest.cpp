// Parameter ramps: glide length, restart from the current value, the conversions and the snap at
// reset.
#include "EngineTestSupport.h"
#include "engine/EngineRamps.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace trv;
using namespace trv::test;

namespace
{

// At 48000 Hz the glide is 720 samples. One advance, then 718 in the loop, makes 719, so the value
// must still be short of the target there and reach it on the 720th.
TEST(LinearRamp, GlidesOverTheWholeLengthAndLandsExactly)
{
    EngineRamps ramps;
    ramps.updateTargets(snapshotWith({{idx::threshold, -20}}), 48000, true);
    EXPECT_FALSE(ramps.busy());
    ramps.updateTargets(snapshotWith({{idx::threshold, -10}}), 48000, false);
    ASSERT_TRUE(ramps.busy());
    ramps.advance();
    // A single advance moves the value by one step, 10/720 dB here, so the first sample after a
    // change already differs from the old value.
    EXPECT_DOUBLE_EQ(ramps[idx::threshold], -20.0 + 10.0 / 720.0);
    for (int n = 1; n < 719; ++n)
        ramps.advance();
    EXPECT_NE(ramps[idx::threshold], -10.0);
    ramps.advance();
    // Compared exactly, not within a tolerance: adding 10/720 over and over leaves a rounding
    // error, so the last step has to put the ramp on its target.
    EXPECT_EQ(ramps[idx::threshold], -10.0);
    EXPECT_FALSE(ramps.busy());
}

TEST(LinearRamp, NewTargetRestartsFromTheCurrentValueAndSameTargetCarriesOn)
{
    EngineRamps ramps;
    ramps.updateTargets(snapshotWith({{idx::threshold, -20}}), 48000, true);
    ramps.updateTargets(snapshotWith({{idx::threshold, -10}}), 48000, false);
    for (int n = 0; n < 360; ++n)
        ramps.advance();
    // The same target again changes nothing: the glide goes on.
    ramps.updateTargets(snapshotWith({{idx::threshold, -10}}), 48000, false);
    // 360 of the 720 steps remain. Had the repeated target started the glide afresh, the countdown
    // would read 720, and blocks shorter than the glide would keep it from ever finishing.
    EXPECT_EQ(ramps.ramp(idx::threshold).countdown, 360);
    const double halfway = ramps[idx::threshold];
    // A tolerance is needed because this value is the sum of 360 rounded steps. The checks below
    // use the measured halfway, not -15, so they can be stricter.
    EXPECT_NEAR(halfway, -15.0, 1e-9);
    ramps.updateTargets(snapshotWith({{idx::threshold, -30}}), 48000, false);
    EXPECT_EQ(ramps.ramp(idx::threshold).countdown, 720);
    ramps.advance();
    // The new step spans the distance still to go from the present value, about -15 dB in 720
    // steps, so there is no jump when the target moves mid-glide.
    EXPECT_DOUBLE_EQ(ramps[idx::threshold], halfway + (-30.0 - halfway) / 720.0);
    for (int n = 1; n < 720; ++n)
        ramps.advance();
    EXPECT_EQ(ramps[idx::threshold], -30.0);
}

// Repeated snapshots skip the target arithmetic; a new sample rate or a value that is not a number
// must still reach the ramps as before.
TEST(LinearRamp, TheSameSnapshotLeavesTheRampsAndOnlyTheSame)
{
    EngineRamps ramps;
    const auto settings = snapshotWith({{idx::hp, 1000}, {idx::makeup, 6}});
    EXPECT_TRUE(ramps.updateTargets(settings, 48000, true));
    // The return value says whether the call had to work out targets: true for a new snapshot or
    // rate, false for an exact repeat.
    EXPECT_FALSE(ramps.updateTargets(settings, 48000, false));
    EXPECT_FALSE(ramps.busy());

    // The same values at another rate make other filter targets, which glide.
    EXPECT_TRUE(ramps.updateTargets(settings, 96000, false));
    EXPECT_TRUE(ramps.busy());
    // The high-pass target is a tangent of frequency over sample rate, so it moves with the rate.
    // Makeup is a plain gain, so its ramp must stay at rest.
    EXPECT_EQ(ramps.ramp(idx::hp).target, EngineRamps::targetsFor(settings, 96000)[idx::hp]);
    EXPECT_EQ(ramps.ramp(idx::makeup).countdown, 0);

    // A NaN target never equals the ramp's, so each block restarts its glide as it always has.
    auto broken = settings;
    broken[idx::makeup] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(ramps.updateTargets(broken, 96000, false));
    // One step takes the countdown below the full length, so the check afterwards can tell a
    // restarted glide from one that merely carried on.
    ramps.advance();
    EXPECT_TRUE(ramps.updateTargets(broken, 96000, false));
    EXPECT_EQ(ramps.ramp(idx::makeup).countdown, EngineRamps::glideLength(96000));
}

// Only the targets of a changed value are computed again; every other ramp must keep the target
// the whole snapshot gives it, and a value's derived controls must follow it.
TEST(EngineRamps, AChangedValueGivesTheTargetsOfTheWholeSnapshot)
{
    const auto before = snapshotWith({{idx::threshold, -20}, {idx::hp, 80}, {idx::rms, 30}});
    // Moves one value at a time to each end of its range from a common baseline, with fresh ramps
    // for each case so that no glide leaks into the next.
    for (int index = 0; index < numValues; ++index)
        for (const bool toMaximum : {false, true})
        {
            const auto& param = paramSpecs[(size_t)index];
            SCOPED_TRACE(std::string(param.id) + (toMaximum ? " to its maximum" : " to its minimum"));
            auto after = before;
            after[(size_t)index] = toMaximum ? param.maximum : param.minimum;
            // If the baseline already sits at this end of the range, nothing changes and
            // updateTargets would rightly return false, which would fail the check for true below.
            if (after == before)
                continue;

            EngineRamps ramps;
            ramps.updateTargets(before, 48000, true);
            EXPECT_TRUE(ramps.updateTargets(after, 48000, false));
            const auto expected = EngineRamps::targetsFor(after, 48000);
            for (int ramp = 0; ramp < EngineRamps::count; ++ramp)
            {
                EXPECT_EQ(ramps.ramp(ramp).target, expected[(size_t)ramp]) << "ramp " << ramp;
                // No step has been taken since the snap, so ramps[ramp] is still the old target. A
                // ramp must glide exactly when its new target differs from that.
                EXPECT_EQ(ramps.isGliding(ramp), expected[(size_t)ramp] != ramps[ramp]) << "ramp " << ramp;
            }
        }
}

// A run of steps at once is the same as that many single steps, for ramps whose glides started at
// different times and end inside a run.
TEST(EngineRamps, AStepRunIsTheSameAsSingleSteps)
{
    EngineRamps single, runs;
    for (EngineRamps* ramps : {&single, &runs})
    {
        ramps->updateTargets(snapshotWith({{idx::makeup, -6}}), 48000, true);
        ramps->updateTargets(snapshotWith({{idx::makeup, 6}, {idx::mix, 40}}), 48000, false);
    }
    for (int n = 0; n < 300; ++n)
        single.advance();
    // The scratch rows hold 300 values because that is the longest run used below.
    double scratch[EngineRamps::count][300];
    double* values[EngineRamps::count] = {};
    // The null pointers ask for no recorded values: this run only moves the ramps, to the point
    // the 300 single steps reached.
    runs.advanceRun(300, values);
    for (EngineRamps* ramps : {&single, &runs})
        ramps->updateTargets(snapshotWith({{idx::makeup, 6}, {idx::mix, 40}, {idx::outputTrim, -3}}), 48000,
                             false);

    // From here on: makeup and mix end after 420 steps, the trim after 720.
    for (int ramp = 0; ramp < EngineRamps::count; ++ramp)
        values[ramp] = scratch[ramp];
    int step = 0;
    // The runs end at steps 1, 38, 166, 466, 720 and 800. Makeup and mix therefore finish in the
    // middle of the fourth run, the trim finishes exactly at the end of the fifth, and the sixth
    // runs with nothing gliding.
    for (const int length : {1, 37, 128, 300, 254, 80})
    {
        SCOPED_TRACE(step);
        runs.advanceRun(length, values);
        for (int k = 0; k < length; ++k)
        {
            single.advance();
            // Entry k of a row is the value after k + 1 steps of the run, which is why the single
            // ramps advance before the comparison.
            for (int ramp = 0; ramp < EngineRamps::count; ++ramp)
                ASSERT_EQ(scratch[ramp][k], single[ramp]) << "ramp " << ramp << " step " << step + k;
        }
        step += length;
        EXPECT_EQ(runs.busy(), single.busy());
        EXPECT_EQ(runs.isGliding(idx::makeup), step < 420);
    }
    EXPECT_FALSE(runs.busy());
    EXPECT_EQ(runs[idx::outputTrim],
              EngineRamps::targetsFor(snapshotWith({{idx::outputTrim, -3}}), 48000)[idx::outputTrim]);
}

TEST(LinearRamp, GlideLengthIsFifteenMilliseconds)
{
    // The length is 0.015 times the rate, cut down to a whole number: 720 for 48000, 661 from
    // 661.5 for 44100, and 0 from 0.75 for 50.
    EXPECT_EQ(EngineRamps::glideLength(48000), 720);
    EXPECT_EQ(EngineRamps::glideLength(44100), 661);
    EXPECT_EQ(EngineRamps::glideLength(50), 0);
    // With no glide length every change is a snap.
    EngineRamps ramps;
    ramps.updateTargets(snapshotWith({{idx::threshold, -20}}), 50, true);
    ramps.updateTargets(snapshotWith({{idx::threshold, -10}}), 50, false);
    EXPECT_EQ(ramps[idx::threshold], -10.0);
}

// One row of the table below: the settings changed from the defaults, the sample rate, and the
// value one ramp's target must then have.
struct TargetCase
{
    const char* what;
    std::vector<Setting> settings;
    double rate;
    int ramp;
    double expected;
};

// Coefficient of a one-pole smoother with a time constant in milliseconds: the share of the
// remaining distance covered in one sample. For 225 ms at 48000 Hz that is 1 - exp(-1/10800),
// about 0.0000926.
double pole(double ms, double rate)
{
    return 1.0 - std::exp(-1000.0 / (ms * rate));
}

TEST(EngineRamps, TargetsInEngineUnits)
{
    // Rows sit on both sides of each switching point, such as hp at 15 and 16. Release 800 gives
    // 0.375 * 800 = 300 ms, while 1600 selects auto with a fixed 225 ms. At a rate of 4000, hp
    // 2000 would be half the rate, where the tangent blows up, hence the limit of 0.45.
    const TargetCase cases[] = {
        {"makeup linear", {{idx::makeup, 6}}, 48000, idx::makeup, std::pow(10.0, 6.0 / 20.0)},
        {"auto release selected", {{idx::release, 1600}}, 48000, EngineRamps::autoRelease, 1.0},
        {"auto release time", {{idx::release, 1600}}, 48000, idx::release, pole(225, 48000)},
        {"manual release time", {{idx::release, 800}}, 48000, idx::release, pole(300, 48000)},
        {"manual release off auto", {{idx::release, 800}}, 48000, EngineRamps::autoRelease, 0.0},
        {"hp off still finite", {{idx::hp, 15}}, 48000, idx::hp, std::tan(pi * 15.0 / 48000.0)},
        {"hp off", {{idx::hp, 15}}, 48000, EngineRamps::hpOn, 0.0},
        {"hp on", {{idx::hp, 16}}, 48000, EngineRamps::hpOn, 1.0},
        {"hp clamped to 0.45 fs", {{idx::hp, 2000}}, 4000, idx::hp, std::tan(pi * 0.45)},
        {"lp on", {{idx::lp, 19990}}, 48000, EngineRamps::lpOn, 1.0},
        {"lp off", {{idx::lp, 20000}}, 48000, EngineRamps::lpOn, 0.0},
        {"key gain", {{idx::keyGain, -6}}, 48000, idx::keyGain, std::pow(10.0, -6.0 / 20.0)},
        {"mix", {{idx::mix, 37}}, 48000, idx::mix, 0.37},
        {"attack fast blend at 0.1 ms", {{idx::attack, 0.1f}}, 48000, EngineRamps::attackFastBlend, 0.909},
        {"attack fast blend at 1 ms", {{idx::attack, 1}}, 48000, EngineRamps::attackFastBlend, 0.0},
        {"attack shape at 10 ms", {{idx::attack, 10}}, 48000, EngineRamps::attackShape, 0.453},
        {"attack shape at 30 ms", {{idx::attack, 30}}, 48000, EngineRamps::attackShape, 1.0},
        {"attack time at 1 ms", {{idx::attack, 1}}, 48000, EngineRamps::attackCoef, pole(2.278, 48000)},
        {"attack time at 30 ms", {{idx::attack, 30}}, 48000, EngineRamps::attackCoef, pole(32.48, 48000)},
        {"clip normal", {{idx::clip, 1}}, 48000, EngineRamps::clipHard, 1.0},
        {"clip soft", {{idx::clip, 2}}, 48000, EngineRamps::clipSoft, 1.0},
        {"clip soft is not hard", {{idx::clip, 2}}, 48000, EngineRamps::clipHard, 0.0},
        {"out of range clamped", {{idx::threshold, -99}}, 48000, idx::threshold, -60.0},
    };
    for (const auto& tc : cases)
    {
        const auto targets = EngineRamps::targetsFor(snapshotWith(tc.settings), tc.rate);
        // The tolerance is 0.1 percent because some expected values are rounded to three or four
        // digits, such as 0.453 for 0.4534. The small constant keeps it above zero for rows that
        // expect 0.
        EXPECT_NEAR(targets[(size_t)tc.ramp], tc.expected, std::abs(tc.expected) * 1e-3 + 1e-12) << tc.what;
    }
}

TEST(EngineRamps, BypassAtResetTakesEffectAtOnce)
{
    // Threshold, drive and makeup are set far from neutral so that a bypass which glided in from
    // zero would show up as a changed sample.
    const auto snapshot =
        snapshotWith({{idx::bypass, 1}, {idx::threshold, -40}, {idx::drive, 100}, {idx::makeup, 12}});
    EngineRig rig(48000, snapshot);
    const auto x = programme(2000, 48000, 0);
    const auto out = rig.runMono(x, snapshot);
    // The output runs 24 samples late even in bypass, so sample 24 is the first that carries
    // input. Equality is exact: bypass must hand the input through bit for bit.
    for (int n = 24; n < 2000; ++n)
        ASSERT_EQ(out[(size_t)n], x[(size_t)(n - 24)]) << n;
}

} // namespace
