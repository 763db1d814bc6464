// Non-finite input samples (NaN, infinities from a faulty upstream plug-in) are taken as silence:
// the output is exactly what the same input with 0 in their place gives, and the engine recovers.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <tuple>

using namespace trv;
using namespace trv::test;

namespace
{

constexpr double rate = 48000.0;

enum class Layout
{
    stereo,          // stereo main input, no sidechain
    stereoSidechain, // stereo main input keyed by a stereo sidechain
    monoStereoKey    // mono main input keyed by a stereo sidechain
};

enum class Bad
{
    nan,
    plusInf,
    minusInf
};

double badValue(Bad bad)
{
    switch (bad)
    {
        case Bad::nan:
            return std::numeric_limits<double>::quiet_NaN();
        case Bad::plusInf:
            return std::numeric_limits<double>::infinity();
        case Bad::minusInf:
            return -std::numeric_limits<double>::infinity();
    }
    return 0.0;
}

// Where bad samples go: a lone one in each main channel, a run of them across both, and the same in
// the sidechain when there is one; block edges fall inside the runs.
struct Damage
{
    int channel; // 0, 1 main; 2, 3 sidechain
    int from, length;
};
constexpr Damage damages[] = {{0, 7000, 1},  {1, 9001, 1},  {0, 14990, 40},  {1, 14990, 40},
                              {2, 11000, 1}, {3, 12345, 1}, {2, 20000, 300}, {3, 20100, 300}};

using Case = std::tuple<bool, int, bool, Layout, Bad>; // float samples, oversampling, look-ahead, layout, bad

template <typename Sample>
struct Signals
{
    std::vector<Sample> channel[4];
};

template <typename Sample>
Signals<Sample> makeSignals(int length, const Damage* begin, const Damage* end, Bad bad, bool hasSidechain,
                            bool zeroInstead)
{
    Signals<Sample> s;
    for (int ch = 0; ch < 4; ++ch)
    {
        const auto source = programme(length, rate, ch % 2, ch < 2 ? 0.7 : 0.9);
        s.channel[ch].assign(source.begin(), source.end());
    }
    for (const Damage* d = begin; d != end; ++d)
    {
        if (d->channel >= 2 && !hasSidechain)
            continue;
        for (int n = d->from; n < d->from + d->length; ++n)
            s.channel[d->channel][(size_t)n] = zeroInstead ? Sample(0) : (Sample)badValue(bad);
    }
    return s;
}

template <typename Sample>
void expectSilenceInPlaceOfNonFinite(const Case& c)
{
    const auto [useFloat, os, lookahead, layout, bad] = c;
    (void)useFloat;
    const bool hasSidechain = layout != Layout::stereo;
    const bool stereoMain = layout != Layout::monoStereoKey;
    // Colour, analog and the soft clipper keep the output stage's oversampled path running.
    const auto snapshot = snapshotWith({{idx::threshold, -24.0f},
                                        {idx::ratio, 4.0f},
                                        {idx::drive, 40.0f},
                                        {idx::analog, 1.0f},
                                        {idx::clip, 2.0f},
                                        {idx::external, hasSidechain ? 1.0f : 0.0f},
                                        {idx::lookahead, lookahead ? 6.0f : 0.0f}});
    const int length = 36000;

    auto render = [&](bool zeroInstead, EngineRig& rig)
    {
        auto s = makeSignals<Sample>(length, std::begin(damages), std::end(damages), bad, hasSidechain,
                                     zeroInstead);
        rig.run<Sample>(&s.channel[0], stereoMain ? &s.channel[1] : nullptr,
                        hasSidechain ? &s.channel[2] : nullptr, hasSidechain ? &s.channel[3] : nullptr,
                        snapshot, 2500); // blocks longer than the engine's sidechain pieces
        return s;
    };
    EngineRig damagedRig(rate, snapshot, os), cleanRig(rate, snapshot, os);
    // Half of the cases run the baseline build of the block work, half the AVX2 one where it exists.
    for (auto* rig : {&damagedRig, &cleanRig})
        rig->engine->useWideBuild(os % 2 == 0);
    const auto damaged = render(false, damagedRig);
    const auto clean = render(true, cleanRig);

    for (int ch = 0; ch < (stereoMain ? 2 : 1); ++ch)
        for (int n = 0; n < length; ++n)
        {
            const Sample out = damaged.channel[ch][(size_t)n];
            ASSERT_TRUE(std::isfinite(out)) << "channel " << ch << " sample " << n;
            ASSERT_EQ(out, clean.channel[ch][(size_t)n]) << "channel " << ch << " sample " << n;
        }
    for (int ch = 0; ch < 2; ++ch)
    {
        const ChannelState& state = damagedRig.engine->getChannel(ch);
        for (double v : {state.hpIc1, state.hpIc2, state.lpIc1, state.lpIc2, state.peak, state.prev,
                         state.meanSquare, state.gr, state.slow})
            EXPECT_TRUE(std::isfinite(v)) << "channel " << ch;
    }
    // The damaged input is the same signal as the clean one: gain reduction went on working.
    EXPECT_GT(cleanRig.engine->getChannel(0).gr, 1.0);
}

class NonFiniteInput : public ::testing::TestWithParam<Case>
{
};

TEST_P(NonFiniteInput, CountsAsSilenceAndLeavesAsZero)
{
    if (std::get<0>(GetParam()))
        expectSilenceInPlaceOfNonFinite<float>(GetParam());
    else
        expectSilenceInPlaceOfNonFinite<double>(GetParam());
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    const auto [useFloat, os, lookahead, layout, bad] = info.param;
    const char* layouts[] = {"Stereo", "StereoSidechain", "MonoStereoKey"};
    const char* bads[] = {"NaN", "PlusInf", "MinusInf"};
    return std::string(useFloat ? "Float" : "Double") + "_x" + std::to_string(1 << os) +
           (lookahead ? "_Lookahead_" : "_") + layouts[(int)layout] + "_" + bads[(int)bad];
}

INSTANTIATE_TEST_SUITE_P(Everywhere, NonFiniteInput,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, 4), ::testing::Bool(),
                                            ::testing::Values(Layout::stereo, Layout::stereoSidechain,
                                                              Layout::monoStereoKey),
                                            ::testing::Values(Bad::nan, Bad::plusInf, Bad::minusInf)),
                         caseName);

// The fault as a user met it: one infinite sample in a -6 dBFS 1 kHz sine at default settings. The
// output level must come back to where it was before, and stay there.
TEST(NonFiniteSample, OneInfiniteSampleDoesNotSilenceTheOutput)
{
    const ParamSnapshot snapshot = paramDefaults;
    EngineRig rig(rate, snapshot);
    const int length = (int)(rate * 2.0);
    std::vector<float> left((size_t)length), right;
    for (int n = 0; n < length; ++n)
        left[(size_t)n] = (float)(0.5011872336 * std::sin(2.0 * pi * 1000.0 * n / rate));
    left[(size_t)(rate * 0.5)] = std::numeric_limits<float>::infinity();
    right = left;
    rig.run<float>(&left, &right, nullptr, nullptr, snapshot, 512);

    auto peakAround = [&](double seconds)
    {
        float peak = 0.0f;
        for (int n = (int)(rate * seconds); n < (int)(rate * seconds) + 480; ++n)
            peak = std::max(peak, std::abs(left[(size_t)n]));
        return peak;
    };
    const float before = peakAround(0.4);
    EXPECT_GT(before, 0.3f);
    EXPECT_NEAR(peakAround(0.6), before, before * 0.01f);
    EXPECT_NEAR(peakAround(1.9), before, before * 0.01f);
}

} // namespace
