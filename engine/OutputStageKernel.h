#pragma once

// The body of the residue path, included only by the per-instruction-set sources. Everything here
// is a template of the instruction set, so no copy built with wide flags can replace a baseline one
// at link time.
#include "OutputStageKernels.h"

namespace trv::stagekernels
{

// The register loops unrolled in full, so that the registers' tanh chains are interleaved
// instruction by instruction rather than left to the processor's reordering across iterations.
#if defined(__GNUC__)
#define TRV_UNROLLED _Pragma("GCC unroll 16")
#else
#define TRV_UNROLLED
#endif

template <class Arch, int factor>
struct Shape
{
    using Batch = xsimd::batch<double, Arch>;
    static constexpr int width = (int)Batch::size;
    static constexpr int groups = (factor + width - 1) / width; // batches of sub-samples per channel
    static_assert(groups * width <= OversamplingFilter::maxFactor, "the tap rows hold 8 phases");
};

// Polyphase interpolation of the clean mix (sum) and of the wet signal (tot) of `lanes` channels
// at the slot `newest`, the sub-samples in the lanes: per tap, each channel's two samples are
// broadcast and meet the taps of all phases (0 beyond a phase's length and beyond the factor).
// With few sums per tap (one channel, or 4x) the taps are dealt round `splits` partial sums, which
// are added at the end, so that enough independent multiply-adds are in flight to hide their
// latency.
template <class Arch, int lanes, int factor>
TRV_FORCE_INLINE void
interpolate(const OutputStage::Lanes* newest, const OversamplingFilter& filter,
            typename Shape<Arch, factor>::Batch (&sum)[lanes][Shape<Arch, factor>::groups],
            typename Shape<Arch, factor>::Batch (&tot)[lanes][Shape<Arch, factor>::groups]) noexcept
{
    using Batch = typename Shape<Arch, factor>::Batch;
    constexpr int width = Shape<Arch, factor>::width;
    constexpr int groups = Shape<Arch, factor>::groups;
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
}

// The residue of `sets x perSet` registers of clean (l) and wet sub-samples, register i under the
// controls e[i / perSet], all of which engage the same nonlinearities. Each nonlinearity runs over
// every register before the next begins, so that their independent chains of tanh overlap.
template <class Arch, int sets, int perSet>
TRV_FORCE_INLINE void shape(const xsimd::batch<double, Arch>* clean, const xsimd::batch<double, Arch>* wet,
                            xsimd::batch<double, Arch>* res, const OutputStage::Controls* const (&e)[sets],
                            bool& clipFlag) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    constexpr int count = sets * perSet;
    const Engaged engaged(*e[0]);
    Batch colourH[sets], colourInverse[sets], colourAmount[sets], analogF[sets], analogInverse[sets],
        analogAmount[sets], inverseMix[sets], clipHard[sets], clipSoft[sets];
    for (int s = 0; s < sets; ++s)
    {
        const double colourGain = 3.4 * e[s]->drive + 0.6, analogGain = 0.68 * e[s]->drive + 0.32;
        colourH[s] = Batch(colourGain);
        colourInverse[s] = Batch(1.0 / colourGain);
        colourAmount[s] = Batch(e[s]->drive * e[s]->mix);
        analogF[s] = Batch(analogGain);
        analogInverse[s] = Batch(1.0 / analogGain);
        analogAmount[s] = Batch(e[s]->analog * e[s]->mix);
        inverseMix[s] = Batch(e[s]->mix > 0.0 ? 1.0 / e[s]->mix : 0.0);
        clipHard[s] = Batch(e[s]->clipHard);
        clipSoft[s] = Batch(e[s]->clipSoft);
    }
    const Batch one(1.0), knee(constants::minus3dB), width3dB(constants::softWidth);
    const Batch inverseWidth(1.0 / constants::softWidth);

    Batch l[count];
    TRV_UNROLLED
    for (int i = 0; i < count; ++i)
        l[i] = clean[i];
    // Colour: saturation of the wet signal alone, added in proportion to the mix.
    if (engaged.colour)
        TRV_UNROLLED
    for (int i = 0; i < count; ++i)
    {
        const int s = i / perSet;
        l[i] = xsimd::fma(xsimd::fms(xsimd::tanh(colourH[s] * wet[i]), colourInverse[s], wet[i]),
                          colourAmount[s], clean[i]);
    }
    // Analog: a gentler saturation of the wet signal with its colour.
    if (engaged.analog)
        TRV_UNROLLED
    for (int i = 0; i < count; ++i)
    {
        const int s = i / perSet;
        const Batch in = xsimd::fma(l[i] - clean[i], inverseMix[s], wet[i]);
        l[i] =
            xsimd::fma(xsimd::fms(xsimd::tanh(analogF[s] * in), analogInverse[s], in), analogAmount[s], l[i]);
    }
    TRV_UNROLLED
    for (int i = 0; i < count; ++i)
        res[i] = l[i] - clean[i];

