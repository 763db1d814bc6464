#include "CompressorEngine.h"

#include "DspMath.h"
#include "LinearRamp.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if TRV_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace trv
{

namespace
{
constexpr double butterworthDamping = 1.4142135623730951;
constexpr double levelFloor = 1e-9;

constexpr int outputDelay = CompressorEngine::outputDelay;

// Keeps the compiler from turning the branch it stands in into a select.
#if defined(__GNUC__)
#define TRV_KEEP_BRANCH() asm("")
#else
#define TRV_KEEP_BRANCH()
#endif

// A condition that almost always holds, for the compiler to keep as a branch laid out for it.
#if defined(__GNUC__)
#define TRV_USUALLY(condition) __builtin_expect(!!(condition), 1)
#else
#define TRV_USUALLY(condition) (condition)
#endif

// std::clamp(reduction, 0, range), NaN and signed zeros included. A reduction almost always lies
// inside already, so the test is a branch that the processor predicts, and the bounds stay off the
// gain computer's sample-to-sample chain (as a maximum and a minimum they lengthened it by two
// operations).
TRV_FORCE_INLINE double boundReduction(double reduction, double range) noexcept
{
    if (TRV_USUALLY(reduction >= 0.0 && reduction <= range))
        return reduction;
    return std::clamp(reduction, 0.0, range);
}

// std::min(rate, limit) the same way: the attack's rate seldom reaches its cap.
TRV_FORCE_INLINE double capRate(double rate, double limit) noexcept
{
    if (TRV_USUALLY(rate <= limit))
        return rate;
    return std::min(rate, limit);
}

// std::min(slow, range) the same way: the slow tracker moves between its value and the reduction,
// so it leaves [0, range] only by rounding.
TRV_FORCE_INLINE double boundSlow(double slow, double range) noexcept
{
    if (TRV_USUALLY(slow >= 0.0 && slow <= range))
        return slow;
    return std::min(slow, range);
}

// The slow tracker's step towards the reduction gr: it keeps a part of itself and takes the rest
// from gr, by its rising constant while gr is above it, else by its falling one. Which applies
// changes seldom, so it stays a branch, which the processor predicts; chosen by a compare and a
// blend, the constants made the tracker's sample-to-sample chain twice as long as its multiply
// and add. (Controls is a template parameter only because the type is the engine's own.)
template <class Controls>
TRV_FORCE_INLINE double trackSlow(const Controls& c, double slow, double gr) noexcept
{
    double keep = 1.0 - c.slowFallCoef, take = c.slowFallCoef;
    if (gr > slow)
    {
        TRV_KEEP_BRANCH();
        keep = 1.0 - c.slowRiseCoef;
        take = c.slowRiseCoef;
    }
    return boundSlow(slow * keep + gr * take, c.range);
}

// Copies a run; runs of one sample, which gliding ramps make, and empty ones skip the library call.
TRV_FORCE_INLINE void copyRun(const double* from, int length, double* to) noexcept
{
    if (length > 1)
        std::copy_n(from, length, to);
    else if (length == 1)
        to[0] = *from;
}

// y = blend(y, other, w) over a run, the weight's cases decided once.
TRV_FORCE_INLINE void blendRun(double* y, const double* other, double w, int length) noexcept
{
    if (w <= 0.0)
        return;
    if (w >= 1.0)
    {
        copyRun(other, length, y);
        return;
    }
    for (int k = 0; k < length; ++k)
        y[k] = y[k] + (other[k] - y[k]) * w;
}

// The same with a weight per sample, while ramps glide.
TRV_FORCE_INLINE void blendRun(double* y, const double* other, const double* w, int length) noexcept
{
    for (int k = 0; k < length; ++k)
        y[k] = blend(y[k], other[k], w[k]);
}

// A weight for a whole run stays as it is from sample n on; weights per sample move along.
TRV_FORCE_INLINE double weightFrom(double w, int) noexcept
{
    return w;
}
TRV_FORCE_INLINE const double* weightFrom(const double* w, int n) noexcept
{
    return w + n;
}

// Blends a run with a signal 24 samples late, kept in a ring of 24 whose slot `at` holds the value
// for the run's first sample: the run's first samples come from the ring, the rest from the run.
// Then the ring takes the run's values for the next run. The weight is one for the run or one per
// sample.
template <typename Weight>
TRV_FORCE_INLINE void blendDelayed(double* y, double* ring, int at, const double* run, Weight w,
                                   int length) noexcept
{
    const int fromRing = std::min(length, outputDelay);
    const int first = std::min(fromRing, outputDelay - at);
    blendRun(y, ring + at, w, first);
    blendRun(y + first, ring, weightFrom(w, first), fromRing - first);
    blendRun(y + fromRing, run, weightFrom(w, fromRing), length - fromRing);

    const int keep = fromRing; // the run's last samples, each into its own slot
    const int keepAt = (at + length - keep) % outputDelay;
    const int head = std::min(keep, outputDelay - keepAt);
    copyRun(run + length - keep, head, ring + keepAt);
    copyRun(run + length - keep + head, keep - head, ring);
}

// Copies a run into a ring of delayLength samples from position at, wrapping at its end.
TRV_FORCE_INLINE void writeRing(double* ring, int at, const double* run, int length) noexcept
{
    const int first = std::min(length, CompressorEngine::delayLength - at);
    copyRun(run, first, ring + at);
    copyRun(run + first, length - first, ring);
}

// Copies a run out of a ring of delayLength samples from position at, wrapping at its end.
TRV_FORCE_INLINE void readRing(const double* ring, int at, double* run, int length) noexcept
{
    const int first = std::min(length, CompressorEngine::delayLength - at);
    copyRun(ring + at, first, run);
    copyRun(ring, length - first, run + first);
}

// std::max(start, x[0], x[1], ...) taken in order, in two lanes; the order of a maximum does not
// change it.
template <bool magnitudes>
TRV_FORCE_INLINE double runMaxOf(double start, const double* x, int length) noexcept
{
    auto value = [](LanePair v) noexcept { return magnitudes ? LanePair::abs(v) : v; };
    LanePair best = LanePair::broadcast(start), other = best;
    int k = 0;
    for (; k + 3 < length; k += 4)
    {
        best = LanePair::max(best, value(LanePair::load(x + k)));
        other = LanePair::max(other, value(LanePair::load(x + k + 2)));
    }
    for (; k + 1 < length; k += 2)
        best = LanePair::max(best, value(LanePair::load(x + k)));
    best = LanePair::max(best, other);
    double result = std::max(best.lane0(), best.lane1());
    if (k < length)
        result = std::max(result, magnitudes ? std::abs(x[k]) : x[k]);
    return result;
}

#if TRV_WIDE_VECTORS
// runMaxOf over four lanes at a time, for the AVX2 build.
template <bool magnitudes>
TRV_TARGET_AVX2 double runMaxWide(double start, const double* x, int length) noexcept
{
    const __m256d signs = _mm256_set1_pd(-0.0);
    __m256d best = _mm256_set1_pd(start), other = best;
    int k = 0;
    for (; k + 7 < length; k += 8)
    {
        __m256d a = _mm256_loadu_pd(x + k), b = _mm256_loadu_pd(x + k + 4);
        if (magnitudes)
        {
            a = _mm256_andnot_pd(signs, a);
            b = _mm256_andnot_pd(signs, b);
        }
        best = _mm256_max_pd(a, best);
        other = _mm256_max_pd(b, other);
    }
    best = _mm256_max_pd(other, best);
    const __m128d pair = _mm_max_pd(_mm256_extractf128_pd(best, 1), _mm256_castpd256_pd128(best));
    const double result = std::max(_mm_cvtsd_f64(pair), _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair)));
    return k < length ? runMaxOf<magnitudes>(result, x + k, length - k) : result;
}
#endif

// The largest of start and the run's values (or magnitudes), in the block work's build.
template <bool magnitudes>
TRV_FORCE_INLINE double runMaxIn(bool wideBuild, double start, const double* x, int length) noexcept
{
#if TRV_WIDE_VECTORS
    if (wideBuild && length >= 16) // a short run, as gliding ramps make, is not worth the call
        return runMaxWide<magnitudes>(start, x, length);
#else
    (void)wideBuild;
#endif
    return runMaxOf<magnitudes>(start, x, length);
}

// The largest magnitudes of several rows of one length, each raised from its own start.
template <int rows>
TRV_FORCE_INLINE void rowPeaksOf(const double* const* x, int length, double* peak) noexcept
{
    for (int r = 0; r < rows; ++r)
        peak[r] = runMaxOf<true>(peak[r], x[r], length);
}

#if TRV_WIDE_VECTORS
// Lane i of the result is the largest of the four lanes of the i-th argument.
TRV_TARGET_AVX2 TRV_FORCE_INLINE __m256d largestOfFour(__m256d a, __m256d b, __m256d c, __m256d d) noexcept
{
    const __m256d ab = _mm256_max_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
    const __m256d cd = _mm256_max_pd(_mm256_unpacklo_pd(c, d), _mm256_unpackhi_pd(c, d));
    return _mm256_max_pd(_mm256_permute2f128_pd(ab, cd, 0x20), _mm256_permute2f128_pd(ab, cd, 0x31));
}

// The same in one pass over all the rows, four lanes at a time, for the AVX2 build: one call and
// one loop instead of one per row.
template <int rows>
TRV_TARGET_AVX2 void rowPeaksWide(const double* const* x, int length, double* peak) noexcept
{
    const __m256d signs = _mm256_set1_pd(-0.0);
    __m256d best[rows];
    for (int r = 0; r < rows; ++r)
        best[r] = _mm256_set1_pd(peak[r]);
    int k = 0;
    for (; k + 3 < length; k += 4)
        for (int r = 0; r < rows; ++r)
            best[r] = _mm256_max_pd(_mm256_andnot_pd(signs, _mm256_loadu_pd(x[r] + k)), best[r]);
    // The rows' lanes reduced four rows at a time.
    alignas(32) double largest[(rows + 3) / 4 * 4];
    for (int r = 0; r < rows; r += 4)
        _mm256_store_pd(largest + r,
                        largestOfFour(best[r], best[std::min(r + 1, rows - 1)],
                                      best[std::min(r + 2, rows - 1)], best[std::min(r + 3, rows - 1)]));
    // Runs of whole groups of four, as the block's runs mostly are, end here in one copy.
    if (k == length)
    {
        std::copy_n(largest, rows, peak);
        return;
    }
    for (int r = 0; r < rows; ++r)
        peak[r] = runMaxOf<true>(largest[r], x[r] + k, length - k);
}
#endif

// rowPeaksOf in the block work's build.
template <int rows>
TRV_FORCE_INLINE void rowPeaksIn(bool wideBuild, const double* const* x, int length, double* peak) noexcept
{
#if TRV_WIDE_VECTORS
    if (wideBuild && length >= 8)
    {
        rowPeaksWide<rows>(x, length, peak);
        return;
    }
#else
    (void)wideBuild;
#endif
    rowPeaksOf<rows>(x, length, peak);
}

// Whether every sample of two channels is finite (the same channel twice for one). A sample times
// 0 is +0 or -0 when it is finite and NaN otherwise, so the bits of all those products ored together
// have every exponent bit set only when some sample is not finite: a multiply and an or per
// sample, without branches, which vectorise, so finite audio pays next to nothing for the check.
template <typename Sample>
TRV_FORCE_INLINE bool allFinite(const Sample* x, const Sample* y, int length) noexcept
{
    using Word = std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>;
    constexpr Word exponent = static_cast<Word>(sizeof(Sample) == 4 ? 0x7f800000u : 0x7ff0000000000000u);
    auto bitsOf = [](Sample v) noexcept
    {
        Word w;
        std::memcpy(&w, &v, sizeof w);
        return w;
    };
    Word products = 0;
    for (int i = 0; i < length; ++i)
        products |= bitsOf(x[i] * Sample(0)) | bitsOf(y[i] * Sample(0));
    return (products & exponent) != exponent;
}

