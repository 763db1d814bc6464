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

} // namespace