    // Both clippers act on the same l and their corrections add. Below their knees they add
    // nothing, so the soft clipper's tanh runs only for registers with a lane above its knee.
    if (engaged.hard)
        TRV_UNROLLED
    for (int i = 0; i < count; ++i)
    {
        clipFlag |= xsimd::any(xsimd::abs(l[i]) >= one);
        res[i] = xsimd::fma(xsimd::clip(l[i], -one, one) - l[i], clipHard[i / perSet], res[i]);
    }
    if (engaged.soft)
        TRV_UNROLLED
    for (int i = 0; i < count; ++i)
    {
        const Batch level = xsimd::abs(l[i]);
        clipFlag |= xsimd::any(level > Batch(constants::softFlagLevel));
        const auto above = level > knee;
        if (xsimd::any(above))
        {
            const Batch bent = xsimd::fma(width3dB, xsimd::tanh((level - knee) * inverseWidth), knee);
            res[i] = xsimd::select(
                above, xsimd::fma(xsimd::copysign(bent, l[i]) - l[i], clipSoft[i / perSet], res[i]), res[i]);
        }
    }
}

// Sample u's residue of channel c at its `factor` sub-samples, written to the channel's ring. The
// ring is mirrored, so the decimation always reads one contiguous stretch.
template <class Arch, int factor>
TRV_FORCE_INLINE void storeResidue(OutputStage& stage, int u, int c,
                                   const typename Shape<Arch, factor>::Batch* res) noexcept
{
    using Batch = typename Shape<Arch, factor>::Batch;
    constexpr int width = Shape<Arch, factor>::width;
    constexpr int t = factor;
    double* ring = stage.residue[(size_t)c].data();
    for (int g = 0; g < Shape<Arch, factor>::groups; ++g)
    {
        const int position = t * u + g * width;
        const Batch r = res[g];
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
}

// Decimation of sample u for `lanes` channels: the newest 24t + 1 residue samples against the
// reversed taps, read forwards from 24t sub-samples back, in interleaved sums per channel. The
// last tap meets the newest.
template <class Arch, int lanes, int factor>
TRV_FORCE_INLINE void decimate(const OutputStage& stage, int u, const OversamplingFilter& filter,
                               double* value) noexcept
{
    using Batch = typename Shape<Arch, factor>::Batch;
    constexpr int width = Shape<Arch, factor>::width;
    constexpr int t = factor;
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
    for (int c = 0; c < lanes; ++c)
    {
        Batch total = acc[c][0];
        for (int a = 1; a < chains; ++a)
            total += acc[c][a];
        value[c] = xsimd::hadd(total) + taps[numTaps - 1] * rings[c][numTaps - 1];
    }
}

template <class Arch, int lanes, int factor>
Filtered residueStep(OutputStage& stage, int u, const OutputStage::Controls& e,
                     const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    using Batch = typename Shape<Arch, factor>::Batch;
    constexpr int groups = Shape<Arch, factor>::groups;
    Batch sum[lanes][groups], tot[lanes][groups];
    interpolate<Arch, lanes, factor>(&stage.signal[(size_t)(u + OutputStage::historyLength)], filter, sum,
                                     tot);
    Batch res[lanes][groups];
    const OutputStage::Controls* const controls[1] = {&e};
    shape<Arch, 1, lanes * groups>(&sum[0][0], &tot[0][0], &res[0][0], controls, clipFlag);
    for (int c = 0; c < lanes; ++c)
        storeResidue<Arch, factor>(stage, u, c, res[c]);
    Filtered filtered{};
    decimate<Arch, lanes, factor>(stage, u, filter, filtered.value);
    return filtered;
}

template <class Arch, int factor>
Filtered monoResiduePair(OutputStage& stage, int u0, int u1, const OutputStage::Controls& e0,
                         const OutputStage::Controls& e1, const OversamplingFilter& filter,
                         bool& clipFlag) noexcept
{
    using Batch = typename Shape<Arch, factor>::Batch;
    constexpr int groups = Shape<Arch, factor>::groups;
    // Each sample is interpolated and decimated on its own, exactly as residueStep does; only the
    // nonlinearities, whose tanh chains wait on their latency, run over both samples' registers.
    Batch sum[2][1][groups], tot[2][1][groups];
    interpolate<Arch, 1, factor>(&stage.signal[(size_t)(u0 + OutputStage::historyLength)], filter, sum[0],
                                 tot[0]);
    interpolate<Arch, 1, factor>(&stage.signal[(size_t)(u1 + OutputStage::historyLength)], filter, sum[1],
                                 tot[1]);
    Batch res[2][groups];
    const OutputStage::Controls* const controls[2] = {&e0, &e1};
    shape<Arch, 2, groups>(&sum[0][0][0], &tot[0][0][0], &res[0][0], controls, clipFlag);
    // Neither sample's decimation reads the sub-samples the other's residue is written to.
    storeResidue<Arch, factor>(stage, u0, 0, res[0]);
    storeResidue<Arch, factor>(stage, u1, 0, res[1]);
    Filtered filtered{};
    decimate<Arch, 1, factor>(stage, u0, filter, &filtered.value[0]);
    decimate<Arch, 1, factor>(stage, u1, filter, &filtered.value[1]);
    return filtered;
}

} // namespace trv::stagekernels
