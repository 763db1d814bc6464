// The arithmetic floor of the output stage's oversampled paths, per stereo frame at 48 kHz: the
// polyphase interpolation of the clean and the wet signal, the nonlinearities with four-lane tanh,
// and the decimation, written as tightly as the arithmetic allows: four sub-samples per AVX2
// register, every multiply-add fused, the signal and residue read from straight buffers (no rings,
// no mirrors), no controls looked up, no branches on the settings, loops of fixed length. The soft
// clipper's tanh runs, as it must, for the registers with a sub-sample above its knee. The
// engine's colour rows (those of trv_engine_bench, repeated here) are compared against these. The
// program is built for AVX2 with FMA and measures nothing on a processor without them.
//   8x: colour, analog and soft clip (three tanh per sub-sample), as os8_drive_analog_soft.
//   4x: colour and soft clip (two tanh per sub-sample), as os4_drive_soft.
// Each also runs for one channel, the mono floor.
#include "BenchSignals.h"
#include "engine/CompressorEngine.h"
#include "engine/OversamplingFilter.h"
#include "engine/Telemetry.h"

#include <benchmark/benchmark.h>
#include <xsimd/xsimd.hpp>

#include <memory>
#include <vector>

using namespace trv;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
using Arch = xsimd::fma3<xsimd::avx2>;
using Batch = xsimd::batch<double, Arch>;
constexpr int width = (int)Batch::size;

// The stage's settings in engine units: drive 60 %, mix 100 %, analog on, soft clip.
constexpr double drive = 0.6, mix = 1.0, analogAmount = 1.0;
constexpr double knee = 0.7079457843841379, softWidth = 0.23611509190178548;

template <int t, int channels, bool analog>
struct Floor
{
    static constexpr int groups = t / width;
    static constexpr int numTaps = 24 * t + 1;
    static constexpr int history = 24; // base-rate samples before the block the filters reach back to

    OversamplingFilter filter = OversamplingFilter::design(t);
    // Per base-rate sample: the clean mix and the wet signal of each channel (mixed L, mixed R, wet
    // L, wet R), oldest first, the block after `history` samples of lead-in.
    std::vector<double> signal;
    // Per channel, the block's residue after 24t sub-samples of lead-in.
    std::vector<double> residue[channels];
    std::vector<double> out;

    Floor()
    {
        std::vector<double> left, right;
        bench::fillProgramme(left, right, blockSize + history, rate);
        for (int n = 0; n < blockSize + history; ++n)
            signal.insert(signal.end(),
                          {left[(size_t)n], right[(size_t)n], left[(size_t)n], right[(size_t)n]});
        for (auto& r : residue)
            r.assign((size_t)(24 * t + blockSize * t), 0.0);
        out.resize((size_t)(channels * blockSize));
    }

