#pragma once

// The body of the residue path, included only by the per-instruction-set sources. Everything here
// is a template of the instruction set, so no copy built with wide flags can replace a baseline one
// at link time.
#include "OutputStageKernels.h"

namespace trv::stagekernels
{

template <class Arch, int lanes, int factor>
Filtered residueStep(OutputStage& stage, int u, const OutputStage::Controls& e,
                     const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    constexpr int t = factor;
    constexpr int width = (int)Batch::size;
    constexpr int groups = (t + width - 1) / width; // batches of sub-samples per channel
    static_assert(groups * width <= OversamplingFilter::maxFactor, "the tap rows hold 8 phases");
    const OutputStage::Lanes* newest = &stage.signal[(size_t)(u + OutputStage::historyLength)];

    // Polyphase interpolation of the clean mix (sum) and of the wet signal (tot), the sub-samples in
    // the lanes: per tap, each channel's two samples are broadcast and meet the taps of all phases
    // (0 beyond a phase's length and beyond the factor). With few sums per tap (one channel, or 4x)
    // the taps are dealt round `splits` partial sums, which are added at the end, so that enough
    // independent multiply-adds are in flight to hide their latency.
    constexpr int sumsPerTap = 2 * lanes * groups;
    constexpr int splits = sumsPerTap >= 8 ? 1 : 8 / sumsPerTap;
    constexpr int tapCount = OversamplingFilter::maxPhaseTaps;
    Batch sums[splits][lanes][groups], tots[splits][lanes][groups];
    for (int p = 0; p < splits; ++p)
        for (int c = 0; c < lanes; ++c)
            for (int g = 0; g < groups; ++g)
                sums[p][c][g] = tots[p][c][g] = Batch(0.0);
    constexpr int dealt = tapCount / splits * splits;
    static_assert(tapCount - dealt <= 1, "one round at most is left over");
    for (int k0 = 0; k0 < tapCount; k0 += splits)
        for (int p = 0; p < splits; ++p)
        {
            const int k = k0 + p;
            if (k0 >= dealt && p > 0)
                break; // the last tap, past the whole rounds, goes to the first sums
            const OutputStage::Lanes& x = *(newest - k);
            const double* taps = filter.phaseTapsByTap[(size_t)k].data();
            for (int g = 0; g < groups; ++g)
            {
                const Batch tap = Batch::load_unaligned(taps + g * width);
                for (int c = 0; c < lanes; ++c)
                {
                    sums[p][c][g] = xsimd::fma(tap, Batch(x.mixed[c]), sums[p][c][g]);
                    tots[p][c][g] = xsimd::fma(tap, Batch(x.wet[c]), tots[p][c][g]);
                }
            }
        }
    Batch sum[lanes][groups], tot[lanes][groups];
    for (int c = 0; c < lanes; ++c)
        for (int g = 0; g < groups; ++g)
        {
            sum[c][g] = sums[0][c][g];
            tot[c][g] = tots[0][c][g];
            for (int p = 1; p < splits; ++p)
            {
                sum[c][g] += sums[p][c][g];
                tot[c][g] += tots[p][c][g];
            }
        }

    const bool colour = e.drive > 0.0 && e.mix > 0.0;
    const bool analog = e.analog > 0.0 && e.mix > 0.0;
    const double colourGain = 3.4 * e.drive + 0.6, analogGain = 0.68 * e.drive + 0.32;
    const Batch colourH(colourGain), colourInverse(1.0 / colourGain), colourAmount(e.drive * e.mix);
    const Batch analogF(analogGain), analogInverse(1.0 / analogGain), analogAmount(e.analog * e.mix);
    const Batch inverseMix(e.mix > 0.0 ? 1.0 / e.mix : 0.0);
    const Batch one(1.0), knee(constants::minus3dB), width3dB(constants::softWidth);
    const Batch inverseWidth(1.0 / constants::softWidth), clipHard(e.clipHard), clipSoft(e.clipSoft);

    // Each nonlinearity runs over every register of sub-samples (both channels, all groups) before
    // the next begins, so that their independent chains of tanh overlap.
    constexpr int count = lanes * groups;
    Batch clean[count], wet[count], l[count], res[count];
    for (int c = 0; c < lanes; ++c)
        for (int g = 0; g < groups; ++g)
        {
            clean[c * groups + g] = l[c * groups + g] = sum[c][g];
            wet[c * groups + g] = tot[c][g];
        }
    // Colour: saturation of the wet signal alone, added in proportion to the mix.
    if (colour)
        for (int i = 0; i < count; ++i)
            l[i] = xsimd::fma(xsimd::fms(xsimd::tanh(colourH * wet[i]), colourInverse, wet[i]), colourAmount,
                              clean[i]);
    // Analog: a gentler saturation of the wet signal with its colour.
    if (analog)
        for (int i = 0; i < count; ++i)
        {
            const Batch in = xsimd::fma(l[i] - clean[i], inverseMix, wet[i]);
            l[i] = xsimd::fma(xsimd::fms(xsimd::tanh(analogF * in), analogInverse, in), analogAmount, l[i]);
        }
    for (int i = 0; i < count; ++i)
        res[i] = l[i] - clean[i];

    // Both clippers act on the same l and their corrections add. Below their knees they add
    // nothing, so the soft clipper's tanh runs only for registers with a lane above its knee.
    if (e.clipHard > 0.0)
        for (int i = 0; i < count; ++i)
        {
            clipFlag |= xsimd::any(xsimd::abs(l[i]) >= one);
            res[i] = xsimd::fma(xsimd::clip(l[i], -one, one) - l[i], clipHard, res[i]);
        }
    if (e.clipSoft > 0.0)
        for (int i = 0; i < count; ++i)
        {
            const Batch level = xsimd::abs(l[i]);
            clipFlag |= xsimd::any(level > Batch(constants::softFlagLevel));
            const auto above = level > knee;
            if (xsimd::any(above))
            {
                const Batch bent = xsimd::fma(width3dB, xsimd::tanh((level - knee) * inverseWidth), knee);
                res[i] = xsimd::select(
                    above, xsimd::fma(xsimd::copysign(bent, l[i]) - l[i], clipSoft, res[i]), res[i]);
            }
        }

    // The ring is mirrored, so the decimation below always reads one contiguous stretch.
    for (int c = 0; c < lanes; ++c)
        for (int g = 0; g < groups; ++g)
        {
            double* ring = stage.residue[(size_t)c].data();
            const int position = t * u + g * width;
            const Batch r = res[c * groups + g];
            if constexpr (t >= width)
            {
                r.store_unaligned(ring + position);
                r.store_unaligned(ring + position + OutputStage::historyLength * t);
            }
            else
            {
                double lanesOut[width];
                r.store_unaligned(lanesOut);
                for (int j = 0; j < t; ++j)
                    ring[position + j] = ring[position + j + OutputStage::historyLength * t] = lanesOut[j];
            }
        }

    // Decimation: the newest 24t + 1 residue samples against the reversed taps, read forwards from
    // 24t sub-samples back, in four interleaved sums per channel. The last tap meets the newest.
    constexpr int numTaps = 24 * t + 1;
    constexpr int batches = (numTaps - 1) / width;
    constexpr int chains = lanes == 1 ? 8 : 4; // sums in flight, as for the interpolation
    const double* taps = filter.reversedTaps.data();
    const int oldest = t * u + 8 * t;
    constexpr int whole = batches / chains * chains; // batches in the interleaved part
    const double* rings[lanes];
    Batch acc[lanes][chains];
    for (int c = 0; c < lanes; ++c)
    {
        rings[c] = stage.residue[(size_t)c].data() + oldest;
        for (int a = 0; a < chains; ++a)
            acc[c][a] = Batch(0.0);
    }
    for (int first = 0; first < whole; first += chains)
        for (int a = 0; a < chains; ++a)
        {
            const Batch tap = Batch::load_unaligned(taps + (first + a) * width);
            for (int c = 0; c < lanes; ++c)
                acc[c][a] = xsimd::fma(tap, Batch::load_unaligned(rings[c] + (first + a) * width), acc[c][a]);
        }
    if constexpr (whole < batches) // the batches past the whole rounds go to the first sums
        for (int index = whole; index < batches; ++index)
        {
            const Batch tap = Batch::load_unaligned(taps + index * width);
            for (int c = 0; c < lanes; ++c)
                acc[c][0] = xsimd::fma(tap, Batch::load_unaligned(rings[c] + index * width), acc[c][0]);
        }
    Filtered filtered{};
    for (int c = 0; c < lanes; ++c)
    {
        Batch total = acc[c][0];
        for (int a = 1; a < chains; ++a)
            total += acc[c][a];
        filtered.value[c] = xsimd::hadd(total) + taps[numTaps - 1] * rings[c][numTaps - 1];
    }
    return filtered;
}

} // namespace trv::stagekernels
