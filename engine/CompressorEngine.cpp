#include "CompressorEngine.h"

#include "LinearRamp.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace trv
{

namespace
{
constexpr double dbToGainFactor = 0.11512925464970229; // ln(10) / 20
constexpr double butterworthDamping = 1.4142135623730951;
constexpr double levelFloor = 1e-9;

// The sample loop's two halves are lambdas over the block's locals; inlined, those locals stay in
// registers instead of being reached through the closure. Clang takes the attribute before the
// exception specification, GCC after it.
#if defined(__clang__)
#define TRV_INLINE_NOEXCEPT __attribute__((always_inline)) noexcept
#elif defined(__GNUC__)
#define TRV_INLINE_NOEXCEPT noexcept __attribute__((always_inline))
#elif defined(_MSC_VER)
#define TRV_INLINE_NOEXCEPT noexcept [[msvc::forceinline]]
#else
#define TRV_INLINE_NOEXCEPT noexcept
#endif

double poleCoefficient(double timeMs, double sampleRate) noexcept
{
    return 1.0 - std::exp(-1000.0 / (timeMs * sampleRate));
}
} // namespace

CompressorEngine::CompressorEngine() : delayLine((size_t)delayLength, DelayFrame{})
{
    for (int i = 0; i < 4; ++i)
        filters[(size_t)i] = OversamplingFilter::design(1 << i);
    reset(48000.0, paramDefaults);
}

void CompressorEngine::reset(double newSampleRate, const ParamSnapshot& snapshot) noexcept
{
    fadeGain = snapshot[idx::fadeOut] > 0.5f ? 0.0 : 1.0; // a fade-out that is on stays silent
    sampleRate = newSampleRate;

    for (auto& channel : channels)
        channel.clear();
    dryRing = {};
    keyRing = {};
    stage.reset(seedLeft, seedRight);

    std::fill(delayLine.begin(), delayLine.end(), DelayFrame{});
    writeIndex = 0;
    for (auto& frame : pendingFrames)
        frame.fill(0.0f);
    frameIndex = 0;

    const double fs = sampleRate;
    minHold = (int)std::ceil(fs * 0.00055);
    maxHalf = (int)(fs * 0.021);
    peakDecay = std::exp(-1000.0 / (2.5 * fs));
    rmsCoef = poleCoefficient(10.0, fs);
    slowRiseCoef = poleCoefficient(205.0, fs);
    slowFallCoef = poleCoefficient(820.0, fs);
    autoFastCoef = poleCoefficient(62.0, fs);
    autoSlowCoef = poleCoefficient(490.0, fs);

    ramps.updateTargets(snapshot, sampleRate, true);
    refreshControls();
}

void CompressorEngine::refreshControls() noexcept
{
    using R = EngineRamps;
    auto& c = controls;
    c.keyGain = ramps[idx::trim];
    c.external = ramps[idx::external];
    c.hpG = ramps[idx::hp];
    c.hpInverse = 1.0 / (1.0 + c.hpG * (c.hpG + butterworthDamping));
    c.hpOn = ramps[R::hpOn];
    c.lpG = ramps[idx::lp];
    c.lpInverse = 1.0 / (1.0 + c.lpG * (c.lpG + butterworthDamping));
    c.lpOn = ramps[R::lpOn];
    c.rmsAmount = ramps[idx::rms];
    c.linkAmount = ramps[idx::link];

    const double ratio = ramps[idx::ratio];
    const double attackShape = ramps[R::attackShape];
    const double fastBlend = ramps[R::attackFastBlend];
    c.threshold = ramps[idx::threshold];
    c.range = ramps[idx::range];
    // The knee widens at low ratios and narrows at high ones.
    c.kneeEff = ramps[idx::knee] * std::clamp(1.5 - 0.125 * ratio, 0.45, 1.25);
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
    const double kneeStart = c.kneeEff > 0.0 ? -c.kneeEff / 2.0 : 0.0;
    c.quietLevel = std::pow(10.0, (kneeStart + c.threshold - c.aE) / 20.0) * (1.0 - 1e-9);
    c.releaseCoef = ramps[idx::release];
    c.autoRelease = ramps[R::autoRelease];
    c.attackCoef = ramps[R::attackCoef];

    c.makeupGain = ramps[idx::makeup];
    c.mix = ramps[idx::mix];
    c.drive = ramps[idx::drive];
    c.clipHard = ramps[R::clipHard];
    c.clipSoft = ramps[R::clipSoft];
    c.analog = ramps[idx::analog];
    c.outputGain = ramps[idx::outputTrim];
    c.listen = ramps[idx::listen];
    c.bypass = ramps[idx::bypass];
    c.fadeRate = ramps[idx::fadeRate];
}

forcedinline LanePair CompressorEngine::filterKeys(const Controls& c, KeyFilters& f, LanePair x,
                                                   LanePair s) noexcept
{
    // Both channels side by side, so each step serves the two in one vector operation. Both key
    // filters always run, so switching them on is a clean cross-fade.
    LanePair d = x;
    if (c.external >= 1.0)
        d = s;
    else if (c.external > 0.0)
        d = x + (s - x) * LanePair::broadcast(c.external);
    d = d * LanePair::broadcast(c.keyGain);

    const LanePair two = LanePair::broadcast(2.0);
    const LanePair hpG = LanePair::broadcast(c.hpG);
    LanePair band = (f.hpIc1 + hpG * (d - f.hpIc2)) * LanePair::broadcast(c.hpInverse);
    LanePair low = f.hpIc2 + hpG * band;
    f.hpIc1 = two * band - f.hpIc1;
    f.hpIc2 = two * low - f.hpIc2;
    LanePair y = d;
    if (c.hpOn > 0.0)
    {
        y = d - LanePair::broadcast(butterworthDamping) * band - low;
        if (c.hpOn < 1.0)
            y = d + (y - d) * LanePair::broadcast(c.hpOn);
    }

    const LanePair lpG = LanePair::broadcast(c.lpG);
    band = (f.lpIc1 + lpG * (y - f.lpIc2)) * LanePair::broadcast(c.lpInverse);
    low = f.lpIc2 + lpG * band;
    f.lpIc1 = two * band - f.lpIc1;
    f.lpIc2 = two * low - f.lpIc2;
    if (c.lpOn <= 0.0)
        return y;
    if (c.lpOn >= 1.0)
        return low;
    return y + (low - y) * LanePair::broadcast(c.lpOn);
}

forcedinline CompressorEngine::Detected CompressorEngine::followKey(const Controls& c, ChannelState& ch,
                                                                    double z, double& keyPeak) const noexcept
{
    const double magnitude = std::abs(z);
    keyPeak = std::max(keyPeak, magnitude);

    // The hold follows the key's own half period, measured between zero crossings.
    const int m = ch.zeroCrossCount + 1;
    if ((z >= 0.0) != (ch.prev >= 0.0))
    {
        ch.holdLength = m <= maxHalf ? std::max(minHold, m + 1) : minHold;
        ch.zeroCrossCount = 0;
    }
    else
    {
        ch.zeroCrossCount = m;
    }
    if (ch.zeroCrossCount > maxHalf)
    {
        ch.holdLength = minHold;
        ch.zeroCrossCount = maxHalf + 1;
    }
    ch.prev = z;

    ch.meanSquare = ch.meanSquare + (z * z - ch.meanSquare) * rmsCoef;

    if (magnitude >= ch.peak)
    {
        ch.peak = magnitude;
        ch.holdCount = std::max(ch.holdLength, minHold);
    }
    else if (ch.holdCount > 0)
    {
        --ch.holdCount;
    }
    else
    {
        ch.peak = ch.peak * peakDecay;
    }

    if (c.rmsAmount <= 0.0)
        return {ch.peak, z};
    return {blend(ch.peak, std::sqrt(std::max(ch.meanSquare, 0.0)), c.rmsAmount), z};
}

forcedinline double CompressorEngine::targetReduction(const Controls& c, double x) const noexcept
{
    double over = std::max(x, 0.0);
    if (c.kneeEff > 0.0 && std::abs(x) < c.kneeEff / 2.0)
    {
        const double q = x + c.kneeEff / 2.0;
        over = q * q / (2.0 * c.kneeEff);
    }
    const double n = std::min(over, 17.0);
    const double target = (n * ((n - 2.0 * c.aE) * c.D + c.F) + (over - n) * c.G) * c.slope / 0.75;
    return std::min(target, c.range);
}

forcedinline void CompressorEngine::computeGain(const Controls& c, ChannelState& ch,
                                                double target) const noexcept
{
    if (target == 0.0 && ch.gr == 0.0)
    {
        // Nothing to reduce and nothing to give back: only the slow tracker moves.
        ch.slow = std::min(ch.slow + (0.0 - ch.slow) * slowFallCoef, c.range);
        return;
    }

    ch.slow = ch.slow + (ch.gr - ch.slow) * (ch.gr > ch.slow ? slowRiseCoef : slowFallCoef);
    ch.slow = std::min(ch.slow, c.range);

    // Automatic release: the part above 0.84 x slow returns fast, the rest slowly.
    const double giveBack = std::max(ch.gr - target, 0.0);
    const double p = 0.84 * ch.slow - target;
    const double slowPart = p > giveBack ? giveBack : std::max(p, 0.0);
    const double release =
        blend(giveBack * c.releaseCoef, (giveBack - slowPart) * autoFastCoef + slowPart * autoSlowCoef,
              c.autoRelease);

    // Program-dependent attack: larger jumps are caught faster.
    const double attack = std::max(target - ch.gr, 0.0);
    const double rateA = 0.024 * target + c.fbA + c.fbB * attack + 0.014 * (attack * attack);
    const double rateB = 0.061 * target + 0.24 + 0.086 * attack;
    const double rate = std::min(blend(rateA, rateB, c.E), 3.8);
    const double k = std::min(rate * c.attackCoef, 1.0);

    ch.gr = std::clamp(ch.gr + k * attack - release, 0.0, c.range);
}

template <typename Sample>
void CompressorEngine::process(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    if (in0 == nullptr || numSamples <= 0)
        return;
    if (in1 != nullptr)
        run<Sample, true, true>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else if (sc1 != nullptr)
        run<Sample, false, true>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
    else
        run<Sample, false, false>(in0, in1, sc0, sc1, numSamples, snapshot, telemetry);
}

template <typename Sample, bool stereoAudio, bool stereoKey>
void CompressorEngine::run(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                           const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept
{
    constexpr int nAud = stereoAudio ? 2 : 1;
    constexpr int last = nAud - 1;
    constexpr int keyRight = stereoKey ? 1 : 0;
    Sample* const outputs[2] = {in0, stereoAudio ? in1 : in0};

    ramps.updateTargets(snapshot, sampleRate, false);
    refreshControls();
    const OversamplingFilter& filter = filters[(size_t)std::clamp(osIndex, 0, 3)];
    const int la = lookaheadSamples(sampleRate, snapshot[idx::lookahead]);
    const bool fadingOut = snapshot[idx::fadeOut] > 0.5f;
    const bool externalKey = snapshot[idx::external] > 0.5f;
    auto writer = telemetry.beginBlock();
    const bool recordingFrames = writer.allowance > 0;
    const int lastPendingStart = numSamples - outputDelay;
    BlockPeaks peaks;
    Controls c = controls; // a local copy stays in registers and cannot alias the buffers

    // The per-sample state lives in locals for the block, so it stays in registers.
    std::array<ChannelState, 2> state = channels;
    KeyFilters keyFilters{LanePair::make(state[0].hpIc1, state[keyRight].hpIc1),
                          LanePair::make(state[0].hpIc2, state[keyRight].hpIc2),
                          LanePair::make(state[0].lpIc1, state[keyRight].lpIc1),
                          LanePair::make(state[0].lpIc2, state[keyRight].lpIc2)};
    double fade = fadeGain;
    int writeAt = writeIndex;
    int frame = frameIndex;

    // Key filters, detector and gain computer for sample n.
    auto detect = [&](int n, DetectedFrame& out) TRV_INLINE_NOEXCEPT
    {
        const double x0 = (double)in0[n];
        const double x1 = stereoAudio ? (double)in1[n] : x0;
        const double s0 = sc0 != nullptr ? (double)sc0[n] : 0.0;
        const double s1 = sc1 != nullptr ? (double)sc1[n] : s0;

        peaks.inPeak[0] = std::max(peaks.inPeak[0], std::abs(x0));
        const LanePair keys = filterKeys(c, keyFilters, LanePair::make(x0, x1), LanePair::make(s0, s1));
        const Detected key0 = followKey(c, state[0], keys.lane0(), peaks.keyPeak);
        Detected key1{0.0, 0.0};
        if (stereoKey)
        {
            peaks.inPeak[1] = std::max(peaks.inPeak[1], std::abs(x1));
            key1 = followKey(c, state[1], keys.lane1(), peaks.keyPeak);
        }
        out.keyL = externalKey ? key0.key : s0;
        out.keyR = externalKey ? (stereoKey ? key1.key : key0.key) : s1;

        double level0 = key0.level;
        double z0 = key0.key;
        const double maxLevel = std::max(level0, key1.level);
        if (!stereoAudio && stereoKey)
        {
            // Mono audio keyed in stereo: the louder key channel drives, the average is heard.
            level0 = maxLevel;
            z0 = (z0 + key1.key) / 2.0;
        }

        // Gain computer. A level safely below the start of the knee gives no target reduction, so
        // quiet passages skip the logarithm.
        double level[2] = {std::max(blend(level0, maxLevel, c.linkAmount), levelFloor),
                           std::max(blend(key1.level, maxLevel, c.linkAmount), levelFloor)};
        if (!stereoAudio)
            level[1] = level[0];
        double target[2] = {0.0, 0.0};
        if (level[0] >= c.quietLevel || level[1] >= c.quietLevel)
        {
            pairMath::log10(level);
            for (int ch = 0; ch < nAud; ++ch)
                target[ch] = targetReduction(c, 20.0 * level[ch] - c.threshold + c.aE);
        }
        for (int ch = 0; ch < nAud; ++ch)
            computeGain(c, state[(size_t)ch], target[ch]);
        if (stereoAudio && c.linkAmount >= 1.0)
        {
            const double gr = std::max(state[0].gr, state[1].gr);
            const double slow = std::max(state[0].slow, state[1].slow);
            state[0].gr = state[1].gr = gr;
            state[0].slow = state[1].slow = slow;
        }

        out.in[0] = x0;
        out.in[1] = x1;
        out.delayedKey[0] = z0;
        out.delayedKey[1] = stereoKey ? key1.key : 0.0;
        out.gr[0] = state[0].gr;
        out.gr[1] = state[last].gr;
    };

    // Look-ahead delay, gain, output stage, trim, fade, listen and bypass for sample n.
    auto emit = [&](int n, const DetectedFrame& d) TRV_INLINE_NOEXCEPT
    {
        const DelayFrame written{{d.in[0], d.in[1]}, {d.delayedKey[0], d.delayedKey[1]}};
        delayLine[(size_t)writeAt] = written;
        const DelayFrame r = la == 0 ? written : delayLine[(size_t)((writeAt - la) & (delayLength - 1))];
        writeAt = (writeAt + 1) & (delayLength - 1);

        const double grNow = std::max(d.gr[0], d.gr[1]);
        peaks.grPeak = std::max(peaks.grPeak, grNow);
        double comp[2] = {r.in[0], r.in[last]};
        if (grNow != 0.0)
        {
            double gain[2] = {-d.gr[0] * dbToGainFactor, -d.gr[1] * dbToGainFactor};
            pairMath::exp(gain);
            comp[0] *= gain[0];
            comp[1] *= gain[1];
        }

        if (fadingOut || fade < 1.0)
        {
            const double direction = fadingOut ? -1.0 : 1.0;
            fade = std::clamp(fade + direction / (c.fadeRate * sampleRate), 0.0, 1.0);
        }

        // Output stage, then trim, fade, listen and bypass, all 24 samples behind.
        const int i = frame;
        double wet[2], dry[2], dry24[2], key24[2];
        for (int ch = 0; ch < nAud; ++ch)
        {
            dry24[ch] = dryRing[(size_t)i][(size_t)ch];
            key24[ch] = keyRing[(size_t)i][(size_t)ch];
            dryRing[(size_t)i][(size_t)ch] = r.in[ch];
            keyRing[(size_t)i][(size_t)ch] = r.key[ch];
            wet[ch] = c.makeupGain * comp[ch];
            dry[ch] = r.in[ch];
        }
        double out[2];
        stage.process<nAud>(wet, dry, c.mix, c.drive, c.clipHard, c.clipSoft, filter, peaks.clipFlag,
                            c.analog, out);

        double samplePeak = 0.0;
        for (int ch = 0; ch < nAud; ++ch)
        {
            double y = out[ch] * c.outputGain * fade;
            y = blend(y, key24[ch], c.listen);
            y = blend(y, dry24[ch], c.bypass);
            outputs[ch][n] = (Sample)y;
            const double magnitude = std::abs(y);
            peaks.outPeak[ch] = std::max(peaks.outPeak[ch], magnitude);
            samplePeak = std::max(samplePeak, magnitude);
        }

        // The frame made 24 samples ago describes this output sample. Frames are only read while
        // recording; otherwise only those the next block may read need making.
        if (recordingFrames || n >= lastPendingStart)
        {
            auto& pending = pendingFrames[(size_t)i];
            writer.push(telemetry, {pending[0], pending[1], pending[2], pending[3], pending[4], pending[5],
                                    pending[6], (float)samplePeak});
            pending = {(float)r.in[0], (float)r.in[1],    (float)d.keyL, (float)d.keyR,
                       (float)comp[0], (float)comp[last], (float)grNow};
        }
        frame = i + 1 == outputDelay ? 0 : i + 1;
    };

    // While a ramp glides the controls change every sample. Idle ramps stay idle for the rest of
    // the block, so the detector can then run ahead of the output half over short runs of samples,
    // each half keeping its own state in registers.
    constexpr int runLength = 32;
    DetectedFrame detected[runLength];
    for (int n = 0; n < numSamples;)
    {
        int length = std::min(runLength, numSamples - n);
        if (ramps.busy())
        {
            ramps.advance();
            refreshControls();
            c = controls;
            length = 1;
        }
        for (int k = 0; k < length; ++k)
            detect(n + k, detected[k]);
        for (int k = 0; k < length; ++k)
            emit(n + k, detected[k]);
        n += length;
    }

    state[0].hpIc1 = keyFilters.hpIc1.lane0();
    state[0].hpIc2 = keyFilters.hpIc2.lane0();
    state[0].lpIc1 = keyFilters.lpIc1.lane0();
    state[0].lpIc2 = keyFilters.lpIc2.lane0();
    if (stereoKey)
    {
        state[1].hpIc1 = keyFilters.hpIc1.lane1();
        state[1].hpIc2 = keyFilters.hpIc2.lane1();
        state[1].lpIc1 = keyFilters.lpIc1.lane1();
        state[1].lpIc2 = keyFilters.lpIc2.lane1();
    }
    channels = state;
    fadeGain = fade;
    writeIndex = writeAt;
    frameIndex = frame;

    telemetry.endBlock(writer, peaks, !stereoAudio, !(snapshot[idx::bypass] < 0.5f),
                       !(snapshot[idx::listen] < 0.5f));
}

template void CompressorEngine::process<float>(float*, float*, const float*, const float*, int,
                                               const ParamSnapshot&, Telemetry&) noexcept;
template void CompressorEngine::process<double>(double*, double*, const double*, const double*, int,
                                                const ParamSnapshot&, Telemetry&) noexcept;

} // namespace trv
