// The output stage on its own against the reference model's stage, sample by sample: every factor,
// one and two channels, each instruction set's kernels, with the nonlinear controls switched while
// the audio plays, and a mono stage that carries on as a stereo one.
#include "engine/OutputStage.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace trv;

namespace
{

constexpr std::uint32_t seeds[2] = {0x35d7b91f, 0x792dc5a3};

struct Controls
{
    double mix, drive, clipHard, clipSoft, analog;
};

// Loud enough for every clipper, different per channel; the controls change every 300 samples.
double input(int c, int n)
{
    return (1.3 + 0.3 * c) * std::sin(0.031 * n * (c + 1)) * (0.6 + 0.4 * std::sin(0.0021 * n));
}
Controls controlsAt(int n)
{
    static const Controls table[] = {{1.0, 0.6, 0.0, 1.0, 1.0},
                                     {0.7, 1.0, 1.0, 0.0, 0.0},
                                     {0.4, 0.0, 0.5, 0.5, 0.3},
                                     {0.0, 0.8, 0.0, 1.0, 1.0},
                                     {1.0, 0.0, 0.0, 0.0, 0.0}};
    return table[(n / 300) % 5];
}

struct ReferenceStages
{
    reference::Engine model;
    reference::Stage stage[2];
    reference::Filter filter;