// The same in twice the lanes, where the processor has AVX2.
template <typename Sample>
TRV_TARGET_AVX2 bool allFiniteWide(const Sample* x, const Sample* y, int length) noexcept
{
    return allFinite(x, y, length);
}

template <typename Sample>
Sample finiteOrZero(Sample x) noexcept
{
    return std::isfinite(x) ? x : Sample(0);
}
} // namespace

CompressorEngine::CompressorEngine()
    : delayLine((size_t)(delayRows * delayLength), 0.0), sidechainFloat((size_t)(2 * sidechainPiece)),
      sidechainDouble((size_t)(2 * sidechainPiece))
{
    for (int i = 0; i < 4; ++i)
        filters[(size_t)i] = OversamplingFilter::design(1 << i);
    reset(48000.0, paramDefaults);
}

void CompressorEngine::reset(double newSampleRate, const ParamSnapshot& snapshot) noexcept
{
    fadeGain = snapshot[idx::fadeOut] > 0.5f ? 0.0 : 1.0; // a fade-out that is on stays silent
    sampleRate = newSampleRate;
    wide = OutputStage::wideVectorsAvailable();

    for (auto& channel : channels)
        channel.clear();
    keyLanesFrom(channels[0], channels[1]);
    keyLanesStereo = true;
    for (auto* history : {dryHistory, keyHistory})
        for (int ch = 0; ch < 2; ++ch)
            std::fill(history[ch], history[ch] + outputDelay, 0.0);
    ringsInLine = -1;
    stage.reset(seedLeft, seedRight);

    std::fill(delayLine.begin(), delayLine.end(), 0.0);
    writeIndex = 0;
    for (auto& row : pending)
        std::fill_n(row, outputDelay, 0.0f);
    pendingSilent = (1u << pendingFields) - 1;
    pendingAt = 0;
    frameIndex = 0;

    // The sample rate's time constants; refreshControls leaves them as they are.
    const double fs = sampleRate;
    auto& c = controls;
    c.minHold = std::ceil(fs * 0.00055);
    c.maxHalf = (double)(int)(fs * 0.021);
    c.peakDecay = std::exp(-1000.0 / (2.5 * fs));
    c.rmsCoef = poleCoefficient(10.0, fs);
    c.slowRiseCoef = poleCoefficient(205.0, fs);
    c.slowFallCoef = poleCoefficient(820.0, fs);
    c.autoFastCoef = poleCoefficient(62.0, fs);
    c.autoSlowCoef = poleCoefficient(490.0, fs);

    c.quietExponent = std::numeric_limits<double>::quiet_NaN(); // the quiet level is still to be made

    ramps.updateTargets(snapshot, sampleRate, true);
    refreshControls(ramps, controls);
}

void CompressorEngine::keyLanesFrom(const ChannelState& left, const ChannelState& right) noexcept
{
    keyLanes = {LanePair::make(left.hpIc1, right.hpIc1), LanePair::make(left.hpIc2, right.hpIc2),
                LanePair::make(left.lpIc1, right.lpIc1), LanePair::make(left.lpIc2, right.lpIc2)};
    followerLanes = {LanePair::make(left.peak, right.peak),
                     LanePair::greaterEqual(LanePair::make(left.prev, right.prev), LanePair::zero()),
                     LanePair::make(left.holdCount, right.holdCount),
                     LanePair::make(left.zeroCrossCount, right.zeroCrossCount),
                     LanePair::make(left.holdLength, right.holdLength),
                     LanePair::make(left.meanSquare, right.meanSquare)};
    lastKeyLanes = LanePair::make(left.prev, right.prev);
}

void CompressorEngine::keyLaneInto(int lane, ChannelState& s) const noexcept
{
    auto pick = [lane](LanePair pair) { return lane == 0 ? pair.lane0() : pair.lane1(); };
    s.hpIc1 = pick(keyLanes.hpIc1);
    s.hpIc2 = pick(keyLanes.hpIc2);
    s.lpIc1 = pick(keyLanes.lpIc1);
    s.lpIc2 = pick(keyLanes.lpIc2);
    s.peak = pick(followerLanes.peak);
    s.prev = pick(lastKeyLanes);
    s.holdCount = (int)pick(followerLanes.holdCount);
    s.zeroCrossCount = (int)pick(followerLanes.zeroCrossCount);
    s.holdLength = (int)pick(followerLanes.holdLength);
    s.meanSquare = pick(followerLanes.meanSquare);
}

ChannelState CompressorEngine::getChannel(int c) const noexcept
{
    ChannelState s = channels[(size_t)c];
    if (c == 0 || keyLanesStereo)
        keyLaneInto(c, s);
    return s;
}

void CompressorEngine::fillRingsFromLine(int at) noexcept
{
    for (int ch = 0; ch < ringsInLineLanes; ++ch)
        for (int j = 0; j < outputDelay; ++j)
        {
            const int from = (ringsInLine + j) & (delayLength - 1);
            const int slot = (at + j) % outputDelay;
            dryHistory[ch][slot] = delayRow(ch)[from];
            keyHistory[ch][slot] = delayRow(2 + ch)[from];
        }
    ringsInLine = -1;
}

TRV_FORCE_INLINE void CompressorEngine::refreshControls(const EngineRamps& from, Controls& c) noexcept
{
    using R = EngineRamps;
    c.keyGain = from[idx::keyGain];
    c.external = from[idx::external];
    c.hpG = from[idx::hp];
    c.hpInverse = 1.0 / (1.0 + c.hpG * (c.hpG + butterworthDamping));
    c.hpOn = from[R::hpOn];
    c.lpG = from[idx::lp];
    c.lpInverse = 1.0 / (1.0 + c.lpG * (c.lpG + butterworthDamping));
    c.lpOn = from[R::lpOn];
    c.rmsAmount = from[idx::rms];
    c.linkAmount = from[idx::link];

    const double ratio = from[idx::ratio];
    const double attackShape = from[R::attackShape];
    const double fastBlend = from[R::attackFastBlend];
    c.threshold = from[idx::threshold];
    c.range = from[idx::range];
    // The knee widens at low ratios and narrows at high ones.
    c.kneeEff = from[idx::knee] * std::clamp(1.5 - 0.125 * ratio, 0.45, 1.25);
    // These literals are the compressor's fixed curve and attack laws, part of its sound rather than
    // derived from anything else here; the reference engine in the tests holds them exactly.
    c.aE = 0.36 - 0.23 * attackShape;
    c.F = 0.629 - 0.21 * attackShape;
    c.D = 0.00346 * attackShape + 0.00435;
    c.E = std::clamp((attackShape - 0.086) / 0.914, 0.0, 1.0);
    c.G = std::min(2.0 * c.D * (17.0 - c.aE) + c.F, 0.75);
    c.slope = 1.0 - 1.0 / ratio;
    c.fbA = 0.35 * fastBlend + 0.29;
    c.fbB = 0.11 * fastBlend + 0.105;
    // Below this level the overshoot stays under the knee's start (or the threshold) and the target
    // is exactly 0; the margin keeps rounding of the logarithm out of the decision.
    // While ramps glide this runs every sample, so the power is only taken when its exponent moves.
    const double kneeStart = c.kneeEff > 0.0 ? -c.kneeEff / 2.0 : 0.0;
    const double quietExponent = (kneeStart + c.threshold - c.aE) / 20.0;
    if (!(quietExponent == c.quietExponent))
    {
        c.quietExponent = quietExponent;
        c.quietLevel = std::pow(10.0, quietExponent) * (1.0 - 1e-9);
    }
    c.releaseCoef = from[idx::release];
    c.autoRelease = from[R::autoRelease];
    c.attackCoef = from[R::attackCoef];

    c.makeupGain = from[idx::makeup];
    c.mix = from[idx::mix];
    c.drive = from[idx::drive];
    c.clipHard = from[R::clipHard];
    c.clipSoft = from[R::clipSoft];
    c.analog = from[idx::analog];
    c.outputGain = from[idx::outputTrim];
    c.listen = from[idx::listen];
    c.bypass = from[idx::bypass];
    c.fadeRate = from[idx::fadeRate];
}

// One step of a key filter: the trapezoidal state-variable filter with Butterworth damping, g its
// frequency warp and inverse = 1 / (1 + g (g + damping)).
TRV_FORCE_INLINE void CompressorEngine::filterStep(double g, double inverse, LanePair& ic1, LanePair& ic2,
                                                   LanePair input, LanePair& band, LanePair& low) noexcept
{
    const LanePair two = LanePair::broadcast(2.0);
    const LanePair gain = LanePair::broadcast(g);
    band = (ic1 + gain * (input - ic2)) * LanePair::broadcast(inverse);
    low = ic2 + gain * band;
    ic1 = two * band - ic1;
    ic2 = two * low - ic2;
}

// The filter step is linear in the two integrators and the input: ic' = A ic + B input, with
// p = 2 g inverse, A = [2 inverse - 1, -p; p, 1 - g p] and B = [p; g p]. Two steps at once are
// ic'' = A^2 ic + A B input0 + B input1, whose dependent chain is three operations long where two
// single steps chain sixteen. Only the integrators come out, which is all a filter whose output is
// not heard needs.
CompressorEngine::TwoSteps CompressorEngine::TwoSteps::design(double g, double inverse) noexcept
{
    const double p = 2.0 * g * inverse;
    const double a11 = 2.0 * inverse - 1.0, a12 = -p, a21 = p, a22 = 1.0 - g * p;
    const double b1 = p, b2 = g * p;
    auto lanes = [](double x) noexcept { return LanePair::broadcast(x); };
    return {lanes(a11 * a11 + a12 * a21), lanes(a11 * a12 + a12 * a22),
            lanes(a21 * a11 + a22 * a21), lanes(a21 * a12 + a22 * a22),
            lanes(a11 * b1 + a12 * b2),   lanes(b1),
            lanes(a21 * b1 + a22 * b2),   lanes(b2)};
}

TRV_FORCE_INLINE void CompressorEngine::TwoSteps::advance(LanePair& ic1, LanePair& ic2, LanePair input0,
                                                          LanePair input1) const noexcept
{
    const LanePair next1 = (s11 * ic1 + s12 * ic2) + (in10 * input0 + in11 * input1);
    const LanePair next2 = (s21 * ic1 + s22 * ic2) + (in20 * input0 + in21 * input1);
    ic1 = next1;
    ic2 = next2;
}

namespace
{
#if defined(__GNUC__)
// Four doubles as one of the compiler's generic vectors: one AVX register where the code is built
// for AVX2, two SSE2 registers in the baseline build, with the same arithmetic in every lane.
typedef double Quad __attribute__((vector_size(32)));
#else
struct Quad
{
    double v[4];
    double operator[](int i) const noexcept { return v[i]; }
    friend Quad operator+(Quad a, Quad b) noexcept
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    friend Quad operator*(Quad a, Quad b) noexcept
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
    }
};
#endif

// Two lane pairs in one, the first in lanes 0 and 1. (Written through a reference: a wide vector
// passed by value would change the calling convention between the builds.)
TRV_FORCE_INLINE void putQuad(Quad& q, LanePair low, LanePair high) noexcept
{
    q = Quad{low.lane0(), low.lane1(), high.lane0(), high.lane1()};
}

// The two-step maps of both unheard key filters side by side: the high-pass filter's left and right
// in lanes 0 and 1, the low-pass filter's in lanes 2 and 3. Each lane's arithmetic is that of
// TwoSteps::advance.
struct BothFilterSteps
{
    Quad s11, s12, s21, s22, in10, in11, in20, in21;

    template <class Steps>
    static BothFilterSteps of(const Steps& hp, const Steps& lp) noexcept
    {
        BothFilterSteps s;
        putQuad(s.s11, hp.s11, lp.s11);
        putQuad(s.s12, hp.s12, lp.s12);
        putQuad(s.s21, hp.s21, lp.s21);
        putQuad(s.s22, hp.s22, lp.s22);
        putQuad(s.in10, hp.in10, lp.in10);
        putQuad(s.in11, hp.in11, lp.in11);
        putQuad(s.in20, hp.in20, lp.in20);
        putQuad(s.in21, hp.in21, lp.in21);
        return s;
    }

