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
    return wideVectorsAllowed.load() && __builtin_cpu_supports("avx2");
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
// As interpolatePhases, with one four-lane register per phase holding both channels of both signals
// (a Lanes slot is four contiguous doubles); each lane's arithmetic is the same, in the same order.
template <int phases>
TRV_TARGET_AVX2 void interpolatePhasesWide(const OutputStage::Lanes* newest, const OversamplingFilter& filter,
                                           int j0, Pair* sum, Pair* tot) noexcept
{
    static_assert(sizeof(OutputStage::Lanes) == 4 * sizeof(double));
    __m256d acc[phases];
    for (int p = 0; p < phases; ++p)
        acc[p] = _mm256_setzero_pd();

    const int common = filter.phaseLength[(size_t)(j0 + phases - 1)]; // the shortest of the group
    for (int k = 0; k < common; ++k)
    {
        const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(newest - k));
        for (int p = 0; p < phases; ++p)
            acc[p] = _mm256_add_pd(
                acc[p],
                _mm256_mul_pd(_mm256_broadcast_sd(&filter.phaseTaps[(size_t)(j0 + p)][(size_t)k]), x));
    }
    for (int p = 0; p < phases; ++p)
    {
        for (int k = common; k < filter.phaseLength[(size_t)(j0 + p)]; ++k)
            acc[p] = _mm256_add_pd(
                acc[p], _mm256_mul_pd(_mm256_broadcast_sd(&filter.phaseTaps[(size_t)(j0 + p)][(size_t)k]),
                                      _mm256_loadu_pd(reinterpret_cast<const double*>(newest - k))));
        _mm_storeu_pd(sum[j0 + p].data(), _mm256_castpd256_pd128(acc[p]));
        _mm_storeu_pd(tot[j0 + p].data(), _mm256_extractf128_pd(acc[p], 1));
    }
}

// Two sub-samples (four values) per call; the pairs lie contiguously.
TRV_TARGET_AVX2 void tanhPairsWide(Pair* values, int count) noexcept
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
        if (t >= 4)
            for (int j0 = 0; j0 < t; j0 += 4)
                interpolatePhasesWide<4>(newest, filter, j0, sum, tot);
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
#if defined(__GNUC__)
#define TRV_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TRV_ALWAYS_INLINE inline
#endif

// The residue of one base-rate sample at every sub-sample. Inlined into an AVX2 function, the
// element-wise loops below are compiled for four lanes as well (multiplies and adds stay separate).
template <bool wideVectors>
TRV_ALWAYS_INLINE void residueOf(OutputStage& stage, int u, const OutputStage::Controls& e,
                                 const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    constexpr int maxT = OversamplingFilter::maxFactor;
    const int t = filter.factor;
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

    if (e.clipHard > 0.0)
    {
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < 2; ++c)
            {
                res[j][c] = res[j][c] + (std::clamp(l[j][c], -1.0, 1.0) - l[j][c]) * e.clipHard;
                clipFlag |= std::abs(l[j][c]) >= 1.0;
            }
    }

    if (e.clipSoft > 0.0)
    {
        // Below -3 dBFS the soft clipper is linear; only sub-samples above it need the tanh.
        constexpr double inverseWidth = 1.0 / softWidth;
        for (int j = 0; j < t; ++j)
        {
            const Pair mag{std::abs(l[j][0]), std::abs(l[j][1])};
            clipFlag |= mag[0] > softFlagLevel || mag[1] > softFlagLevel;
            if (mag[0] <= minus3dB && mag[1] <= minus3dB)
                continue;
            Pair v{(mag[0] - minus3dB) * inverseWidth, (mag[1] - minus3dB) * inverseWidth};
            pairMath::tanh(v.data());
            for (int c = 0; c < 2; ++c)
                if (mag[c] > minus3dB)
                    res[j][c] = res[j][c] +
                                (std::copysign(minus3dB + softWidth * v[c], l[j][c]) - l[j][c]) * e.clipSoft;
        }
    }

    for (int j = 0; j < t; ++j)
    {
        const int position = t * u + j;
        stage.residue[(size_t)position] = res[j];
        stage.residue[(size_t)(position + OutputStage::historyLength * t)] = res[j];
    }
}

#if TRV_WIDE_VECTORS
TRV_TARGET_AVX2 void residueWide(OutputStage& stage, int u, const OutputStage::Controls& e,
                                 const OversamplingFilter& filter, bool& clipFlag) noexcept
{
    residueOf<true>(stage, u, e, filter, clipFlag);
}
#endif
} // namespace

void OutputStage::runResidue(int u, const Controls& e, const OversamplingFilter& filter,
                             bool& clipFlag) noexcept
{
#if TRV_WIDE_VECTORS
    if (wide)
    {
        residueWide(*this, u, e, filter, clipFlag);
        return;
    }
#endif
    residueOf<false>(*this, u, e, filter, clipFlag);
}

#if TRV_WIDE_VECTORS
namespace
{
// Two taps per four-lane step, over four interleaved sums; again only the order of the additions
// differs from the SSE2 variant.
TRV_TARGET_AVX2 void decimateWide(const Pair* newest, const OversamplingFilter& filter, double* out) noexcept
{
    const int numTaps = filter.numTaps;
    const double* taps = filter.pairedTaps.data();
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int k = 0;
    for (; k + 8 <= numTaps; k += 8)
        for (int p = 0; p < 4; ++p)
        {
            const int pair = k + 2 * p; // taps pair and pair + 1
            acc[p] = _mm256_add_pd(acc[p], _mm256_mul_pd(_mm256_loadu_pd(taps + 2 * pair),
                                                         _mm256_loadu_pd((newest - (pair + 1))->data())));
        }
    for (; k + 2 <= numTaps; k += 2)
        acc[0] = _mm256_add_pd(acc[0], _mm256_mul_pd(_mm256_loadu_pd(taps + 2 * k),
                                                     _mm256_loadu_pd((newest - (k + 1))->data())));
    const __m256d total = _mm256_add_pd(_mm256_add_pd(acc[0], acc[1]), _mm256_add_pd(acc[2], acc[3]));
    __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(total), _mm256_extractf128_pd(total, 1));
    for (; k < numTaps; ++k)
        sum =
            _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(filter.h[(size_t)k]), _mm_loadu_pd((newest - k)->data())));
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