    // One block: interpolation and nonlinearity of every frame, then the decimation of every frame.
    void run() noexcept
    {
        const Batch colourH(3.4 * drive + 0.6), colourInverse(1.0 / (3.4 * drive + 0.6)),
            colourAmount(drive * mix);
        const Batch analogF(0.68 * drive + 0.32), analogInverse(1.0 / (0.68 * drive + 0.32));
        const Batch analogMix(analogAmount * mix), inverseMix(1.0 / mix);
        const Batch kneeLevel(knee), bendWidth(softWidth), inverseWidth(1.0 / softWidth), one(1.0);
        for (int n = 0; n < blockSize; ++n)
        {
            const double* newest = &signal[(size_t)(4 * (n + history))];
            Batch sum[channels][groups], tot[channels][groups];
            for (int c = 0; c < channels; ++c)
                for (int g = 0; g < groups; ++g)
                    sum[c][g] = tot[c][g] = Batch(0.0);
            for (int k = 0; k < OversamplingFilter::maxPhaseTaps; ++k)
            {
                const double* x = newest - 4 * k;
                for (int g = 0; g < groups; ++g)
                {
                    const Batch tap =
                        Batch::load_unaligned(filter.phaseTapsByTap[(size_t)k].data() + g * width);
                    for (int c = 0; c < channels; ++c)
                    {
                        sum[c][g] = xsimd::fma(tap, Batch(x[c]), sum[c][g]);
                        tot[c][g] = xsimd::fma(tap, Batch(x[2 + c]), tot[c][g]);
                    }
                }
            }
            for (int c = 0; c < channels; ++c)
                for (int g = 0; g < groups; ++g)
                {
                    const Batch s = sum[c][g], w = tot[c][g];
                    Batch l =
                        xsimd::fma(xsimd::fms(xsimd::tanh(colourH * w), colourInverse, w), colourAmount, s);
                    if constexpr (analog)
                    {
                        const Batch in = xsimd::fma(l - s, inverseMix, w);
                        l = xsimd::fma(xsimd::fms(xsimd::tanh(analogF * in), analogInverse, in), analogMix,
                                       l);
                    }
                    // The soft clipper bends only what lies above its knee: its tanh is needed only
                    // for the sub-samples of a register where some lane does.
                    const Batch level = xsimd::abs(l);
                    const auto above = level > kneeLevel;
                    Batch clipped = l;
                    if (xsimd::any(above))
                    {
                        const Batch bent =
                            xsimd::fma(bendWidth, xsimd::tanh((level - kneeLevel) * inverseWidth), kneeLevel);
                        clipped = xsimd::select(above, xsimd::copysign(bent, l), l);
                    }
                    (clipped - s).store_unaligned(&residue[c][(size_t)(24 * t + n * t + g * width)]);
                }
        }
        // Each tap serves every channel; four sums per channel in flight hide the latency of the
        // fused multiply-adds (the taps count, 24t, is a multiple of 4 x 4).
        const double* taps = filter.reversedTaps.data();
        for (int n = 0; n < blockSize; ++n)
        {
            const double* r[channels];
            Batch a0[channels], a1[channels], a2[channels], a3[channels];
            for (int c = 0; c < channels; ++c)
            {
                r[c] = &residue[c][(size_t)(n * t + t)]; // 24t + 1 samples up to sub-sample 0 of n
                a0[c] = a1[c] = a2[c] = a3[c] = Batch(0.0);
            }
            static_assert((numTaps - 1) % (4 * width) == 0);
            for (int i = 0; i < numTaps - 1; i += 4 * width)
            {
                const Batch h0 = Batch::load_unaligned(taps + i),
                            h1 = Batch::load_unaligned(taps + i + width);
                const Batch h2 = Batch::load_unaligned(taps + i + 2 * width);
                const Batch h3 = Batch::load_unaligned(taps + i + 3 * width);
                for (int c = 0; c < channels; ++c)
                {
                    a0[c] = xsimd::fma(h0, Batch::load_unaligned(r[c] + i), a0[c]);
                    a1[c] = xsimd::fma(h1, Batch::load_unaligned(r[c] + i + width), a1[c]);
                    a2[c] = xsimd::fma(h2, Batch::load_unaligned(r[c] + i + 2 * width), a2[c]);
                    a3[c] = xsimd::fma(h3, Batch::load_unaligned(r[c] + i + 3 * width), a3[c]);
                }
            }
            for (int c = 0; c < channels; ++c)
                out[(size_t)(c * blockSize + n)] =
                    xsimd::hadd((a0[c] + a1[c]) + (a2[c] + a3[c])) + taps[numTaps - 1] * r[c][numTaps - 1];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
};

template <int t, int channels, bool analog>
void floorBench(benchmark::State& state)
{
    if (!xsimd::available_architectures().fma3_avx2)
    {
        state.SkipWithError("this processor has no AVX2 with FMA");
        return;
    }
    Floor<t, channels, analog> floor;
    for (auto _ : state)
        floor.run();
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The engine's own colour rows, as trv_engine_bench runs them (double samples, 512-sample blocks),
// here too so that one run (--benchmark_enable_random_interleaving) gives the floors and the rows
// they bound side by side.
void engineBench(benchmark::State& state, int oversampling, bool stereo, void (*adjust)(ParamSnapshot&))
{
    auto engine = std::make_unique<CompressorEngine>();
    auto telemetry = std::make_unique<Telemetry>();
    ParamSnapshot snapshot = paramDefaults;
    adjust(snapshot);
    engine->setOversamplingIndex(oversampling);
    engine->reset(rate, snapshot);
    std::vector<double> left, right;
    bench::fillProgramme(left, right, (int)rate, rate);
    std::vector<double> blockL(blockSize), blockR(blockSize);
    int position = 0;
    auto block = [&]
    {
        if (position + blockSize > (int)left.size())
            position = 0;
        std::copy_n(left.begin() + position, blockSize, blockL.begin());
        std::copy_n(right.begin() + position, blockSize, blockR.begin());
        position += blockSize;
        engine->process(blockL.data(), stereo ? blockR.data() : nullptr, (const double*)nullptr,
                        (const double*)nullptr, blockSize, snapshot, *telemetry);
        benchmark::DoNotOptimize(blockL.data());
    };
    for (int i = 0; i < 100; ++i)
        block();
    for (auto _ : state)
        block();
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_TEMPLATE(floorBench, 8, 2, true)->Name("floor_8x_colour_analog_soft_stereo");
BENCHMARK_TEMPLATE(floorBench, 8, 1, true)->Name("floor_8x_colour_analog_soft_mono");
BENCHMARK_TEMPLATE(floorBench, 4, 2, false)->Name("floor_4x_colour_soft_stereo");
BENCHMARK_TEMPLATE(floorBench, 4, 1, false)->Name("floor_4x_colour_soft_mono");
BENCHMARK_CAPTURE(engineBench, os8_drive_analog_soft_double, 3, true, bench::driveAnalogSoft);
BENCHMARK_CAPTURE(engineBench, mono_os8_heavy_double, 3, false, bench::driveAnalogSoft);
BENCHMARK_CAPTURE(engineBench, os4_drive_soft_double, 2, true, bench::driveSoft);

BENCHMARK_MAIN();