    // The same kept in rows of four doubles, a row per step term.
    void storeInto(double (*rows)[4]) const noexcept
    {
        static_assert(sizeof(BothFilterSteps) == 8 * 4 * sizeof(double));
        std::memcpy(rows, this, sizeof *this);
    }
};

#if defined(__GNUC__)
// A row of four doubles read where it lies, as the kept steps' rows are: a view that may alias them.
typedef double QuadRow __attribute__((vector_size(32), may_alias));
#endif

// The kept rows of BothFilterSteps, read where they lie. Each lane's arithmetic is that of
// TwoSteps::advance.
struct KeptFilterSteps
{
#if defined(__GNUC__)
    const QuadRow* rows;
    explicit KeptFilterSteps(const double (*kept)[4]) noexcept : rows(reinterpret_cast<const QuadRow*>(kept))
    {
    }
#else
    Quad rows[8];
    explicit KeptFilterSteps(const double (*kept)[4]) noexcept
    {
        std::memcpy(rows, kept, sizeof rows);
    }
#endif

    TRV_FORCE_INLINE void advance(Quad& ic1, Quad& ic2, const double* key0, const double* key1) const noexcept
    {
        // The rows are s11, s12, s21, s22, in10, in11, in20, in21.
        const Quad d0 = {key0[0], key0[1], key0[0], key0[1]};
        const Quad d1 = {key1[0], key1[1], key1[0], key1[1]};
        const Quad next1 = (rows[0] * ic1 + rows[1] * ic2) + (rows[4] * d0 + rows[5] * d1);
        const Quad next2 = (rows[2] * ic1 + rows[3] * ic2) + (rows[6] * d0 + rows[7] * d1);
        ic1 = next1;
        ic2 = next2;
    }
};

// Both filters' integrators in the four lanes, and back.
struct BothIntegrators
{
    Quad ic1, ic2;

    template <class Filters>
    static BothIntegrators of(const Filters& f) noexcept
    {
        BothIntegrators both;
        putQuad(both.ic1, f.hpIc1, f.lpIc1);
        putQuad(both.ic2, f.hpIc2, f.lpIc2);
        return both;
    }

    template <class Filters>
    void storeInto(Filters& f) const noexcept
    {
        f.hpIc1 = LanePair::make(ic1[0], ic1[1]);
        f.lpIc1 = LanePair::make(ic1[2], ic1[3]);
        f.hpIc2 = LanePair::make(ic2[0], ic2[1]);
        f.lpIc2 = LanePair::make(ic2[2], ic2[3]);
    }
};
} // namespace

#if TRV_WIDE_VECTORS
TRV_TARGET_AVX2 void CompressorEngine::catchUpPairsWide(const UnheardDesign& unheardDesign, KeyFilters& f,
                                                        const double (*keys)[2], int pairs) noexcept
{
    const KeptFilterSteps steps(unheardDesign.bothSteps);
    BothIntegrators both = BothIntegrators::of(f);
    for (int i = 0; i < pairs; ++i)
        steps.advance(both.ic1, both.ic2, keys[2 * i], keys[2 * i + 1]);
    both.storeInto(f);
}
#endif

CompressorEngine::UnheardPairs CompressorEngine::UnheardPairs::design(const Controls& c) noexcept
{
    // The mean square's step is ms' = q ms + c z^2 with q = 1 - c; two of them are
    // ms'' = q^2 ms + q c z0^2 + c z1^2.
    const double q = 1.0 - c.rmsCoef;
    return {TwoSteps::design(c.hpG, c.hpInverse), TwoSteps::design(c.lpG, c.lpInverse),
            LanePair::broadcast(q * q), LanePair::broadcast(q * c.rmsCoef), LanePair::broadcast(c.rmsCoef)};
}

void CompressorEngine::designUnheard(const UnheardKey& key) noexcept
{
    Controls terms{};
    terms.hpG = key.hpG;
    terms.hpInverse = key.hpInverse;
    terms.lpG = key.lpG;
    terms.lpInverse = key.lpInverse;
    terms.rmsCoef = key.rmsCoef;
    unheard.key = key;
    unheard.pairs = UnheardPairs::design(terms);
    BothFilterSteps::of(unheard.pairs.hp, unheard.pairs.lp).storeInto(unheard.bothSteps);
}

TRV_FORCE_INLINE const CompressorEngine::UnheardDesign&
CompressorEngine::unheardFor(const Controls& c) noexcept
{
    // Compared bit for bit, so that equal terms always give the design they would make anew.
    const UnheardKey key{c.hpG, c.hpInverse, c.lpG, c.lpInverse, c.rmsCoef};
    if (!TRV_USUALLY(sameBits(key, unheard.key)))
        designUnheard(key);
    return unheard;
}

TRV_FORCE_INLINE void CompressorEngine::UnheardPairs::advance(KeyFilters& f, LanePair& meanSquare,
                                                              const double* key0, const double* key1,
                                                              bool stepFilters) const noexcept
{
    const LanePair d0 = LanePair::load(key0), d1 = LanePair::load(key1);
    if (stepFilters)
    {
        hp.advance(f.hpIc1, f.hpIc2, d0, d1);
        lp.advance(f.lpIc1, f.lpIc2, d0, d1);
    }
    meanSquare = q2 * meanSquare + (qc * (d0 * d0) + rmsCoef * (d1 * d1));
}

TRV_FORCE_INLINE void CompressorEngine::catchUpLast(const Controls& c, KeyFilters& f, LanePair& meanSquare,
                                                    const double* key) noexcept
{
    LanePair band, low;
    const LanePair d = LanePair::load(key);
    filterStep(c.hpG, c.hpInverse, f.hpIc1, f.hpIc2, d, band, low);
    filterStep(c.lpG, c.lpInverse, f.lpIc1, f.lpIc2, d, band, low);
    meanSquare = meanSquare + (d * d - meanSquare) * LanePair::broadcast(c.rmsCoef);
}

TRV_FORCE_INLINE void CompressorEngine::catchUpUnheard(const Controls& c, const UnheardDesign& unheardDesign,
                                                       KeyFilters& f, LanePair& meanSquareOut,
                                                       const double (*keys)[2], int length,
                                                       bool wideBuild) noexcept
{
    LanePair meanSquare = meanSquareOut; // a local, so that it stays in a register
    int k = 0;
    if (length >= 2)
    {
        const UnheardPairs pairs = unheardDesign.pairs;
        bool filtersDone = false; // the AVX2 build steps both filters in four lanes first
#if TRV_WIDE_VECTORS
        if (wideBuild)
        {
            catchUpPairsWide(unheardDesign, f, keys, length / 2);
            filtersDone = true;
        }
#else
        (void)wideBuild;
#endif
        for (; k + 1 < length; k += 2)
            pairs.advance(f, meanSquare, keys[k], keys[k + 1], !filtersDone);
    }
    if (k < length)
        catchUpLast(c, f, meanSquare, keys[k]);
    meanSquareOut = meanSquare;
}

template <bool plainKey>
TRV_FORCE_INLINE LanePair CompressorEngine::filterKeys(const Controls& c, KeyFilters& f, LanePair x,
                                                       LanePair s) noexcept
{
    // Both channels side by side, so each step serves the two in one vector operation. Both key
    // filters always run, so switching them on is a clean cross-fade.
    LanePair d = x;
    if (!plainKey && c.external >= 1.0)
        d = s;
    else if (!plainKey && c.external > 0.0)
        d = x + (s - x) * LanePair::broadcast(c.external);
    d = d * LanePair::broadcast(c.keyGain);

    LanePair band, low;
    filterStep(c.hpG, c.hpInverse, f.hpIc1, f.hpIc2, d, band, low);
    LanePair y = d;
    if (!plainKey && c.hpOn > 0.0)
    {
        y = d - LanePair::broadcast(butterworthDamping) * band - low;
        if (c.hpOn < 1.0)
            y = d + (y - d) * LanePair::broadcast(c.hpOn);
    }

    filterStep(c.lpG, c.lpInverse, f.lpIc1, f.lpIc2, y, band, low);
    if (plainKey || c.lpOn <= 0.0)
        return y;
    if (c.lpOn >= 1.0)
        return low;
    return y + (low - y) * LanePair::broadcast(c.lpOn);
}

namespace
{
// The follower's ways to pick by a mask whose lanes are all ones or all zeros (a comparison's, or
// such masks combined). The baseline build takes LanePair::select, three logic operations; the
// AVX2 build one blend. The compiler forms no blend from the logic operations, and its blend
// intrinsic cannot be inlined into code that is not itself built for AVX2 (the follower's loop is
// one template for both builds), so the instruction is written out.
struct MaskSelect
{
    static TRV_FORCE_INLINE LanePair pick(LanePair mask, LanePair a, LanePair b) noexcept
    {
        return LanePair::select(mask, a, b);
    }
};

struct BlendSelect
{
    static TRV_FORCE_INLINE LanePair pick(LanePair mask, LanePair a, LanePair b) noexcept
    {
#if TRV_WIDE_VECTORS && TRV_LANE_PAIR_SSE2
        __m128d picked;
        asm("vblendvpd %3, %1, %2, %0" : "=x"(picked) : "x"(a.v), "x"(b.v), "x"(mask.v));
        return {picked};
#else
        return LanePair::select(mask, a, b);
#endif
    }
};
} // namespace

template <bool plainKey, class Select>
TRV_FORCE_INLINE LanePair CompressorEngine::followKeys(const Controls& c, Followers& f, LanePair& held,
                                                       LanePair z) noexcept
{
    const LanePair zero = LanePair::zero();
    const LanePair one = LanePair::broadcast(1.0);
    const LanePair shortest = LanePair::broadcast(c.minHold);
    const LanePair longest = LanePair::broadcast(c.maxHalf);
    const LanePair magnitude = LanePair::abs(z);

    // The hold follows the key's own half period, measured between zero crossings. A count that
    // passes the longest half period stops there, and a crossing after it measures the shortest
    // hold.
    const LanePair m = f.zeroCrossCount + one;
    const LanePair nonNegative = LanePair::greaterEqual(z, zero);
    const LanePair crossed = LanePair::differ(nonNegative, f.prevNonNegative);
    const LanePair overLong = LanePair::greater(m, longest);
    f.holdLength = Select::pick(crossed, LanePair::max(shortest, m + one), f.holdLength);
    f.holdLength = Select::pick(overLong, shortest, f.holdLength);
    f.zeroCrossCount = LanePair::andNot(crossed, LanePair::min(m, longest + one));
    f.prevNonNegative = nonNegative;

    if (!plainKey) // a plain key's mean square, not heard, catches up after the run
        f.meanSquare = f.meanSquare + (z * z - f.meanSquare) * LanePair::broadcast(c.rmsCoef);

    // A new peak restarts the hold; a held peak counts down; then it decays. The count never goes
    // below 0, so counting down is max(count - 1, 0). A held peak stays as it is (it was multiplied
    // by 1, which changes nothing), so the peak's step from one sample to the next is a compare and
    // two selects, with the decayed peak made beside them.
    const LanePair rising = LanePair::greaterEqual(magnitude, f.peak);
    const LanePair kept = Select::pick(held, f.peak, f.peak * LanePair::broadcast(c.peakDecay));
    f.peak = Select::pick(rising, magnitude, kept);
    // Counts are whole numbers, so a held count is at least 1 and an unheld one 0: the held mask
    // picks max(count - 1, 0) one operation sooner than the maximum gives it.
    const LanePair countedDown = Select::pick(held, f.holdCount - one, zero);
    // Whether the next sample is held (its count above 0) follows without waiting for the count: a
    // restarted hold is at least the shortest, which is at least 1, and a count of 2 or more stays
    // above 0 after counting down.
    held = LanePair::either(rising, LanePair::greater(f.holdCount, one));
    f.holdCount = Select::pick(rising, LanePair::max(f.holdLength, shortest), countedDown);

    if (plainKey || c.rmsAmount <= 0.0)
        return f.peak;
    const LanePair rms = LanePair::sqrt(LanePair::max(f.meanSquare, zero));
    if (c.rmsAmount >= 1.0)
        return rms;
    return f.peak + (rms - f.peak) * LanePair::broadcast(c.rmsAmount);
}

