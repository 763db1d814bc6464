#include "OutputStage.h"

#include "LinearRamp.h"
#include "VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The AVX2 variants also need a runtime processor check and libmvec's four-lane tanh.
#if TRV_WIDE_VECTORS
#include <immintrin.h>
extern "C" TRV_TARGET_AVX2 __m256d _ZGVdN4v_tanh(__m256d);
#endif

namespace trv
{

namespace
{
constexpr double minus3dB = 0.7079457843841379;   // where the soft clipper starts to bend
constexpr double softWidth = 0.23611509190178548; // its headroom up to -0.5 dBFS
constexpr double softTop = minus3dB + softWidth;  // -0.5 dBFS
constexpr double softFlagLevel = 0.70794578438;

} // namespace

void OutputStage::holdCeiling(double* out, const Controls& d, bool& clipFlag) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const double x = out[c];
        if (d.clipSoft + d.clipHard >= 0.999999)
        {
            const double ceiling = softTop * d.clipSoft + d.clipHard;
            clipFlag |= std::abs(x) > ceiling;
            out[c] = std::clamp(x, -ceiling, ceiling);
        }
        else
        {
            out[c] = x + (std::clamp(x, -1.0, 1.0) - x) * d.clipHard +
                     (std::clamp(x, -softTop, softTop) - x) * d.clipSoft;
        }
    }
}

void OutputStage::runActive(int u, const OversamplingFilter& filter, bool& clipFlag, double* out) noexcept
{
    // Controls of 12 samples ago line up with the interpolator's output, those of 24 samples ago
    // with the clean mix the residue is added to.
    runResidue(u, controls[(size_t)((u + historyLength - 12) % historyLength)], filter, clipFlag);
    double filtered[2];
    decimate(u, filter, filtered);
    out[0] += filtered[0];
    out[1] += filtered[1];
    holdCeiling(out, controls[(size_t)((u + 8) % historyLength)], clipFlag);
}

namespace
{
std::atomic<bool> wideVectorsAllowed{true};
}

void OutputStage::allowWideVectors(bool allowed) noexcept
{
    wideVectorsAllowed.store(allowed);
}