    explicit ReferenceStages(const OversamplingFilter& f)
    {
        filter.factor = f.factor;
        filter.h.assign(f.h.begin(), f.h.begin() + f.numTaps);
        for (int c = 0; c < 2; ++c)
            stage[c].noiseState = seeds[c];
    }
    double process(int c, double wet, double dry, const Controls& e, bool& flag)
    {
        return model.stageProcess(stage[c], wet, dry, e.mix, e.drive, e.clipHard, e.clipSoft, filter, flag,
                                  e.analog);
    }
};

// Runs `lanes` channels from sample `from` to `to` through both, returning the largest difference.
template <int lanes>
double run(OutputStage& stage, ReferenceStages& model, const OversamplingFilter& filter, int from, int to,
           bool& flag, bool& modelFlag)
{
    double worst = 0.0;
    for (int n = from; n < to; ++n)
    {
        const Controls e = controlsAt(n);
        const double wet[2] = {input(0, n), input(1, n)}, dry[2] = {0.5 * wet[0], 0.5 * wet[1]};
        double out[2];
        stage.process<lanes>(wet, dry, e.mix, e.drive, e.clipHard, e.clipSoft, filter, flag, e.analog, out);
        for (int c = 0; c < lanes; ++c)
            worst = std::max(worst, std::abs(out[c] - model.process(c, wet[c], dry[c], e, modelFlag)));
        if (lanes == 1)
        {
            EXPECT_EQ(out[1], out[0]);
        }
    }
    return worst;
}

TEST(OutputStageKernels, MatchesTheReferenceAtEveryFactorLaneCountAndKernel)
{
    for (const bool wide : {false, true})
    {
        OutputStage::allowWideVectors(wide);
        if (wide && !OutputStage::wideVectorsAvailable())
            continue; // this processor has only the baseline kernels
        for (const int factor : {1, 2, 4, 8})
            for (const int lanes : {1, 2})
            {
                SCOPED_TRACE(testing::Message()
                             << "wide " << wide << ", factor " << factor << ", lanes " << lanes);
                const OversamplingFilter filter = OversamplingFilter::design(factor);
                auto stage = std::make_unique<OutputStage>();
                stage->reset(seeds[0], seeds[1]);
                ReferenceStages model(filter);
                bool flag = false, modelFlag = false;
                const double worst = lanes == 1 ? run<1>(*stage, model, filter, 0, 1600, flag, modelFlag)
                                                : run<2>(*stage, model, filter, 0, 1600, flag, modelFlag);
                EXPECT_LE(worst, 1e-9);
                EXPECT_EQ(flag, modelFlag);
                EXPECT_TRUE(flag);
            }
    }
    OutputStage::allowWideVectors(true);
}

// A mono stage's second channel is a copy of its first: a stage that turns stereo carries on from
// the same residue in both, as a stereo stage fed the same signal twice would.
TEST(OutputStageKernels, MonoCarriesOnAsStereo)
{
    const OversamplingFilter filter = OversamplingFilter::design(8);
    auto stage = std::make_unique<OutputStage>();
    stage->reset(seeds[0], seeds[1]);
    ReferenceStages model(filter);
    bool flag = false, modelFlag = false;
    EXPECT_LE(run<1>(*stage, model, filter, 0, 700, flag, modelFlag), 1e-9);
    // A mono stage keeps both channels' history and residue equal and advances only the first
    // channel's noise.
    const std::uint32_t secondNoise = model.stage[1].noiseState;
    model.stage[1] = model.stage[0];
    model.stage[1].noiseState = secondNoise;
    EXPECT_LE(run<2>(*stage, model, filter, 700, 1500, flag, modelFlag), 1e-9);
}

// Runs of samples, with held controls or controls changing within the run, give what the same
// samples give one at a time, to the last bit: odd and even run lengths, runs that start on either
// side of the history's wrap, controls gliding from sample to sample, and controls whose
// nonlinearities switch between neighbours.
TEST(OutputStageKernels, RunsEqualSingleSamples)
{
    constexpr int total = 1400;
    for (const bool wide : {false, true})
    {
        OutputStage::allowWideVectors(wide);
        if (wide && !OutputStage::wideVectorsAvailable())
            continue;
        for (const int factor : {1, 2, 4, 8})
            for (const int lanes : {1, 2})
            {
                SCOPED_TRACE(testing::Message()
                             << "wide " << wide << ", factor " << factor << ", lanes " << lanes);
                const OversamplingFilter filter = OversamplingFilter::design(factor);
                std::vector<double> wet[2], dry[2], single[2], runs[2];
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < total; ++n)
                    {
                        wet[c].push_back(input(c, n));
                        dry[c].push_back(0.5 * input(c, n));
                    }
                for (auto& row : single)
                    row.assign(total, 0.0);
                for (auto& row : runs)
                    row.assign(total, 0.0);
                // Each sample's own controls: the table's, gliding from sample to sample through
                // the second stretch, and with the drive and the soft clipper off on every third
                // sample through the fourth.
                auto controlsOf = [](int n)
                {
                    Controls e = controlsAt(n);
                    if (n >= 300 && n < 600)
                    {
                        e.mix -= 0.03 * (n % 5);
                        e.drive -= 0.05 * (n % 3);
                        e.clipHard += 0.1 * (n % 4);
                    }
                    if (n >= 900 && n < 1200 && n % 3 == 0)
                        e.drive = e.clipSoft = 0.0;
                    return OutputStage::Controls{e.mix, e.drive, e.clipHard, e.clipSoft, e.analog};
                };

                auto one = std::make_unique<OutputStage>();
                one->reset(seeds[0], seeds[1]);
                bool oneFlag = false;
                for (int n = 0; n < total; ++n)
                {
                    const auto e = controlsOf(n);
                    const double w[2] = {wet[0][(size_t)n], wet[1][(size_t)n]};
                    const double d[2] = {dry[0][(size_t)n], dry[1][(size_t)n]};
                    double o[2];
                    if (lanes == 1)
                        one->process<1>(w, d, e.mix, e.drive, e.clipHard, e.clipSoft, filter, oneFlag,
                                        e.analog, o);
                    else
                        one->process<2>(w, d, e.mix, e.drive, e.clipHard, e.clipSoft, filter, oneFlag,
                                        e.analog, o);
                    single[0][(size_t)n] = o[0];
                    single[1][(size_t)n] = o[1];
                }

                auto stage = std::make_unique<OutputStage>();
                stage->reset(seeds[0], seeds[1]);
                bool flag = false;
                static const int lengths[] = {1, 2, 7, 32, 33, 64, 5, 128, 3, 100};
                for (int n = 0, r = 0; n < total; ++r)
                {
                    const int length = std::min(lengths[r % 10], total - n);
                    const double* w[2] = {wet[0].data() + n, wet[1].data() + n};
                    const double* d[2] = {dry[0].data() + n, dry[1].data() + n};
                    double* o[2] = {runs[0].data() + n, runs[1].data() + n};
                    // Held runs where the controls allow, per-sample controls elsewhere.
                    const bool held = n / 300 == (n + length - 1) / 300 && n / 300 != 1 && n / 300 != 3;
                    const auto each = [&](int k) { return controlsOf(n + k); };
                    if (held)
                    {
                        const auto e = controlsOf(n);
                        if (lanes == 1)
                            stage->processRun<1>(w, d, length, e.mix, e.drive, e.clipHard, e.clipSoft, filter,
                                                 flag, e.analog, o);
                        else
                            stage->processRun<2>(w, d, length, e.mix, e.drive, e.clipHard, e.clipSoft, filter,
                                                 flag, e.analog, o);
                    }
                    else if (lanes == 1)
                        stage->processEach<1>(w, d, length, each, filter, flag, o);
                    else
                        stage->processEach<2>(w, d, length, each, filter, flag, o);
                    n += length;
                }
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < total; ++n)
                        ASSERT_EQ(runs[c][(size_t)n], single[c][(size_t)n])
                            << "channel " << c << ", sample " << n;
                EXPECT_EQ(flag, oneFlag);
            }
    }
    OutputStage::allowWideVectors(true);
}

} // namespace