TRV_FORCE_INLINE double CompressorEngine::targetReduction(const Controls& c, double x) noexcept
{
    // Both sides of the knee are computed and one is chosen, so that a run's targets vectorise. The
    // divisions are multiplies by terms of the controls, which a run without glides makes once.
    const double q = x + c.kneeEff / 2.0;
    const double inKnee = q * q * (0.5 / c.kneeEff);
    const bool kneeHolds = (c.kneeEff > 0.0) & (std::abs(x) < c.kneeEff / 2.0);
    const double over = kneeHolds ? inKnee : std::max(x, 0.0);
    const double n = std::min(over, 17.0);
    const double target = (n * ((n - 2.0 * c.aE) * c.D + c.F) + (over - n) * c.G) * (c.slope / 0.75);
    return std::min(target, c.range);
}

TRV_FORCE_INLINE void CompressorEngine::heldTargets(const Controls& c, const double* level, int length,
                                                    double* target) noexcept
{
    // targetReduction, and the quiet level's choice, two samples at a time, operation for operation.
    auto lanes = [](double x) noexcept { return LanePair::broadcast(x); };
    const LanePair zero = LanePair::zero(), twenty = lanes(20.0), threshold = lanes(c.threshold),
                   aE = lanes(c.aE), halfKnee = lanes(c.kneeEff / 2.0), kneeScale = lanes(0.5 / c.kneeEff),
                   longest = lanes(17.0), twoAE = lanes(2.0 * c.aE), D = lanes(c.D), F = lanes(c.F),
                   G = lanes(c.G), curveScale = lanes(c.slope / 0.75), range = lanes(c.range),
                   quiet = lanes(c.quietLevel);
    const bool kneeOn = c.kneeEff > 0.0;
    int k = 0;
#if defined(__GNUC__)
    // Four at a time first, in one AVX register where the code is built for AVX2. The same
    // operations: each choice below is the one LanePair's max, min, select and andNot make.
    {
        typedef long long QuadBits __attribute__((vector_size(32)));
        // (Spelled out: a function that returns a wide vector would change the calling convention
        // between the builds.)
#define TRV_ALL_FOUR(x)                                                                                      \
    Quad                                                                                                     \
    {                                                                                                        \
        x, x, x, x                                                                                           \
    }
        const Quad zero4 = TRV_ALL_FOUR(0.0), twenty4 = TRV_ALL_FOUR(20.0),
                   threshold4 = TRV_ALL_FOUR(c.threshold), aE4 = TRV_ALL_FOUR(c.aE),
                   halfKnee4 = TRV_ALL_FOUR(c.kneeEff / 2.0), kneeScale4 = TRV_ALL_FOUR(0.5 / c.kneeEff),
                   longest4 = TRV_ALL_FOUR(17.0), twoAE4 = TRV_ALL_FOUR(2.0 * c.aE), D4 = TRV_ALL_FOUR(c.D),
                   F4 = TRV_ALL_FOUR(c.F), G4 = TRV_ALL_FOUR(c.G), curveScale4 = TRV_ALL_FOUR(c.slope / 0.75),
                   range4 = TRV_ALL_FOUR(c.range), quiet4 = TRV_ALL_FOUR(c.quietLevel);
#undef TRV_ALL_FOUR
        const QuadBits magnitudeBits = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
        for (; k + 3 < length; k += 4)
        {
            Quad logarithm, levels;
            std::memcpy(&logarithm, target + k, sizeof logarithm);
            std::memcpy(&levels, level + k, sizeof levels);
            const Quad x = twenty4 * logarithm - threshold4 + aE4;
            const Quad q = x + halfKnee4;
            const Quad inKnee = q * q * kneeScale4;
            const Quad outside = zero4 > x ? zero4 : x;
            const Quad magnitude = (Quad)((QuadBits)x & magnitudeBits);
            const Quad over = kneeOn ? (halfKnee4 > magnitude ? inKnee : outside) : outside;
            const Quad n = longest4 < over ? longest4 : over;
            const Quad curve = (n * ((n - twoAE4) * D4 + F4) + (over - n) * G4) * curveScale4;
            const Quad reduction = range4 < curve ? range4 : curve;
            const Quad result = quiet4 > levels ? zero4 : reduction;
            std::memcpy(target + k, &result, sizeof result);
        }
    }
#endif
    for (; k + 1 < length; k += 2)
    {
        const LanePair x = twenty * LanePair::load(target + k) - threshold + aE;
        const LanePair q = x + halfKnee;
        const LanePair inKnee = q * q * kneeScale;
        const LanePair outside = LanePair::max(x, zero);
        const LanePair over =
            kneeOn ? LanePair::select(LanePair::greater(halfKnee, LanePair::abs(x)), inKnee, outside)
                   : outside;
        const LanePair n = LanePair::min(over, longest);
        const LanePair curve = (n * ((n - twoAE) * D + F) + (over - n) * G) * curveScale;
        const LanePair reduction = LanePair::min(curve, range);
        LanePair::andNot(LanePair::greater(quiet, LanePair::load(level + k)), reduction).store(target + k);
    }
    if (k < length)
    {
        const double reduction = targetReduction(c, 20.0 * target[k] - c.threshold + c.aE);
        target[k] = level[k] < c.quietLevel ? 0.0 : reduction;
    }
}

TRV_FORCE_INLINE CompressorEngine::AttackTerms CompressorEngine::AttackTerms::of(const Controls& c) noexcept
{
    const double ac = c.attackCoef;
    return {blend(c.fbB, 0.086, c.E) * ac, blend(0.014, 0.0, c.E) * ac, std::min(3.8 * ac, 1.0)};
}

TRV_FORCE_INLINE void CompressorEngine::computeGain(const Controls& c, ChannelState& ch,
                                                    double target) noexcept
{
    computeGain(c, AttackTerms::of(c), ch, target);
}

template <class GainControls>
TRV_FORCE_INLINE void CompressorEngine::computeGain(const GainControls& c, const AttackTerms& terms,
                                                    ChannelState& ch, double target) noexcept
{
    ch.slow = trackSlow(c, ch.slow, ch.gr);

    // A reduction either grows towards its target or gives back, never both: only one of the two
    // laws is computed, which keeps the step from one sample's reduction to the next short.
    if (target > ch.gr)
    {
        // Program-dependent attack: larger jumps are caught faster. The rate is the blend of two
        // laws, rateA = 0.024 target + fbA + fbB attack + 0.014 attack^2 and rateB = 0.061 target +
        // 0.24 + 0.086 attack, by E, capped at 3.8; the step takes it times the attack coefficient,
        // capped at 1. Written as one polynomial in the attack, already scaled by the coefficient,
        // only its two multiply-adds wait for the reduction; the rest comes from the target and the
        // controls alone (terms, made once for a run with one set of controls).
        const double attack = target - ch.gr;
        const double base = blend(0.024 * target + c.fbA, 0.061 * target + 0.24, c.E) * c.attackCoef;
        const double k = capRate(base + attack * (terms.linear + terms.quadratic * attack), terms.limit);
        ch.gr = boundReduction(ch.gr + k * attack, c.range);
        return;
    }

    // Nothing to reduce and nothing to give back: only the slow tracker moved.
    if (ch.gr == 0.0)
        return;
    // Release, manual or automatic: for the automatic one the part above 0.84 x slow returns fast,
    // the rest slowly. The manual release moves a fixed part of the way to the target.
    if (!(c.autoRelease > 0.0))
    {
        ch.gr = boundReduction(ch.gr * (1.0 - c.releaseCoef) + target * c.releaseCoef, c.range);
        return;
    }
    const double giveBack = ch.gr - target;
    const double p = 0.84 * ch.slow - target;
    const double slowPart = p > giveBack ? giveBack : std::max(p, 0.0);
    const double release =
        blend(giveBack * c.releaseCoef, (giveBack - slowPart) * c.autoFastCoef + slowPart * c.autoSlowCoef,
              c.autoRelease);
    ch.gr = boundReduction(ch.gr - release, c.range);
}

template <typename Sample>
TRV_FORCE_INLINE bool CompressorEngine::allFiniteIn(const Sample* x, const Sample* y,
                                                    int numSamples) const noexcept
{
    return wide ? allFiniteWide(x, y, numSamples) : allFinite(x, y, numSamples);
}