bool OutputStage::wideVectorsAvailable() noexcept
{
#if TRV_WIDE_VECTORS
    __builtin_cpu_init(); // an engine may be built during static initialisation
    return wideVectorsAllowed.load() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

void OutputStage::reset(std::uint32_t seed0, std::uint32_t seed1) noexcept
{
    wide = wideVectorsAvailable();
    signal.fill({});
    controls.fill({});
    clearResidue();
    noiseState = {seed0, seed1};
    currentFactor = 4;
    historyIndex = 0;
    active = 0;
}

void OutputStage::clearResidue() noexcept
{
    residue.fill({});
}

void OutputStage::addHiss(double* wet, int lanes, double analog, double drive) noexcept
{
    for (int c = 0; c < lanes; ++c)
    {
        std::uint32_t x = noiseState[(size_t)c];
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noiseState[(size_t)c] = x;
        wet[c] += ((double)x * 4.656612873077392578125e-10 - 1.0) * analog * (9e-6 * drive + 1.8e-5);
    }
}

namespace
{
using Pair = std::array<double, 2>;

// Interpolates `phases` consecutive sub-samples starting at phase j0. The taps run in the outer loop
// so the phases' sums advance side by side; each sum still adds its taps in order k = 0, 1, 2 ...
template <int phases>
void interpolatePhases(const OutputStage::Lanes* newest, const OversamplingFilter& filter, int j0, Pair* sum,
                       Pair* tot) noexcept
{
    LanePair mixed[phases], wet[phases];
    for (int p = 0; p < phases; ++p)
        mixed[p] = wet[p] = LanePair::zero();

    auto addTap = [&](int p, int k) noexcept
    {
        const OutputStage::Lanes& x = *(newest - k);
        const LanePair tap = LanePair::broadcast(filter.phaseTaps[(size_t)(j0 + p)][(size_t)k]);
        mixed[p] = mixed[p] + tap * LanePair::load(x.mixed);
        wet[p] = wet[p] + tap * LanePair::load(x.wet);
    };

    const int common = filter.phaseLength[(size_t)(j0 + phases - 1)]; // the shortest of the group
    for (int k = 0; k < common; ++k)
        for (int p = 0; p < phases; ++p)
            addTap(p, k);
    for (int p = 0; p < phases; ++p)
    {
        for (int k = common; k < filter.phaseLength[(size_t)(j0 + p)]; ++k)
            addTap(p, k);
        mixed[p].store(sum[j0 + p].data());
        wet[p].store(tot[j0 + p].data());
    }
}

void tanhPairs(Pair* values, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        pairMath::tanh(values[j].data());
}

#if TRV_WIDE_VECTORS
// The wide helpers are plain functions: a lambda would not take its caller's target.

// A Lanes slot is four contiguous doubles: both channels of the clean mix, then of the wet signal.
TRV_TARGET_AVX2_FMA TRV_FORCE_INLINE __m256d slotAt(const OutputStage::Lanes* newest, int k) noexcept
{
    static_assert(sizeof(OutputStage::Lanes) == 4 * sizeof(double));
    return _mm256_loadu_pd(reinterpret_cast<const double*>(newest - k));
}

// acc plus tap k of phase j times the slot k samples back.
TRV_TARGET_AVX2_FMA TRV_FORCE_INLINE __m256d addTapWide(const OutputStage::Lanes* newest,
                                                        const OversamplingFilter& filter, int j, int k,
                                                        __m256d acc) noexcept
{
    return _mm256_fmadd_pd(_mm256_broadcast_sd(&filter.phaseTaps[(size_t)j][(size_t)k]), slotAt(newest, k),
                           acc);
}

// Finishes phase j's sum with the taps from k on and stores it.
TRV_TARGET_AVX2_FMA TRV_FORCE_INLINE void finishPhaseWide(const OutputStage::Lanes* newest,
                                                          const OversamplingFilter& filter, int j, int k,
                                                          __m256d acc, Pair* sum, Pair* tot) noexcept
{
    for (; k < filter.phaseLength[(size_t)j]; ++k)
        acc = addTapWide(newest, filter, j, k, acc);
    _mm_storeu_pd(sum[j].data(), _mm256_castpd256_pd128(acc));
    _mm_storeu_pd(tot[j].data(), _mm256_extractf128_pd(acc, 1));
}

// Stores four phases' sums, a register per signal with the phases in its lanes, as sum[j] and
// tot[j] pairs of both channels.
TRV_TARGET_AVX2_FMA TRV_FORCE_INLINE void storePhasesWide(__m256d mixedLeft, __m256d mixedRight,
                                                          __m256d wetLeft, __m256d wetRight, Pair* sum,
                                                          Pair* tot) noexcept
{
    const __m256d mixedEven = _mm256_unpacklo_pd(mixedLeft, mixedRight); // phases 0 and 2
    const __m256d mixedOdd = _mm256_unpackhi_pd(mixedLeft, mixedRight);  // phases 1 and 3
    const __m256d wetEven = _mm256_unpacklo_pd(wetLeft, wetRight);
    const __m256d wetOdd = _mm256_unpackhi_pd(wetLeft, wetRight);
    _mm_storeu_pd(sum[0].data(), _mm256_castpd256_pd128(mixedEven));
    _mm_storeu_pd(sum[1].data(), _mm256_castpd256_pd128(mixedOdd));
    _mm_storeu_pd(sum[2].data(), _mm256_extractf128_pd(mixedEven, 1));
    _mm_storeu_pd(sum[3].data(), _mm256_extractf128_pd(mixedOdd, 1));
    _mm_storeu_pd(tot[0].data(), _mm256_castpd256_pd128(wetEven));
    _mm_storeu_pd(tot[1].data(), _mm256_castpd256_pd128(wetOdd));
    _mm_storeu_pd(tot[2].data(), _mm256_extractf128_pd(wetEven, 1));
    _mm_storeu_pd(tot[3].data(), _mm256_extractf128_pd(wetOdd, 1));
}

// Polyphase interpolation of 4 x groups phases with the phases in the lanes: per tap, each of the
// four signals (both channels of the clean mix and of the wet signal) is broadcast once and meets
// four phases' taps in one fused multiply-add. Each sum adds its taps in order k = 0, 1, 2 ...
template <int groups>
TRV_TARGET_AVX2_FMA void interpolateByTapWide(const OutputStage::Lanes* newest,
                                              const OversamplingFilter& filter, Pair* sum, Pair* tot) noexcept
{
    static_assert(groups == 1 || groups == 2);
    // Named sums stay in registers through the loop: a signal's sums for phases 0-3, then 4-7.
    const __m256d zero = _mm256_setzero_pd();
    __m256d mixedLeft0 = zero, mixedRight0 = zero, wetLeft0 = zero, wetRight0 = zero;
    __m256d mixedLeft1 = zero, mixedRight1 = zero, wetLeft1 = zero, wetRight1 = zero;
    const int length = filter.phaseLength[0]; // the longest phase
    for (int k = 0; k < length; ++k)
    {
        const double* x = (newest - k)->mixed; // mixed then wet, four contiguous doubles
        const __m256d ml = _mm256_broadcast_sd(x), mr = _mm256_broadcast_sd(x + 1);
        const __m256d wl = _mm256_broadcast_sd(x + 2), wr = _mm256_broadcast_sd(x + 3);
        const double* taps = filter.phaseTapsByTap[(size_t)k].data();
        const __m256d taps0 = _mm256_loadu_pd(taps);
        mixedLeft0 = _mm256_fmadd_pd(taps0, ml, mixedLeft0);
        mixedRight0 = _mm256_fmadd_pd(taps0, mr, mixedRight0);
        wetLeft0 = _mm256_fmadd_pd(taps0, wl, wetLeft0);
        wetRight0 = _mm256_fmadd_pd(taps0, wr, wetRight0);
        if constexpr (groups == 2)
        {
            const __m256d taps1 = _mm256_loadu_pd(taps + 4);
            mixedLeft1 = _mm256_fmadd_pd(taps1, ml, mixedLeft1);
            mixedRight1 = _mm256_fmadd_pd(taps1, mr, mixedRight1);
            wetLeft1 = _mm256_fmadd_pd(taps1, wl, wetLeft1);
            wetRight1 = _mm256_fmadd_pd(taps1, wr, wetRight1);
        }
    }
    storePhasesWide(mixedLeft0, mixedRight0, wetLeft0, wetRight0, sum, tot);
    if constexpr (groups == 2)
        storePhasesWide(mixedLeft1, mixedRight1, wetLeft1, wetRight1, sum + 4, tot + 4);
}

// As interpolatePhases for one or two phases, with one four-lane register per phase holding both
// channels of both signals; each lane adds its taps in the same order, fused with their multiplies.
template <int phases>
TRV_TARGET_AVX2_FMA void interpolatePhasesWide(const OutputStage::Lanes* newest,
                                               const OversamplingFilter& filter, int j0, Pair* sum,
                                               Pair* tot) noexcept
{
    const int common = filter.phaseLength[(size_t)(j0 + phases - 1)]; // the shortest of the group
    __m256d acc[phases];
    for (int p = 0; p < phases; ++p)
        acc[p] = _mm256_setzero_pd();
    for (int k = 0; k < common; ++k)
        for (int p = 0; p < phases; ++p)
            acc[p] = addTapWide(newest, filter, j0 + p, k, acc[p]);
    for (int p = 0; p < phases; ++p)
        finishPhaseWide(newest, filter, j0 + p, common, acc[p], sum, tot);
}

// Two sub-samples (four values) per call; the pairs lie contiguously.
TRV_TARGET_AVX2_FMA void tanhPairsWide(Pair* values, int count) noexcept
{
    static_assert(sizeof(Pair) == 2 * sizeof(double));
    int j = 0;
    for (; j + 2 <= count; j += 2)
        _mm256_storeu_pd(values[j].data(), _ZGVdN4v_tanh(_mm256_loadu_pd(values[j].data())));
    for (; j < count; ++j)
        pairMath::tanh(values[j].data());
}
#endif

void interpolate(const OutputStage::Lanes* newest, const OversamplingFilter& filter, bool wide, Pair* sum,
                 Pair* tot) noexcept
{
    const int t = filter.factor;
#if TRV_WIDE_VECTORS
    if (wide)
    {
        if (t == 8)
            interpolateByTapWide<2>(newest, filter, sum, tot);
        else if (t == 4)
            interpolateByTapWide<1>(newest, filter, sum, tot);
        else if (t == 2)
            interpolatePhasesWide<2>(newest, filter, 0, sum, tot);
        else
            interpolatePhasesWide<1>(newest, filter, 0, sum, tot);
        return;
    }
#else
    (void)wide;
#endif
    if (t >= 4)
        for (int j0 = 0; j0 < t; j0 += 4)
            interpolatePhases<4>(newest, filter, j0, sum, tot);
    else if (t == 2)
        interpolatePhases<2>(newest, filter, 0, sum, tot);
    else
        interpolatePhases<1>(newest, filter, 0, sum, tot);
}

void tanhPairs(Pair* values, int count, bool wide) noexcept
{
#if TRV_WIDE_VECTORS
    if (wide)
    {
        tanhPairsWide(values, count);
        return;
    }
#else
    (void)wide;
#endif
    tanhPairs(values, count);
}
} // namespace

namespace
{
// The residue of one base-rate sample at every sub-sample. Inlined into an AVX2 function, the
// element-wise loops below are compiled for four lanes as well (multiplies and adds stay separate).
// The factor is a template argument, so that every loop over the sub-samples has a known length.
template <bool wideVectors, int t>
TRV_FORCE_INLINE void residueOf(OutputStage& stage, int u, const OutputStage::Controls& e,
                                const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    constexpr int maxT = t;
    const OutputStage::Lanes* newest = &stage.signal[(size_t)(u + OutputStage::historyLength)];

    // Polyphase interpolation of the clean mix (sum) and of the wet signal (tot), all sub-samples.
    Pair sum[maxT], tot[maxT], l[maxT];
    interpolate(newest, filter, wideVectors, sum, tot);
    for (int j = 0; j < t; ++j)
        l[j] = sum[j];

    // Colour: saturation of the wet signal alone, added in proportion to the mix.
    if (e.drive > 0.0 && e.mix > 0.0)
    {
        const double gain = 3.4 * e.drive + 0.6;
        const double inverseGain = 1.0 / gain;
        const double amount = e.drive * e.mix;
        Pair v[maxT];
        for (int j = 0; j < t; ++j)
            v[j] = {gain * tot[j][0], gain * tot[j][1]};
        tanhPairs(v, t, wideVectors);
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
                l[j][c] = sum[j][c] + (v[j][c] * inverseGain - tot[j][c]) * amount;
    }

    // Analog: a gentler saturation of the wet signal with its colour.
    if (e.analog > 0.0 && e.mix > 0.0)
    {
        const double gain = 0.68 * e.drive + 0.32;
        const double inverseGain = 1.0 / gain;
        const double inverseMix = 1.0 / e.mix;
        const double amount = e.analog * e.mix;
        Pair in[maxT], v[maxT];
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
            {
                in[j][c] = (l[j][c] - sum[j][c]) * inverseMix + tot[j][c];
                v[j][c] = gain * in[j][c];
            }
        tanhPairs(v, t, wideVectors);
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
                l[j][c] = l[j][c] + amount * (v[j][c] * inverseGain - in[j][c]);
    }

    Pair res[maxT];
    for (int j = 0; j < t; ++j)
        res[j] = {l[j][0] - sum[j][0], l[j][1] - sum[j][1]};

    // The clippers look at the loudest sub-sample first: below their knees they add nothing.
    double loudest = 0.0;
    if (e.clipHard > 0.0 || e.clipSoft > 0.0)
    {
        LanePair top = LanePair::zero();
        for (int j = 0; j < t; ++j)
            top = LanePair::max(top, LanePair::abs(LanePair::load(l[j].data())));
        loudest = std::max(top.lane0(), top.lane1());
    }

    if (e.clipHard > 0.0 && loudest >= 1.0)
    {
        clipFlag = true;
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
                res[j][c] = res[j][c] + (std::clamp(l[j][c], -1.0, 1.0) - l[j][c]) * e.clipHard;
    }

    // The soft clipper's flag level lies a hair below its knee.
    if (e.clipSoft > 0.0)
        clipFlag |= loudest > softFlagLevel;
    if (e.clipSoft > 0.0 && loudest > minus3dB)
    {
        // Below -3 dBFS the soft clipper is linear: only sub-samples above it take the bend, but
        // the tanh runs on all of them at once.
        constexpr double inverseWidth = 1.0 / softWidth;
        Pair v[maxT];
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
                v[j][c] = (std::abs(l[j][c]) - minus3dB) * inverseWidth;
        tanhPairs(v, t, wideVectors);
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
                if (std::abs(l[j][c]) > minus3dB)
                    res[j][c] =
                        res[j][c] +
                        (std::copysign(minus3dB + softWidth * v[j][c], l[j][c]) - l[j][c]) * e.clipSoft;
    }

    for (int j = 0; j < t; ++j)
    {
        const int position = t * u + j;
        stage.residue[(size_t)position] = res[j];
        stage.residue[(size_t)(position + OutputStage::historyLength * t)] = res[j];
    }
}

#if TRV_WIDE_VECTORS
template <int t>
TRV_TARGET_AVX2_FMA void residueWide(OutputStage& stage, int u, const OutputStage::Controls& e,
                                     const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    residueOf<true, t>(stage, u, e, filter, clipFlag);
}
#endif
} // namespace

void OutputStage::runResidue(int u, const Controls& e, const OversamplingFilter& filter,
                             bool& clipFlag) noexcept
{
#if TRV_WIDE_VECTORS
    if (wide)
    {
        switch (filter.factor)
        {
            case 8:
                residueWide<8>(*this, u, e, filter, clipFlag);
                return;
            case 4:
                residueWide<4>(*this, u, e, filter, clipFlag);
                return;
            case 2:
                residueWide<2>(*this, u, e, filter, clipFlag);
                return;
            default:
                residueWide<1>(*this, u, e, filter, clipFlag);
                return;
        }
    }
#endif
    switch (filter.factor)
    {
        case 8:
            residueOf<false, 8>(*this, u, e, filter, clipFlag);
            return;
        case 4:
            residueOf<false, 4>(*this, u, e, filter, clipFlag);
            return;
        case 2:
            residueOf<false, 2>(*this, u, e, filter, clipFlag);
            return;
        default:
            residueOf<false, 1>(*this, u, e, filter, clipFlag);
            return;
    }
}

#if TRV_WIDE_VECTORS
namespace
{
// acc plus the residue pair k + 1, k (older first) times taps k + 1 and k, both channels.
TRV_TARGET_AVX2_FMA TRV_FORCE_INLINE __m256d addTapPairWide(const Pair* newest, const double* pairedTaps,
                                                            int k, __m256d acc) noexcept
{
    return _mm256_fmadd_pd(_mm256_loadu_pd(pairedTaps + 2 * k), _mm256_loadu_pd((newest - (k + 1))->data()),
                           acc);
}

// Two taps per four-lane step, over eight interleaved sums, so that their chains of dependent adds
// run side by side; again only the order of the additions, and their fusing with the multiplies,
// differ from the SSE2 variant.
TRV_TARGET_AVX2_FMA void decimateWide(const Pair* newest, const OversamplingFilter& filter,
                                      double* out) noexcept
{
    const int numTaps = filter.numTaps;
    const double* taps = filter.pairedTaps.data();
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    int k = 0;
    for (; k + 16 <= numTaps; k += 16)
    {
        a0 = addTapPairWide(newest, taps, k, a0);
        a1 = addTapPairWide(newest, taps, k + 2, a1);
        a2 = addTapPairWide(newest, taps, k + 4, a2);
        a3 = addTapPairWide(newest, taps, k + 6, a3);
        a4 = addTapPairWide(newest, taps, k + 8, a4);
        a5 = addTapPairWide(newest, taps, k + 10, a5);
        a6 = addTapPairWide(newest, taps, k + 12, a6);
        a7 = addTapPairWide(newest, taps, k + 14, a7);
    }
    for (; k + 2 <= numTaps; k += 2)
        a0 = addTapPairWide(newest, taps, k, a0);
    a0 = _mm256_add_pd(a0, a4);
    a1 = _mm256_add_pd(a1, a5);
    a2 = _mm256_add_pd(a2, a6);
    a3 = _mm256_add_pd(a3, a7);
    const __m256d total = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(total), _mm256_extractf128_pd(total, 1));
    for (; k < numTaps; ++k)
        sum = _mm_fmadd_pd(_mm_set1_pd(filter.h[(size_t)k]), _mm_loadu_pd((newest - k)->data()), sum);
    _mm_storeu_pd(out, sum);
}
} // namespace
#endif

void OutputStage::decimate(int u, const OversamplingFilter& filter, double* out) const noexcept
{
#if TRV_WIDE_VECTORS
    if (wide)
    {
        decimateWide(&residue[(size_t)(filter.factor * u + historyLength * filter.factor)], filter, out);
        return;
    }
#endif
    // Four interleaved partial sums keep the adder busy; the taps are summed in a different order
    // than one running sum would, which only changes rounding.
    const int t = filter.factor;
    const Pair* newest = &residue[(size_t)(t * u + historyLength * t)];
    const double* h = filter.h.data();
    const int numTaps = filter.numTaps;
    LanePair acc[4] = {LanePair::zero(), LanePair::zero(), LanePair::zero(), LanePair::zero()};
    int k = 0;
    for (; k + 4 <= numTaps; k += 4)
        for (int p = 0; p < 4; ++p)
            acc[p] = acc[p] + LanePair::broadcast(h[k + p]) * LanePair::load((newest - (k + p))->data());
    for (; k < numTaps; ++k)
        acc[0] = acc[0] + LanePair::broadcast(h[k]) * LanePair::load((newest - k)->data());
    ((acc[0] + acc[1]) + (acc[2] + acc[3])).store(out);
}

} // namespace trv