template <typename Sample>
void CompressorEngine::process(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    if (in0 == nullptr || numSamples <= 0)
        return;
    // Finite input, the usual case, goes straight to the block's work; the cleaning stays out of
    // line so that this path saves and restores no more than it uses.
    const Sample* const keyFirst = sc0 != nullptr ? sc0 : sc1;
    if (TRV_USUALLY(
            allFiniteIn(in0, in1 != nullptr ? in1 : in0, numSamples) &&
            (keyFirst == nullptr || allFiniteIn(keyFirst, sc1 != nullptr ? sc1 : keyFirst, numSamples))))
        route(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else
        routeCleaned(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

template <typename Sample>
TRV_NOINLINE void CompressorEngine::routeCleaned(Sample* in0, Sample* in1, const Sample* sc0,
                                                 const Sample* sc1, int numSamples,
                                                 const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    // Non-finite main input becomes 0 in place: the buffer is overwritten with the output anyway.
    if (!allFiniteIn(in0, in1 != nullptr ? in1 : in0, numSamples))
        for (Sample* channel : {in0, in1})
            if (channel != nullptr)
                std::transform(channel, channel + numSamples, channel, finiteOrZero<Sample>);
    const Sample* const keyFirst = sc0 != nullptr ? sc0 : sc1;
    if (keyFirst != nullptr && !allFiniteIn(keyFirst, sc1 != nullptr ? sc1 : keyFirst, numSamples))
        routeCleanedSidechain(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else
        route(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

template <>
float* CompressorEngine::sidechainCopy<float>(int channel) noexcept
{
    return sidechainFloat.data() + (size_t)channel * sidechainPiece;
}
template <>
double* CompressorEngine::sidechainCopy<double>(int channel) noexcept
{
    return sidechainDouble.data() + (size_t)channel * sidechainPiece;
}

template <typename Sample>
void CompressorEngine::routeCleanedSidechain(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1,
                                             int numSamples, const ParamSnapshot& snapshot,
                                             Telemetry& telemetry) noexcept
{
    // Pieces of one block pick up the same targets, so ramps glide on as they would have.
    for (int start = 0; start < numSamples; start += sidechainPiece)
    {
        const int length = std::min(sidechainPiece, numSamples - start);
        const Sample* cleaned[2] = {nullptr, nullptr};
        const Sample* const source[2] = {sc0, sc1};
        for (int ch = 0; ch < 2; ++ch)
        {
            if (source[ch] == nullptr)
                continue;
            Sample* const copy = sidechainCopy<Sample>(ch);
            std::transform(source[ch] + start, source[ch] + start + length, copy, finiteOrZero<Sample>);
            cleaned[ch] = copy;
        }
        route(in0 + start, in1 != nullptr ? in1 + start : nullptr, cleaned[0], cleaned[1], length, snapshot,
              telemetry);
    }
}

template <typename Sample>
TRV_FORCE_INLINE void CompressorEngine::route(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1,
                                              int numSamples, const ParamSnapshot& snapshot,
                                              Telemetry& telemetry) noexcept
{
    if (in1 != nullptr)
        dispatch<Sample, true, true>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else if (sc1 != nullptr)
        dispatch<Sample, false, true>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else
        dispatch<Sample, false, false>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

// Inlined into process, which then calls the block's work in either build directly.
template <typename Sample, bool stereoAudio, bool stereoKey>
TRV_FORCE_INLINE void CompressorEngine::dispatch(Sample* in0, Sample* in1, const Sample* sc0,
                                                 const Sample* sc1, int numSamples,
                                                 const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    if (wide)
        runWide<Sample, stereoAudio, stereoKey>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else
        runBase<Sample, stereoAudio, stereoKey>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

template <typename Sample, bool stereoAudio, bool stereoKey>
void CompressorEngine::runBase(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    run<Sample, stereoAudio, stereoKey, false>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

// The same work inlined into a function compiled for AVX2. Without FMA the arithmetic is the
// baseline's, operation for operation; out-of-line calls stay baseline code.
template <typename Sample, bool stereoAudio, bool stereoKey>
TRV_TARGET_AVX2 void CompressorEngine::runWide(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1,
                                               int numSamples, const ParamSnapshot& snapshot,
                                               Telemetry& telemetry) noexcept
{
    run<Sample, stereoAudio, stereoKey, true>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

// What the stages of one block share: its channels and settings, the engine's controls and channel
// states (worked on in place: copying them in and out cost a short block more than their reads
// save), and copies of the rest of its running state, handed back at the block's end.
template <typename SampleIn, bool stereoAudioIn, bool stereoKeyIn>
struct CompressorEngine::BlockState
{
    using Sample = SampleIn;
    static constexpr bool stereoAudio = stereoAudioIn;
    static constexpr bool stereoKey = stereoKeyIn;
    static constexpr int nAud = stereoAudio ? 2 : 1;
    static constexpr int last = nAud - 1;
    // While ramps glide, runs are short and each sample has its own controls.
    static constexpr int glideRunLength = 16;

    Sample* in0;
    Sample* in1;
    const Sample* sc0;
    const Sample* sc1;
    Sample* outputs[2];
    const OversamplingFilter* filter;
    int la; // look-ahead in samples, fixed for the block
    bool fadingOut, externalKey;
    Telemetry::BlockWriter writer;
    bool recordingFrames;
    int lastPendingStart; // frames from this sample on are the ones the next block hands out
    Controls& c;          // the engine's controls, which the block's glides move on

    std::array<ChannelState, 2>& state; // the engine's gain computer states
    KeyFilters& keyFilters;             // the engine's detector lanes
    Followers& followers;
    LanePair& lastKeys;
    double keyPeak;
    double fade;
    int writeAt, frame;
    int lineAt; // where the run's delayed rows lie in the look-ahead line

    Controls glide[glideRunLength];
    bool glideReady;
    OutputGlide outGlide; // the output half's controls while they glide

    BlockState(Controls& controls, std::array<ChannelState, 2>& channels, KeyFilters& keyLanes,
               Followers& followerLanes, LanePair& lastKeyLanes) noexcept
        : c(controls), state(channels), keyFilters(keyLanes), followers(followerLanes), lastKeys(lastKeyLanes)
    {
    }

    template <bool gliding>
    const Controls& controlsAt(int k) const noexcept
    {
        return gliding ? glide[k] : c;
    }
};

template <typename Sample, bool stereoAudio, bool stereoKey>
TRV_FORCE_INLINE void CompressorEngine::beginBlock(BlockState<Sample, stereoAudio, stereoKey>& b, Sample* in0,
                                                   Sample* in1, const Sample* sc0, const Sample* sc1,
                                                   int numSamples, const ParamSnapshot& snapshot,
                                                   const Telemetry& telemetry) noexcept
{
    b.in0 = in0;
    b.in1 = in1;
    b.sc0 = sc0;
    b.sc1 = sc1;
    b.outputs[0] = in0;
    b.outputs[1] = stereoAudio ? in1 : in0;

    // The controls hold the ramps' values (each block hands back where its glides left them). New
    // targets start glides from there, or, where glides are too short to exist, jump to the targets.
    if (ramps.updateTargets(snapshot, sampleRate, false))
        refreshControls(ramps, controls);
    b.filter = &filters[(size_t)std::clamp(osIndex, 0, 3)];
    const float lookahead = snapshot[idx::lookahead];
    if (!(lookahead == lookaheadChoice && sampleRate == lookaheadRate))
    {
        lookaheadChoice = lookahead;
        lookaheadRate = sampleRate;
        lookaheadLength = lookaheadSamples(sampleRate, lookahead);
    }
    b.la = lookaheadLength;
    b.fadingOut = snapshot[idx::fadeOut] > 0.5f;
    b.externalKey = snapshot[idx::external] > 0.5f;
    b.writer = telemetry.beginBlock();
    b.recordingFrames = b.writer.allowance > 0;
    b.lastPendingStart = numSamples - outputDelay;

    // A mono key runs lane 1 as a copy of lane 0 from the block's start; channel 1's own key state
    // is set aside when the key turns mono and taken up again when it turns stereo.
    if (stereoKey != keyLanesStereo)
    {
        if (stereoKey)
        {
            ChannelState left = channels[0];
            keyLaneInto(0, left);
            keyLanesFrom(left, channels[1]);
        }
        else
            keyLaneInto(1, channels[1]);
        keyLanesStereo = stereoKey;
    }
    if (!stereoKey)
        for (LanePair* pair :
             {&keyLanes.hpIc1, &keyLanes.hpIc2, &keyLanes.lpIc1, &keyLanes.lpIc2, &followerLanes.peak,
              &followerLanes.prevNonNegative, &followerLanes.holdCount, &followerLanes.zeroCrossCount,
              &followerLanes.holdLength, &followerLanes.meanSquare, &lastKeyLanes})
            *pair = LanePair::broadcast(pair->lane0());
    b.keyPeak = 0.0;
    b.fade = fadeGain;
    b.writeAt = writeIndex;
    b.frame = frameIndex;
    b.glideReady = false;
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::endBlock(Block& b, BlockPeaks& peaks, const ParamSnapshot& snapshot,
                                                 Telemetry& telemetry) noexcept
{
    peaks.keyPeak = b.keyPeak;
    fadeGain = b.fade;
    writeIndex = b.writeAt;
    frameIndex = b.frame;

    const Telemetry::BlockWriter writer = b.writer; // the out-of-line call takes a copy's address
    telemetry.endBlock(writer, peaks, !Block::stereoAudio, !(snapshot[idx::bypass] < 0.5f),
                       !(snapshot[idx::listen] < 0.5f));
}

template <class Block>
TRV_FORCE_INLINE bool CompressorEngine::takesPlainKey(const Block& b) noexcept
{
    const Controls& c = b.c;
    return b.sc0 == nullptr && c.external <= 0.0 && c.hpOn <= 0.0 && c.lpOn <= 0.0 && c.rmsAmount <= 0.0;
}

template <class Block>
TRV_FORCE_INLINE int CompressorEngine::glideControls(Block& b, int length) noexcept
{
    // The ramps step ahead of the signal, which does not move them.
    length = std::min(Block::glideRunLength, length);
    if (!b.glideReady)
    {
        // The rate constants and the quiet level's cache come along once; refreshing rewrites
        // every other field.
        std::fill_n(b.glide, Block::glideRunLength, b.c);
        b.glideReady = true;
    }
    OutputGlide& out = b.outGlide;
    // A ramp that rests at the run's start rests through it: glides start only with a block.
    out.listenGliding = ramps.isGliding(idx::listen);
    out.bypassGliding = ramps.isGliding(idx::bypass);
    for (int k = 0; k < length; ++k)
    {
        ramps.advance();
        Controls& ck = b.glide[k];
        refreshControls(ramps, ck);
        out.makeupGain[k] = ck.makeupGain;
        out.mix[k] = ck.mix;
        out.drive[k] = ck.drive;
        out.clipHard[k] = ck.clipHard;
        out.clipSoft[k] = ck.clipSoft;
        out.analog[k] = ck.analog;
        out.outputGain[k] = ck.outputGain;
        out.listen[k] = ck.listen;
        out.bypass[k] = ck.bypass;
        out.fadeRate[k] = ck.fadeRate;
    }
    out.stageGliding = true;
    b.c = b.glide[length - 1];
    return length;
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::glideOutputs(Block& b, int length) noexcept
{
    OutputGlide& out = b.outGlide;
    out.stageGliding = ramps.isGliding(idx::mix) || ramps.isGliding(idx::drive) ||
                       ramps.isGliding(EngineRamps::clipHard) || ramps.isGliding(EngineRamps::clipSoft) ||
                       ramps.isGliding(idx::analog);
    out.listenGliding = ramps.isGliding(idx::listen);
    out.bypassGliding = ramps.isGliding(idx::bypass);
    double* values[EngineRamps::count] = {};
    values[idx::makeup] = out.makeupGain;
    values[idx::mix] = out.mix;
    values[idx::drive] = out.drive;
    values[EngineRamps::clipHard] = out.clipHard;
    values[EngineRamps::clipSoft] = out.clipSoft;
    values[idx::analog] = out.analog;
    values[idx::outputTrim] = out.outputGain;
    values[idx::listen] = out.listen;
    values[idx::bypass] = out.bypass;
    values[idx::fadeRate] = out.fadeRate;
    ramps.advanceRun(length, values);

    // The block's controls follow the ramps to the run's end; the detector's have not moved.
    const int last = length - 1;
    Controls& c = b.c;
    c.makeupGain = out.makeupGain[last];
    c.mix = out.mix[last];
    c.drive = out.drive[last];
    c.clipHard = out.clipHard[last];
    c.clipSoft = out.clipSoft[last];
    c.analog = out.analog[last];
    c.outputGain = out.outputGain[last];
    c.listen = out.listen[last];
    c.bypass = out.bypass[last];
    c.fadeRate = out.fadeRate[last];
}

template <typename Sample, bool stereoAudio, bool plainKey, bool gliding, class Select>
TRV_FORCE_INLINE void CompressorEngine::followSamples(const Controls* controls, KeyFilters& keyFilters,
                                                      Followers& followers, const Sample* in0,
                                                      const Sample* in1, const Sample* sc0, const Sample* sc1,
                                                      int length, DetectedRun& detected) noexcept
{
    // The loop calls nothing, and its state is held in locals, so that all of it stays in registers.
    KeyFilters keyLanes = keyFilters;
    Followers follow = followers;
    LanePair held = LanePair::greater(follow.holdCount, LanePair::zero());
    for (int k = 0; k < length; ++k)
    {
        const double x0 = (double)in0[k];
        const double x1 = stereoAudio ? (double)in1[k] : x0;
        const double s0 = !plainKey && sc0 != nullptr ? (double)sc0[k] : 0.0;
        const double s1 = !plainKey && sc1 != nullptr ? (double)sc1[k] : s0;

        // A plain key is the scaled input; its filters and mean square, not heard, catch up after
        // the run.
        const Controls& ck = controls[gliding ? k : 0];
        const LanePair keys =
            plainKey ? LanePair::make(x0, x1) * LanePair::broadcast(ck.keyGain)
                     : filterKeys<plainKey>(ck, keyLanes, LanePair::make(x0, x1), LanePair::make(s0, s1));
        keys.store(detected.keys[k]);
        followKeys<plainKey, Select>(ck, follow, held, keys).store(detected.levels[k]);
    }
    // A plain key's loop moves neither its filters nor its mean square, so they stay where they are.
    if (!plainKey)
    {
        keyFilters = keyLanes;
        followers.meanSquare = follow.meanSquare;
    }
    followers.peak = follow.peak;
    followers.prevNonNegative = follow.prevNonNegative;
    followers.holdCount = follow.holdCount;
    followers.zeroCrossCount = follow.zeroCrossCount;
    followers.holdLength = follow.holdLength;
}

template <typename Sample, bool stereoAudio, bool plainKey>
void CompressorEngine::followHeld(const Controls& c, KeyFilters& keyFilters, Followers& followers,
                                  const Sample* in0, const Sample* in1, const Sample* sc0, const Sample* sc1,
                                  int length, DetectedRun& detected) noexcept
{
    const Controls local = c; // a copy, which the stores into detected cannot reach
    followSamples<Sample, stereoAudio, plainKey, false, MaskSelect>(&local, keyFilters, followers, in0, in1,
                                                                    sc0, sc1, length, detected);
}

template <typename Sample, bool stereoAudio, bool plainKey>
TRV_TARGET_AVX2 void CompressorEngine::followHeldWide(const Controls& c, KeyFilters& keyFilters,
                                                      Followers& followers, const Sample* in0,
                                                      const Sample* in1, const Sample* sc0, const Sample* sc1,
                                                      int length, DetectedRun& detected) noexcept
{
    const Controls local = c; // a copy, which the stores into detected cannot reach
    followSamples<Sample, stereoAudio, plainKey, false, BlendSelect>(&local, keyFilters, followers, in0, in1,
                                                                     sc0, sc1, length, detected);
}

template <class Block, bool plainKey, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::followRun(Block& b, DetectedRun& detected, int n0,
                                                  int length) noexcept
{
    static_assert(!(plainKey && gliding), "a plain key catches up with the run's one set of controls");
    using Sample = typename Block::Sample;
    const Sample* const in0 = b.in0 + n0;
    const Sample* const in1 = Block::stereoAudio ? b.in1 + n0 : nullptr;
    const Sample* const sc0 = b.sc0 != nullptr ? b.sc0 + n0 : nullptr;
    const Sample* const sc1 = b.sc1 != nullptr ? b.sc1 + n0 : nullptr;
    constexpr bool stereo = Block::stereoAudio;
    // A run with one set of controls follows out of line, where the follower's state has the
    // registers to itself: inlined into the whole block's work, its hold count went through memory.
    if (gliding)
        followSamples<Sample, stereo, plainKey, true, MaskSelect>(b.glide, b.keyFilters, b.followers, in0,
                                                                  in1, sc0, sc1, length, detected);
    else if (wide)
        followHeldWide<Sample, stereo, plainKey>(b.c, b.keyFilters, b.followers, in0, in1, sc0, sc1, length,
                                                 detected);
    else
        followHeld<Sample, stereo, plainKey>(b.c, b.keyFilters, b.followers, in0, in1, sc0, sc1, length,
                                             detected);
}

namespace
{
// The levels of a run of fully linked channels, which both take the louder one's level, into level
// and into logarithm; gives the largest of them. Levels are never below the floor, so that is the
// largest of the run's maxima and 0.
TRV_FORCE_INLINE double linkedLevels(const double (*levels)[2], int length, double* level,
                                     double* logarithm) noexcept
{
    double loudest = 0.0;
    int k = 0;
#if defined(__GNUC__)
    // Four samples at a time: each lane's choices are std::max's, (a < b) ? b : a.
    {
        const Quad floor4 = {levelFloor, levelFloor, levelFloor, levelFloor};
        Quad loudest4 = {0.0, 0.0, 0.0, 0.0};
        for (; k + 3 < length; k += 4)
        {
            Quad first, second; // samples k and k + 1, then k + 2 and k + 3, both channels each
            std::memcpy(&first, levels[k], sizeof first);
            std::memcpy(&second, levels[k + 2], sizeof second);
            const Quad lefts = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            const Quad rights = __builtin_shufflevector(first, second, 1, 3, 5, 7);
            const Quad louder = lefts < rights ? rights : lefts;
            const Quad floored = louder < floor4 ? floor4 : louder;
            std::memcpy(level + k, &floored, sizeof floored);
            std::memcpy(logarithm + k, &floored, sizeof floored);
            loudest4 = loudest4 < floored ? floored : loudest4;
        }
        loudest = std::max(std::max(loudest4[0], loudest4[1]), std::max(loudest4[2], loudest4[3]));
    }
#endif
    for (; k < length; ++k)
    {
        logarithm[k] = level[k] = std::max(std::max(levels[k][0], levels[k][1]), levelFloor);
        loudest = std::max(loudest, level[k]);
    }
    return loudest;
}
} // namespace

template <class Block, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::gainLevels(const Block& b, const double (*levels)[2], int length,
                                                   double (*level)[runLength],
                                                   double (*logarithm)[runLength]) const noexcept
{
    for (int k = 0; k < length; ++k)
    {
        const double link = b.template controlsAt<gliding>(k).linkAmount;
        double level0 = levels[k][0];
        const double level1 = Block::stereoKey ? levels[k][1] : 0.0;
        const double maxLevel = std::max(level0, level1);
        if (!Block::stereoAudio && Block::stereoKey)
            level0 = maxLevel; // mono audio keyed in stereo: the louder key channel drives
        // Each channel's gain computer on its own linked level.
        logarithm[0][k] = level[0][k] = std::max(blend(level0, maxLevel, link), levelFloor);
        if (Block::stereoAudio)
            logarithm[1][k] = level[1][k] = std::max(blend(level1, maxLevel, link), levelFloor);
    }
}

template <class Block, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::targetsOfRun(const Block& b, const double (*level)[runLength],
                                                     int rows, int length,
                                                     double (*target)[runLength]) const noexcept
{
    // A level below the quiet level gives no target reduction, so a run that stays below it skips
    // the logarithm; the others take it over the whole run at once, in place over the copy of the
    // levels that target holds.
    double loudest = 0.0;
    for (int row = 0; row < rows; ++row)
        loudest = runMaxIn<false>(wide, loudest, level[row], length);
    double quietest = b.c.quietLevel;
    if (gliding)
        for (int k = 0; k < length; ++k)
            quietest = std::min(quietest, b.glide[k].quietLevel);
    if (loudest < quietest)
    {
        for (int row = 0; row < rows; ++row)
            std::fill_n(target[row], length, 0.0);
        return;
    }
    for (int row = 0; row < rows; ++row)
    {
        vecmath::log10(target[row], length);
        if (!gliding)
        {
            heldTargets(b.c, level[row], length, target[row]);
            continue;
        }
        for (int k = 0; k < length; ++k)
        {
            const Controls& ck = b.template controlsAt<gliding>(k);
            // Computed for every sample and then chosen, so that the loop vectorises.
            const double reduction = targetReduction(ck, 20.0 * target[row][k] - ck.threshold + ck.aE);
            target[row][k] = level[row][k] < ck.quietLevel ? 0.0 : reduction;
        }
    }
}

template <bool catchUp, bool quiet>
TRV_FORCE_INLINE void
CompressorEngine::gainsOfRun(const Controls& controls, const UnheardDesign& unheardDesign,
                             ChannelState& state, const double* target, int length, double* __restrict gr,
                             KeyFilters& keyFilters, LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    // A local copy of the gain computer's controls, which the stores into gr cannot reach: only
    // these fields, since the run's fixed cost is that of copying them.
    struct GainControls
    {
        double slowFallCoef, slowRiseCoef, range, fbA, E, attackCoef, releaseCoef, autoRelease, autoFastCoef,
            autoSlowCoef;
    };
    const GainControls c{controls.slowFallCoef,
                         controls.slowRiseCoef,
                         controls.range,
                         controls.fbA,
                         controls.E,
                         controls.attackCoef,
                         controls.releaseCoef,
                         controls.autoRelease,
                         controls.autoFastCoef,
                         controls.autoSlowCoef};
    const AttackTerms attack = AttackTerms::of(controls);
    // The kept design is read where it lies (gr, the only row the loop writes, does not reach it):
    // copying it in first cost a run more than its reads of it.
    const UnheardPairs& pairs = unheardDesign.pairs;
    auto targetAt = [target](int k) noexcept { return quiet ? 0.0 : target[k]; };
    ChannelState s; // the gain computer's two fields alone come in and go back
    s.gr = state.gr;
    s.slow = state.slow;
    int k = 0;
    if (catchUp)
    {
        // Each value is the one catchUpUnheard gives. Both filters go side by side in four lanes,
        // which the AVX2 build steps in one register.
        const KeptFilterSteps steps(unheardDesign.bothSteps);
        BothIntegrators both = BothIntegrators::of(keyFilters);
        LanePair squares = meanSquare;
        for (; k + 1 < length; k += 2)
        {
            computeGain(c, attack, s, targetAt(k));
            gr[k] = s.gr;
            computeGain(c, attack, s, targetAt(k + 1));
            gr[k + 1] = s.gr;
            steps.advance(both.ic1, both.ic2, keys[k], keys[k + 1]);
            pairs.advance(keyFilters, squares, keys[k], keys[k + 1], false);
        }
        both.storeInto(keyFilters);
        if (k < length)
            catchUpLast(controls, keyFilters, squares, keys[k]);
        meanSquare = squares;
    }
    for (; k < length; ++k)
    {
        computeGain(c, attack, s, targetAt(k));
        gr[k] = s.gr;
    }
    state.gr = s.gr;
    state.slow = s.slow;
}

template <bool catchUp>
void CompressorEngine::sharedGains(const Controls& c, const UnheardDesign& unheardDesign, ChannelState& state,
                                   const double* target, int length, double* gr, KeyFilters& keyFilters,
                                   LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    gainsOfRun<catchUp, false>(c, unheardDesign, state, target, length, gr, keyFilters, meanSquare, keys);
}

template <bool catchUp>
TRV_TARGET_AVX2 void CompressorEngine::sharedGainsWide(const Controls& c, const UnheardDesign& unheardDesign,
                                                       ChannelState& state, const double* target, int length,
                                                       double* gr, KeyFilters& keyFilters,
                                                       LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    gainsOfRun<catchUp, false>(c, unheardDesign, state, target, length, gr, keyFilters, meanSquare, keys);
}

template <bool catchUp>
TRV_FORCE_INLINE void CompressorEngine::linkedRunOf(const Controls& c, const UnheardDesign& unheardDesign,
                                                    ChannelState& state, const double (*levels)[2],
                                                    int length, double* gr, KeyFilters& keyFilters,
                                                    LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    // What targetsOfRun and the gain computer do for one row: a run below the quiet level has no
    // target reduction, and skips the logarithm and the targets.
    double level[runLength], target[runLength];
    if (linkedLevels(levels, length, level, target) < c.quietLevel)
    {
        gainsOfRun<catchUp, true>(c, unheardDesign, state, nullptr, length, gr, keyFilters, meanSquare, keys);
        return;
    }
    vecmath::log10(target, length);
    heldTargets(c, level, length, target);
    gainsOfRun<catchUp, false>(c, unheardDesign, state, target, length, gr, keyFilters, meanSquare, keys);
}

template <bool catchUp>
void CompressorEngine::linkedRun(const Controls& c, const UnheardDesign& unheardDesign, ChannelState& state,
                                 const double (*levels)[2], int length, double* gr, KeyFilters& keyFilters,
                                 LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    linkedRunOf<catchUp>(c, unheardDesign, state, levels, length, gr, keyFilters, meanSquare, keys);
}

template <bool catchUp>
TRV_TARGET_AVX2 void CompressorEngine::linkedRunWide(const Controls& c, const UnheardDesign& unheardDesign,
                                                     ChannelState& state, const double (*levels)[2],
                                                     int length, double* gr, KeyFilters& keyFilters,
                                                     LanePair& meanSquare, const double (*keys)[2]) noexcept
{
    linkedRunOf<catchUp>(c, unheardDesign, state, levels, length, gr, keyFilters, meanSquare, keys);
}

template <class Block, bool plainKey, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::reduceRun(Block& b, DetectedRun& detected, int length) noexcept
{
    // A plain key's filters and mean square, not heard, catch up with the run here: in the loop of
    // a shared gain computer, whose chain leaves room for theirs, or on their own. Gliding runs take
    // no plain key, so they neither need nor check the design.
    const UnheardDesign& design = plainKey ? unheardFor(b.c) : unheard;
    auto catchUp = [&b, &detected, &design, length, this]() noexcept
    {
        if (plainKey)
            catchUpUnheard(b.c, design, b.keyFilters, b.followers.meanSquare, detected.keys, length, wide);
    };
    const double(*levels)[2] = detected.levels;
    constexpr int last = Block::last;
    auto& state = b.state;
    const Controls& c = b.c;
    // A run that is quiet throughout, with no reduction at its start, has none anywhere: only the
    // slow trackers fall, where they have not yet reached 0.
    if (!gliding && state[0].gr == 0.0 && state[last].gr == 0.0 &&
        runMaxIn<false>(wide, 0.0, &levels[0][0], 2 * length) < c.quietLevel * (1.0 - 1e-12))
    {
        detected.reductionFree = true;
        if (state[0].slow != 0.0 || state[last].slow != 0.0)
            for (int k = 0; k < length; ++k)
            {
                for (int ch = 0; ch < Block::nAud; ++ch)
                {
                    double& slow = state[(size_t)ch].slow;
                    slow = trackSlow(c, slow, 0.0);
                }
                if (Block::stereoAudio && c.linkAmount >= 1.0)
                    state[0].slow = state[1].slow = std::max(state[0].slow, state[1].slow);
            }
        catchUp();
        return;
    }
    detected.reductionFree = false;
    // Fully linked channels in the same state see the same level and reach the same reduction, so
    // one computation serves both; they stay the same for the rest of the run.
    const bool sharedGain = !gliding && Block::stereoAudio && c.linkAmount >= 1.0 &&
                            state[0].gr == state[1].gr && state[0].slow == state[1].slow;
    detected.sharedReduction = sharedGain || !Block::stereoAudio;
    // A plain key's unheard filters catch up in the gain computer's loop where it has one: their
    // chains do not wait on the gain computer's.
    const bool catchUpFused = plainKey && !gliding && length >= 2;
    if (sharedGain)
    {
        ChannelState& s = state[0];
        if (catchUpFused && wide)
            linkedRunWide<true>(c, design, s, levels, length, detected.gr[0], b.keyFilters,
                                b.followers.meanSquare, detected.keys);
        else if (catchUpFused)
            linkedRun<true>(c, design, s, levels, length, detected.gr[0], b.keyFilters,
                            b.followers.meanSquare, detected.keys);
        else
        {
            catchUp();
            if (wide)
                linkedRunWide<false>(c, design, s, levels, length, detected.gr[0], b.keyFilters,
                                     b.followers.meanSquare, detected.keys);
            else
                linkedRun<false>(c, design, s, levels, length, detected.gr[0], b.keyFilters,
                                 b.followers.meanSquare, detected.keys);
        }
        state[1].gr = s.gr;
        state[1].slow = s.slow;
        return;
    }
    const int rows = detected.sharedReduction ? 1 : 2;

    // The levels and their target reductions need no state, so they are made for the whole run
    // first; only the gain computers themselves go sample by sample.
    double level[2][runLength], target[2][runLength];
    gainLevels<Block, gliding>(b, levels, length, level, target);
    targetsOfRun<Block, gliding>(b, level, rows, length, target);
    if (detected.sharedReduction)
    {
        // Mono: one gain computer. A run with one set of controls takes its gains out of line, once
        // per build, where the gain computer's state and terms have the registers to themselves.
        ChannelState& s = state[0];
        if (gliding)
            for (int k = 0; k < length; ++k)
            {
                computeGain(b.template controlsAt<gliding>(k), s, target[0][k]);
                detected.gr[0][k] = s.gr;
            }
        else if (catchUpFused && wide)
            sharedGainsWide<true>(c, design, s, target[0], length, detected.gr[0], b.keyFilters,
                                  b.followers.meanSquare, detected.keys);
        else if (catchUpFused)
            sharedGains<true>(c, design, s, target[0], length, detected.gr[0], b.keyFilters,
                              b.followers.meanSquare, detected.keys);
        else
        {
            catchUp();
            if (wide)
                sharedGainsWide<false>(c, design, s, target[0], length, detected.gr[0], b.keyFilters,
                                       b.followers.meanSquare, detected.keys);
            else
                sharedGains<false>(c, design, s, target[0], length, detected.gr[0], b.keyFilters,
                                   b.followers.meanSquare, detected.keys);
        }
        return;
    }
    for (int k = 0; k < length; ++k)
    {
        const Controls& ck = b.template controlsAt<gliding>(k);
        computeGain(ck, state[0], target[0][k]);
        computeGain(ck, state[1], target[1][k]);
        if (ck.linkAmount >= 1.0)
        {
            const double gr = std::max(state[0].gr, state[1].gr);
            const double slow = std::max(state[0].slow, state[1].slow);
            state[0].gr = state[1].gr = gr;
            state[0].slow = state[1].slow = slow;
        }
        detected.gr[0][k] = state[0].gr;
        detected.gr[1][k] = state[1].gr;
    }
    catchUp();
}

template <class Block, bool plainKey, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::detectRun(Block& b, DetectedRun& detected, int n0,
                                                  int length) noexcept
{
    followRun<Block, plainKey, gliding>(b, detected, n0, length);
    reduceRun<Block, plainKey, gliding>(b, detected, length);
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::takeInputs(Block& b, const DetectedRun& d, int n0, int length,
                                                   double* const* rows) const noexcept
{
    double* const input0 = rows[0];
    double* const input1 = rows[1];
    for (int k = 0; k < length; ++k)
        input0[k] = (double)b.in0[n0 + k];
    if (Block::stereoAudio)
        for (int k = 0; k < length; ++k)
            input1[k] = (double)b.in1[n0 + k];
    else
        copyRun(input0, length, input1);
    double* const heard0 = rows[2];
    double* const heard1 = rows[3];
    for (int k = 0; k < length; ++k)
    {
        const double key0 = d.keys[k][0];
        const double key1 = Block::stereoKey ? d.keys[k][1] : 0.0;
        // Mono audio keyed in stereo hears the average of the two key channels.
        heard0[k] = !Block::stereoAudio && Block::stereoKey ? (key0 + key1) / 2.0 : key0;
        heard1[k] = key1;
    }
    b.lastKeys = LanePair::load(d.keys[length - 1]);
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::delayRun(Block& b, const DetectedRun& d, int n0, int length,
                                                 double (*local)[runLength], const double** input,
                                                 const double** r, const double** rKey) noexcept
{
    // The run's inputs and heard keys go into the look-ahead line and come out `la` samples later.
    // Where the run does not wrap around the line's end they are made in the line itself and read
    // from it there; otherwise they are made in local rows and copied in and out in two pieces.
    double* rows[delayRows];
    const bool writeInLine = b.writeAt + length <= delayLength;
    for (int row = 0; row < delayRows; ++row)
        rows[row] = writeInLine ? delayRow(row) + b.writeAt : local[row];
    takeInputs(b, d, n0, length, rows);
    if (!writeInLine)
        for (int row = 0; row < delayRows; ++row)
            writeRing(delayRow(row), b.writeAt, rows[row], length);
    input[0] = rows[0];
    input[1] = rows[1];
    const double* out[delayRows] = {rows[0], rows[1], rows[2], rows[3]};
    if (b.la > 0)
    {
        const int readAt = (b.writeAt - b.la) & (delayLength - 1);
        const bool readInLine = readAt + length <= delayLength;
        for (int row = 0; row < delayRows; ++row)
        {
            if (readInLine)
                out[row] = delayRow(row) + readAt;
            else
            {
                readRing(delayRow(row), readAt, local[delayRows + row], length);
                out[row] = local[delayRows + row];
            }
        }
    }
    r[0] = out[0];
    r[1] = out[1];
    rKey[0] = out[2];
    rKey[1] = out[3];
    b.lineAt = (b.writeAt - b.la) & (delayLength - 1);
    b.writeAt = (b.writeAt + length) & (delayLength - 1);
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::applyReduction(const DetectedRun& d, BlockPeaks& peaks, int length,
                                                       const double* const* r, double (*reduced)[runLength],
                                                       double* grNow, const double** comp) const noexcept
{
    constexpr int last = Block::last;
    // A run without gain reduction is the delayed input itself.
    bool reducing = false;
    if (!d.reductionFree)
    {
        if (d.sharedReduction)
            copyRun(d.gr[0], length, grNow);
        else
            for (int k = 0; k < length; ++k)
                grNow[k] = std::max(d.gr[0][k], d.gr[1][k]);
        const double runPeak = runMaxIn<false>(wide, 0.0, grNow, length);
        peaks.grPeak = std::max(peaks.grPeak, runPeak);
        reducing = runPeak != 0.0; // reductions are never negative
    }
    comp[0] = r[0];
    comp[1] = r[last];
    if (reducing)
    {
        // The gains of the whole run at once, a row for both channels where they share it.
        double gains[2][runLength];
        const int rows = d.sharedReduction ? 1 : 2;
        for (int row = 0; row < rows; ++row)
        {
            for (int k = 0; k < length; ++k)
                gains[row][k] = -d.gr[row][k] * dbToGainFactor;
            vecmath::exp(gains[row], length);
        }
        // The exponential of 0 is exactly 1, so a sample without reduction passes unchanged.
        const double* const gain[2] = {gains[0], gains[rows - 1]};
        for (int ch = 0; ch < 2; ++ch)
        {
            const double* const x = r[ch == 0 ? 0 : last];
            const double* const g = gain[ch];
            for (int k = 0; k < length; ++k)
                reduced[ch][k] = x[k] * g[k];
        }
        comp[0] = reduced[0];
        comp[1] = reduced[1];
    }
}

template <class Block, bool gliding>
TRV_FORCE_INLINE bool CompressorEngine::stepFade(Block& b, int length, double* fades) const noexcept
{
    // Returns whether the fade holds at 1 for the run, which leaves fades unwritten.
    const bool fadeHeld = !b.fadingOut && b.fade >= 1.0;
    if (!fadeHeld)
    {
        for (int k = 0; k < length; ++k)
        {
            if (b.fadingOut || b.fade < 1.0)
            {
                const double direction = b.fadingOut ? -1.0 : 1.0;
                const double fadeRate = gliding ? b.outGlide.fadeRate[k] : b.c.fadeRate;
                b.fade = std::clamp(b.fade + direction / (fadeRate * sampleRate), 0.0, 1.0);
            }
            fades[k] = b.fade;
        }
    }
    return fadeHeld;
}

template <class Block, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::outputStageRun(Block& b, BlockPeaks& peaks, int length,
                                                       const double* const* comp, const double* const* r,
                                                       double (*wet)[runLength],
                                                       double (*out)[runLength]) noexcept
{
    constexpr int nAud = Block::nAud;
    // Makeup, then the output stage, 24 samples behind. A makeup of exactly 1 leaves the signal as
    // it is, so its multiplies are skipped.
    const Controls& c = b.c;
    const double* wetRows[2] = {comp[0], comp[1]};
    const OutputGlide& og = b.outGlide;
    if (gliding)
    {
        for (int ch = 0; ch < nAud; ++ch)
            for (int k = 0; k < length; ++k)
                wet[ch][k] = og.makeupGain[k] * comp[ch][k];
        wetRows[0] = wet[0];
        wetRows[1] = wet[Block::last];
    }
    else if (c.makeupGain != 1.0)
    {
        for (int ch = 0; ch < nAud; ++ch)
            for (int k = 0; k < length; ++k)
                wet[ch][k] = c.makeupGain * comp[ch][k];
        wetRows[0] = wet[0];
        wetRows[1] = wet[Block::last];
    }
    double* const outRows[2] = {out[0], out[1]};
    if (gliding && og.stageGliding)
        stage.processEach<nAud>(
            wetRows, r, length,
            [&og](int k) noexcept {
                return OutputStage::Controls{og.mix[k], og.drive[k], og.clipHard[k], og.clipSoft[k],
                                             og.analog[k]};
            },
            *b.filter, peaks.clipFlag, outRows);
    else
        stage.processRun<nAud>(wetRows, r, length, c.mix, c.drive, c.clipHard, c.clipSoft, *b.filter,
                               peaks.clipFlag, c.analog, outRows);
}

template <class Block, bool gliding>
TRV_FORCE_INLINE void
CompressorEngine::finishOutputs(Block& b, int n0, int length, double (*out)[runLength], const double* fades,
                                bool fadeHeld, const double* const* r, const double* const* rKey) noexcept
{
    // Trim and fade, then listen and bypass, which hear their signals 24 samples late as the output
    // stage's output is; then the run goes out. A trim of exactly 1 with the fade held is skipped.
    const Controls& c = b.c;
    const OutputGlide& og = b.outGlide;
    // With listen and bypass both off for a whole run they hear nothing, and their rings need not
    // keep the run's last 24 delayed samples: those stay in the look-ahead line, from which the
    // rings are filled once they are heard again. The line keeps them for as long as the next run
    // needs, and a run of 24 samples or more leaves nothing older in the rings.
    const bool weightsHeld = !gliding || (!og.listenGliding && !og.bypassGliding);
    const bool ringsUnheard = weightsHeld && c.listen <= 0.0 && c.bypass <= 0.0 && length >= outputDelay &&
                              b.la + outputDelay + runLength <= delayLength;
    if (ringsUnheard)
    {
        ringsInLine = (b.lineAt + length - outputDelay) & (delayLength - 1);
        ringsInLineLanes = Block::nAud;
    }
    else if (ringsInLine >= 0)
        fillRingsFromLine(b.frame);
    for (int ch = 0; ch < Block::nAud; ++ch)
    {
        double* const y = out[ch];
        if (gliding)
        {
            if (!fadeHeld)
                for (int k = 0; k < length; ++k)
                    y[k] = y[k] * og.outputGain[k] * fades[k];
            else // a held fade is at 1
                for (int k = 0; k < length; ++k)
                    y[k] = y[k] * og.outputGain[k] * b.fade;
        }
        else if (!fadeHeld)
            for (int k = 0; k < length; ++k)
                y[k] = y[k] * c.outputGain * fades[k];
        else if (c.outputGain != 1.0)
            for (int k = 0; k < length; ++k)
                y[k] = y[k] * c.outputGain * b.fade;
        if (ringsUnheard)
        {
        }
        else
        {
            // A weight that does not move blends as one value for the run, the same per sample.
            if (gliding && og.listenGliding)
                blendDelayed(y, keyHistory[ch], b.frame, rKey[ch], (const double*)og.listen, length);
            else
                blendDelayed(y, keyHistory[ch], b.frame, rKey[ch], c.listen, length);
            if (gliding && og.bypassGliding)
                blendDelayed(y, dryHistory[ch], b.frame, r[ch], (const double*)og.bypass, length);
            else
                blendDelayed(y, dryHistory[ch], b.frame, r[ch], c.bypass, length);
        }

        typename Block::Sample* const destination = b.outputs[ch] + n0;
        for (int k = 0; k < length; ++k)
            destination[k] = (typename Block::Sample)y[k];
    }
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::runPeaks(Block& b, const DetectedRun& d, BlockPeaks& peaks,
                                                 int length, const double* const* input,
                                                 const double (*out)[runLength]) const noexcept
{
    // The keys' magnitudes, both lanes of the run's samples, lie in one row of twice its length,
    // taken here as two rows of its length. A mono stage's second input and output are copies.
    const double* const keys = &d.keys[0][0];
    if constexpr (Block::stereoAudio)
    {
        const double* const rows[6] = {input[0], input[1], out[0], out[1], keys, keys + length};
        double peak[6] = {peaks.inPeak[0],  peaks.inPeak[1], peaks.outPeak[0],
                          peaks.outPeak[1], b.keyPeak,       0.0};
        rowPeaksIn<6>(wide, rows, length, peak);
        peaks.inPeak[0] = peak[0];
        peaks.inPeak[1] = peak[1];
        peaks.outPeak[0] = peak[2];
        peaks.outPeak[1] = peak[3];
        b.keyPeak = std::max(peak[4], peak[5]);
    }
    else
    {
        const double* const rows[4] = {input[0], out[0], keys, keys + length};
        double peak[4] = {peaks.inPeak[0], peaks.outPeak[0], b.keyPeak, 0.0};
        rowPeaksIn<4>(wide, rows, length, peak);
        peaks.inPeak[0] = peak[0];
        peaks.outPeak[0] = peak[1];
        b.keyPeak = std::max(peak[2], peak[3]);
    }
}

template <class Block>
TRV_FORCE_INLINE void CompressorEngine::historyFrames(Block& b, Telemetry& telemetry, const DetectedRun& d,
                                                      int n0, int length, const double* const* r,
                                                      const double* const* comp, const double* grNow) noexcept
{
    // The frame made 24 samples ago describes each output sample. Frames are only read while
    // recording; otherwise only those the next block may read need making.
    const int firstFrame = b.recordingFrames ? 0 : std::clamp(b.lastPendingStart - n0, 0, length);
    // The key the history shows: the filtered key with the external key, else the raw sidechain
    // (silence without one, the left channel's for a mono one). The choice holds for the block.
    const bool silentKey = !b.externalKey && b.sc0 == nullptr && b.sc1 == nullptr;
    double keyL[runLength], keyR[runLength];
    if (b.externalKey)
        for (int k = firstFrame; k < length; ++k)
        {
            keyL[k] = d.keys[k][0];
            keyR[k] = Block::stereoKey ? d.keys[k][1] : d.keys[k][0];
        }
    else if (!silentKey)
    {
        for (int k = firstFrame; k < length; ++k)
            keyL[k] = b.sc0 != nullptr ? (double)b.sc0[n0 + k] : 0.0;
        for (int k = firstFrame; k < length; ++k)
            keyR[k] = b.sc1 != nullptr ? (double)b.sc1[n0 + k] : keyL[k];
    }
    // The seven fields of the frames, in pending frame order; the silent ones are 0.
    const double* const fields[pendingFields] = {r[0], r[1], keyL, keyR, comp[0], comp[Block::last], grNow};
    const unsigned silentFields = (silentKey ? 0b1100u : 0u) | (d.reductionFree ? 1u << 6 : 0u);
    auto silent = [silentFields](int f) noexcept { return ((silentFields >> f) & 1u) != 0; };
    int i = (pendingAt + firstFrame) % outputDelay;
    if (!b.recordingFrames)
    {
        const int count = length - firstFrame;
        b.frame = (b.frame + length) % outputDelay;
        if (count == outputDelay)
        {
            // The whole ring is made again: in frame order from slot 0, so in one piece of a known
            // length. A row already all 0 stays so without writing.
            for (int f = 0; f < pendingFields; ++f)
            {
                float* const row = pending[f];
                const unsigned bit = 1u << f;
                if (!silent(f))
                {
                    const double* const from = fields[f] + firstFrame;
                    for (int k = 0; k < outputDelay; ++k)
                        row[k] = (float)from[k];
                    pendingSilent &= ~bit;
                }
                else if ((pendingSilent & bit) == 0)
                {
                    std::fill_n(row, outputDelay, 0.0f);
                    pendingSilent |= bit;
                }
            }
            pendingAt = 0;
            return;
        }
        // Fewer than the 24 the next block may read, field by field, in at most two pieces of the
        // ring.
        const int first = std::min(count, outputDelay - i);
        for (int f = 0; f < pendingFields; ++f)
        {
            float* const row = pending[f];
            const unsigned bit = 1u << f;
            if (!silent(f))
            {
                const double* const from = fields[f] + firstFrame;
                for (int k = 0; k < first; ++k)
                    row[i + k] = (float)from[k];
                for (int k = first; k < count; ++k)
                    row[k - first] = (float)from[k];
                pendingSilent &= ~bit;
            }
            else if ((pendingSilent & bit) == 0)
            {
                std::fill_n(row + i, first, 0.0f);
                std::fill_n(row, count - first, 0.0f);
            }
        }
        pendingAt = (pendingAt + length) % outputDelay;
        return;
    }
    pendingSilent = 0;
    for (int k = firstFrame; k < length; ++k)
    {
        double samplePeak = 0.0;
        for (int ch = 0; ch < Block::nAud; ++ch)
            samplePeak = std::max(samplePeak, std::abs((double)b.outputs[ch][n0 + k]));
        b.writer.push(telemetry, {pending[0][i], pending[1][i], pending[2][i], pending[3][i], pending[4][i],
                                  pending[5][i], pending[6][i], (float)samplePeak});
        for (int f = 0; f < pendingFields; ++f)
            pending[f][i] = silent(f) ? 0.0f : (float)fields[f][k];
        i = i + 1 == outputDelay ? 0 : i + 1;
    }
    pendingAt = i;
    b.frame = (b.frame + length) % outputDelay;
}

template <class Block, bool gliding>
TRV_FORCE_INLINE void CompressorEngine::emitRun(Block& b, const DetectedRun& d, BlockPeaks& peaks,
                                                Telemetry& telemetry, int n0, int length) noexcept
{
    // Each stage runs over the whole run, so the element-wise ones vectorise across samples. Rows a
    // stage leaves as they are pass on as pointers to the rows before it.
    double local[2 * delayRows][runLength];
    const double* input[2];
    const double* r[2];
    const double* rKey[2];
    delayRun(b, d, n0, length, local, input, r, rKey);

    double reduced[2][runLength], grNow[runLength];
    const double* comp[2];
    applyReduction<Block>(d, peaks, length, r, reduced, grNow, comp);

    double fades[runLength];
    const bool fadeHeld = stepFade<Block, gliding>(b, length, fades);

    double wet[2][runLength], out[2][runLength];
    outputStageRun<Block, gliding>(b, peaks, length, comp, r, wet, out);
    finishOutputs<Block, gliding>(b, n0, length, out, fades, fadeHeld, r, rKey);

    runPeaks(b, d, peaks, length, input, out);

    historyFrames(b, telemetry, d, n0, length, r, comp, grNow);
}

// One run of the block's schedule. While a ramp glides the controls change every sample: runs are
// short and carry a set of controls per sample. Idle ramps stay idle for the rest of the block, so
// the detector then runs ahead of the output half over runs of up to runLength samples, each half
// keeping its own state in registers.
template <class Block>
TRV_FORCE_INLINE int CompressorEngine::stepRun(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n,
                                               int numSamples) noexcept
{
    DetectedRun detected;
    if (ramps.detectorBusy())
    {
        const int length = glideControls(b, numSamples - n);
        detectRun<Block, false, true>(b, detected, n, length);
        emitRun<Block, true>(b, detected, peaks, telemetry, n, length);
        return length;
    }
    const int length = std::min(runLength, numSamples - n);
    if (takesPlainKey(b))
        detectRun<Block, true, false>(b, detected, n, length);
    else
        detectRun<Block, false, false>(b, detected, n, length);
    if (ramps.busy())
    {
        glideOutputs(b, length);
        emitRun<Block, true>(b, detected, peaks, telemetry, n, length);
    }
    else
        emitRun<Block, false>(b, detected, peaks, telemetry, n, length);
    return length;
}

template <class Block>
int CompressorEngine::stepRunBase(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n,
                                  int numSamples) noexcept
{
    return stepRun(b, peaks, telemetry, n, numSamples);
}

template <class Block>
TRV_TARGET_AVX2 int CompressorEngine::stepRunWide(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n,
                                                  int numSamples) noexcept
{
    return stepRun(b, peaks, telemetry, n, numSamples);
}

// The block: it begins, goes in runs, each in the block work's build, and ends.
template <typename Sample, bool stereoAudio, bool stereoKey, bool wideBuild>
TRV_FORCE_INLINE void CompressorEngine::run(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1,
                                            int numSamples, const ParamSnapshot& snapshot,
                                            Telemetry& telemetry) noexcept
{
    using ThisBlock = BlockState<Sample, stereoAudio, stereoKey>;
    ThisBlock b(controls, channels, keyLanes, followerLanes, lastKeyLanes);
    beginBlock(b, in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    BlockPeaks peaks;
    for (int n = 0; n < numSamples;)
        n += wideBuild ? stepRunWide(b, peaks, telemetry, n, numSamples)
                       : stepRunBase(b, peaks, telemetry, n, numSamples);
    endBlock(b, peaks, snapshot, telemetry);
}

template void CompressorEngine::process<float>(float*, float*, const float*, const float*, int,
                                               const ParamSnapshot&, Telemetry&) noexcept;
template void CompressorEngine::process<double>(double*, double*, const double*, const double*, int,
                                                const ParamSnapshot&, Telemetry&) noexcept;

} // namespace trv
