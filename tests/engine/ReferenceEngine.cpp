/*
 * Computes the compressor's output one sample at a time, for the tests to compare with the real
 * engine. A reset fixes the sample rate, clears all signal state and snaps the ramps; each process
 * call then sets new ramp targets once and steps the ramps on every sample. The key passes through
 * filters and level detection to a gain reduction, which is applied to audio read back from a
 * delay line. An output stage adds mix, saturation and clipping with a latency of 24 samples, and
 * the bypass, listen and history paths are delayed to match.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace trv::reference
{

namespace
{
const double PI = 3.14159265358979323846;

// The ends return a or b itself, so a finished crossfade is bit-exact and the unused input cannot
// disturb it, not even with a NaN.
double blend(double a, double b, double w)
{
    if (w <= 0)
        return a;
    if (w >= 1)
        return b;
    return a + (b - a) * w;
}

// One-pole coefficient for a time constant T in milliseconds: c(10, 48000) is 1 - exp(-1/480),
// about 0.0021.
double c(double T, double fs)
{
    return 1 - std::exp(-1000 / (T * fs));
}

double clampd(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

// The % operator keeps the sign of a negative a, which would index before a ring's start. mod(-12,
// 32) gives 20.
int mod(int a, int m)
{
    return ((a % m) + m) % m;
}

// Ramp slots 0 to 22 belong to the parameters by index. These derived controls follow from 23 up
// to 30, which fills the 31 ramps.
enum
{
    rAutoRelease = 23,
    rAttackFastBlend,
    rAttackShape,
    rAttackCoef,
    rClipHard,
    rClipSoft,
    rHpOn,
    rLpOn
};
} // namespace

Engine::Engine() : delay(8192)
{
    for (int i = 0; i < 4; ++i)
    {
        const int a = 1 << i;
        // One low-pass per oversampling factor 1, 2, 4 and 8. With 24 * a + 1 symmetric taps the
        // delay is 12 base samples, so going up and down again costs 24 whatever the factor.
        Filter& f = filters[i];
        f.factor = a;
        f.h.assign((size_t)(24 * a + 1), 0.0);
        // Without oversampling the filter is a single tap of 1 in the middle, a pure delay of 12
        // samples that keeps the latency equal.
        if (a == 1)
        {
            f.h[12] = 1;
            continue;
        }
        const int cc = 12 * a;
        double total = 0;
        for (int k = 0; k <= 24 * a; ++k)
        {
            // A sinc cut off at the base rate's Nyquist frequency, under a Blackman window. The
            // centre tap takes the limit 1/a, as the formula would divide zero by zero there.
            const double s = k == cc ? 1.0 / a : std::sin((k - cc) * PI / a) / ((k - cc) * PI);
            const double w = 0.42 - 0.5 * std::cos(k * PI / cc) + 0.08 * std::cos(2 * k * PI / cc);
            f.h[(size_t)k] = s * w;
            total += f.h[(size_t)k];
        }
        // Scales the taps to a sum of 1, so a constant signal keeps its level.
        for (auto& tap : f.h)
            tap /= total;
    }
}

// Limits the 23 values to their ranges, converts them to the units the audio loop works in and
// starts a glide for each target that moved.
void Engine::updateTargets(const ParamSnapshot& snapshot, bool snap)
{
    const double fs = sampleRate;
    double t[31];
    for (int i = 0; i < 23; ++i)
    {
        double v = snapshot[(size_t)i];
        if (v < paramSpecs[(size_t)i].minimum)
            v = paramSpecs[(size_t)i].minimum;
        if (v > paramSpecs[(size_t)i].maximum)
            v = paramSpecs[(size_t)i].maximum;
        t[i] = v;
    }
    // The factor is ln(10)/20, which turns decibels into a linear gain: 6 dB gives about 1.995.
    t[idx::makeup] = std::exp(t[idx::makeup] * 0.11512925464970229);
    const double tau = t[idx::release] >= 1500 ? 225 : 0.375 * t[idx::release];
    t[idx::release] = 1 - std::exp(-1000 / (tau * fs));
    t[idx::mix] = t[idx::mix] * 0.01;
    // The limit of 0.45 times the sample rate keeps the tangent finite, since it grows without
    // bound towards half the rate.
    t[idx::hp] = std::tan(PI * std::min(t[idx::hp] / fs, 0.45));
    t[idx::lp] = std::tan(PI * std::min(t[idx::lp] / fs, 0.45));
    t[idx::keyGain] = std::exp(t[idx::keyGain] * 0.11512925464970229);
    t[idx::link] = t[idx::link] * 0.01;
    t[idx::rms] = t[idx::rms] * 0.01;
    t[idx::drive] = t[idx::drive] * 0.01;
    t[idx::outputTrim] = std::exp(t[idx::outputTrim] * 0.11512925464970229);

    // The switches below compare snapshot values because t no longer holds plain settings: its
    // release entry, for one, is already a coefficient and could never reach 1500.
    const double A = snapshot[idx::attack];
    t[rAutoRelease] = snapshot[idx::release] >= 1500 ? 1 : 0;
    t[rAttackFastBlend] = clampd((1 - A) / 0.99, 0, 1);
    t[rAttackShape] = clampd(std::pow(A / 30, 0.72), 0, 1);
    // The effective attack time is longer than the setting: 1 ms becomes 1.8485 + 0.43, about
    // 2.278 ms.
    const double tauA = (1 + 1.4 / (1 + 0.65 * A)) * A + 0.43;
    t[rAttackCoef] = 1 - std::exp(-1000 / (tauA * fs));
    t[rClipHard] = snapshot[idx::clip] == 1 ? 1 : 0;
    t[rClipSoft] = snapshot[idx::clip] == 2 ? 1 : 0;
    t[rHpOn] = snapshot[idx::hp] > 15 ? 1 : 0;
    t[rLpOn] = snapshot[idx::lp] < 20000 ? 1 : 0;

    const int N = (int)(fs * 0.015);
    for (int i = 0; i < 31; ++i)
    {
        Ramp& r = ramps[(size_t)i];
        if (snap || N == 0)
        {
            r.current = r.target = t[i];
            r.countdown = 0;
        }
        else if (t[i] != r.target)
        {
            // Reached only when the target moved. Doing this for an unchanged target would restart
            // the glide on each block.
            r.target = t[i];
            r.step = (t[i] - r.current) / N;
            r.countdown = N;
        }
    }
}

void Engine::reset(double fs, const ParamSnapshot& snapshot)
{
    // Starts at the end point of the fade, so a reset with fade-out on is silent at once.
    fadeGain = snapshot[idx::fadeOut] > 0.5 ? 0 : 1;
    sampleRate = fs;
    for (auto& ch : channel)
    {
        ch = Channel{};
        // The noise generator only shifts and XORs its state, so a zero state would stay zero for
        // good. The other seed for channel 1 makes the two noises differ.
        ch.stage.noiseState = 0x35d7b91f;
    }
    channel[1].stage.noiseState = 0x792dc5a3;
    for (auto& f : delay)
        f = {0, 0, 0, 0};
    writeIndex = 0;
    pending = {};
    frameIndex = 0;
    minHold = (int)std::ceil(fs * 0.00055);
    maxHalf = (int)(fs * 0.021);
    peakDecay = std::exp(-1000 / (2.5 * fs));
    rmsCoef = c(10, fs);
    slowRiseCoef = c(205, fs);
    slowFallCoef = c(820, fs);
    autoFastCoef = c(62, fs);
    autoSlowCoef = c(490, fs);
    // Must come after sampleRate is set, as the coefficients and the glide length depend on it.
    updateTargets(snapshot, true);
}

// Delays the mixed signal by 24 samples and adds only what saturation and clipping change. That
// difference is formed at the oversampled rate and filtered back down, so a signal the curves
// leave alone never loses anything to the filters.
double Engine::stageProcess(Stage& st, double wet, double dry, double mix, double drive, double clipHard,
                            double clipSoft, const Filter& f, bool& flag, double analog)
{
    const double T3 = 0.7079457843841379, W = 0.23611509190178548, top = T3 + W;
    const int t = f.factor;
    const auto& h = f.h;
    if (analog > 0)
    {
        std::uint32_t x = st.noiseState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        st.noiseState = x;
        wet += (x * std::pow(2.0, -31) - 1) * analog * (9e-6 * drive + 1.8e-5);
    }
    // Positions in the residue ring count oversampled steps, so entries written with another
    // factor would be read at the wrong times.
    if (t != st.currentFactor)
    {
        st.residue.fill(0);
        st.currentFactor = t;
    }
    const int u = st.historyIndex;
    st.historyIndex = (u + 1) % 32;
    const double mixed = blend(dry, wet, mix);
    st.history[(size_t)u] = {wet, mixed, mix, drive, clipHard, clipSoft, analog};
    // 8 places ahead in a ring of 32 is 24 samples back. E is the record from 12 back, the centre
    // of the upsampling filter, so each value is shaped with the settings of its own moment.
    const double base = st.history[(size_t)((u + 8) % 32)].mixed;
    const Stage::Record E = st.history[(size_t)mod(u - 12, 32)];
    // Keeps the stage running after the controls reach zero. E still sees them for 12 samples, and
    // the last residue needs 24 more to leave the filter. The rest of the 52 overwrites the whole
    // ring with zeros, so a later restart finds no old residue.
    if (analog > 0 || drive > 0 || clipHard > 0 || clipSoft > 0)
        st.active = 52;
    if (st.active == 0)
        return base;
    st.active -= 1;

    for (int j = 0; j < t; ++j)
    {
        double sum = 0, tot = 0;
        for (int k = 0; j + k * t <= 24 * t; ++k)
        {
            sum += h[(size_t)(j + k * t)] * st.history[(size_t)mod(u - k, 32)].mixed;
            tot += h[(size_t)(j + k * t)] * st.history[(size_t)mod(u - k, 32)].wet;
        }
        // Each phase uses only every t-th tap, whose sum is about 1/t, so the result is scaled
        // back up.
        sum *= t;
        tot *= t;
        double l = sum;
        if (E.drive > 0 && E.mix > 0)
        {
            const double H = 3.4 * E.drive + 0.6;
            // tanh(H * x) / H has slope 1 at zero, so quiet signals pass unchanged. Only the
            // difference is added, weighted by drive and mix.
            l = sum + (std::tanh(H * tot) / H - tot) * E.drive * E.mix;
        }
        if (E.analog > 0 && E.mix > 0)
        {
            const double Fa = 0.68 * E.drive + 0.32;
            // Recovers the wet signal after drive from the mixed one. The division is why mix has
            // to be above zero.
            const double I = (l - sum) / E.mix + tot;
            l = l + E.analog * E.mix * (std::tanh(Fa * I) / Fa - I);
        }
        double res = l - sum;
        if (E.clipHard > 0)
        {
            res = res + (clampd(l, -1, 1) - l) * E.clipHard;
            if (std::abs(l) >= 1)
                flag = true;
        }
        if (E.clipSoft > 0)
        {
            // Linear up to T3, then bent towards the ceiling T3 + W, about 0.944. An input of 1
            // comes out near 0.907.
            const double K =
                std::abs(l) <= T3 ? l : (l < 0 ? -1 : 1) * (T3 + W * std::tanh((std::abs(l) - T3) / W));
            res = res + (K - l) * E.clipSoft;
            if (std::abs(l) > 0.70794578438)
                flag = true;
        }
        st.residue[(size_t)mod(t * u + j, 32 * t)] = res;
    }
    double acc = 0;
    for (int k = 0; k <= 24 * t; ++k)
        acc += h[(size_t)k] * st.residue[(size_t)mod(t * u - k, 32 * t)];
    const double out = base + acc;
    const Stage::Record D = st.history[(size_t)((u + 8) % 32)];
    // Filtering the residue can overshoot the clip level, so a fully engaged clipper limits the
    // result again, to 1 for hard, 0.944 for soft and a value between during a crossfade. The
    // bound just below 1 allows for rounding in the two ramps.
    if (D.clipSoft + D.clipHard >= 0.999999)
    {
        const double ceiling = top * D.clipSoft + D.clipHard;
        if (std::abs(out) > ceiling)
            flag = true;
        return clampd(out, -ceiling, ceiling);
    }
    return out + (clampd(out, -1, 1) - out) * D.clipHard + (clampd(out, -top, top) - out) * D.clipSoft;
}

// Works in place: in0 and in1 are read and then overwritten with the output. A null in1 means
// mono, and a null sc0 counts as a silent key.
void Engine::process(double* in0, double* in1, const double* sc0, const double* sc1, int numSamples,
                     const ParamSnapshot& snapshot)
{
    updateTargets(snapshot, false);
    const Filter& filter = filters[std::clamp(osIndex, 0, 3)];
    const int la = lookaheadSamples(sampleRate, snapshot[idx::lookahead]);
    const int nAud = in1 ? 2 : 1;
    const int nDet = (in1 || sc1) ? 2 : 1;
    inPeak[0] = inPeak[1] = outPeak[0] = outPeak[1] = grPeak = keyPeak = 0;
    clipFlag = false;
    auto R = [this](int i) { return ramps[(size_t)i].current; };

    for (int n = 0; n < numSamples; ++n)
    {
        // Ramps move before they are used, so a block's first sample already has the first step.
        // The last step assigns the target, which removes the rounding error of the sums.
        for (auto& r : ramps)
        {
            if (r.countdown > 0)
            {
                r.countdown -= 1;
                if (r.countdown == 0)
                    r.current = r.target;
                else
                    r.current = r.current + r.step;
            }
        }
        const double x[2] = {in0[n], in1 ? in1[n] : in0[n]};
        const double s0 = sc0 ? sc0[n] : 0;
        const double s[2] = {s0, sc1 ? sc1[n] : s0};
        double z[2] = {0, 0}, level[2] = {0, 0};
        const double k = std::sqrt(2.0);
        for (int ci = 0; ci < nDet; ++ci)
        {
            Channel& ch = channel[ci];
            inPeak[ci] = std::max(inPeak[ci], std::abs(x[ci]));
            const double d = blend(x[ci], s[ci], R(idx::external)) * R(idx::keyGain);
            double g = R(idx::hp);
            // A two-integrator filter whose damping k of sqrt(2) gives a Butterworth response. It
            // runs even when switched off, so its state is current when hpOn fades it in.
            double band = (ch.hpIc1 + g * (d - ch.hpIc2)) / (1 + g * (g + k));
            double low = ch.hpIc2 + g * band;
            ch.hpIc1 = 2 * band - ch.hpIc1;
            ch.hpIc2 = 2 * low - ch.hpIc2;
            const double high = d - k * band - low;
            const double y = blend(d, high, R(rHpOn));
            g = R(idx::lp);
            band = (ch.lpIc1 + g * (y - ch.lpIc2)) / (1 + g * (g + k));
            low = ch.lpIc2 + g * band;
            ch.lpIc1 = 2 * band - ch.lpIc1;
            ch.lpIc2 = 2 * low - ch.lpIc2;
            const double zz = blend(y, low, R(rLpOn));
            keyPeak = std::max(keyPeak, std::abs(zz));
            z[ci] = zz;
            // Counts samples between sign changes to hold peaks for about half a wave, so low
            // notes do not make the level ripple. At 48000 Hz a 100 Hz tone crosses after 240
            // samples and sets a hold of 241.
            const int m = ch.zeroCrossCount + 1;
            if ((zz >= 0) != (ch.prev >= 0))
            {
                ch.holdLength = m <= maxHalf ? std::max(minHold, m + 1) : minHold;
                ch.zeroCrossCount = 0;
            }
            else
                ch.zeroCrossCount = m;
            // With no crossing for 21 ms the hold falls back to its minimum. The counter is parked
            // just past the limit, so it cannot overflow and the next crossing still counts as too
            // long.
            if (ch.zeroCrossCount > maxHalf)
            {
                ch.holdLength = minHold;
                ch.zeroCrossCount = maxHalf + 1;
            }
            ch.prev = zz;
            ch.meanSquare = ch.meanSquare + (zz * zz - ch.meanSquare) * rmsCoef;
            if (std::abs(zz) >= ch.peak)
            {
                ch.peak = std::abs(zz);
                ch.holdCount = std::max(ch.holdLength, minHold);
            }
            else if (ch.holdCount > 0)
                ch.holdCount -= 1;
            else
                ch.peak = ch.peak * peakDecay;
            level[ci] = blend(ch.peak, std::sqrt(std::max(ch.meanSquare, 0.0)), R(idx::rms));
        }
        double keyL, keyR;
        if (snapshot[idx::external] > 0.5)
        {
            keyL = z[0];
            keyR = z[nDet - 1];
        }
        else
        {
            keyL = s[0];
            keyR = s[1];
        }
        const double maxLevel = std::max(level[0], nDet == 2 ? level[1] : 0.0);
        // A mono signal with a stereo key follows the louder key channel, and the average is what
        // listen plays. The history values were taken above, so they keep the two channels apart.
        if (!in1 && nDet == 2)
        {
            level[0] = maxLevel;
            z[0] = (z[0] + z[1]) / 2;
        }

        const double r = R(idx::ratio), K = R(idx::knee), Rg = R(idx::range), thr = R(idx::threshold);
        const double r1 = clampd(1.5 - 0.125 * r, 0.45, 1.25);
        const double Keff = K * r1;
        const double aP = R(rAttackShape);
        const double aE = 0.36 - 0.23 * aP, F = 0.629 - 0.21 * aP, D = 0.00346 * aP + 0.00435;
        const double E = clampd((aP - 0.086) / 0.914, 0, 1);
        // This is the slope the curve in T reaches at 17 dB over, so the straight continuation
        // joins without a corner unless the cap of 0.75 applies.
        const double G = std::min(2 * D * (17 - aE) + F, 0.75);
        const double slope = 1 - 1 / r;
        const double fbA = 0.35 * R(rAttackFastBlend) + 0.29, fbB = 0.11 * R(rAttackFastBlend) + 0.105;
        for (int ci = 0; ci < nAud; ++ci)
        {
            Channel& ch = channel[ci];
            const double lev = blend(level[ci], maxLevel, R(idx::link));
            const double xo = 20 * std::log10(std::max(lev, 1e-9)) - thr + aE;
            double over = std::max(xo, 0.0);
            // The quadratic knee gives 0 at -Keff/2 and Keff/2 at +Keff/2, meeting the straight
            // line at both ends. With Keff at 6 and xo at 0 it gives 0.75 dB. A zero knee skips
            // the division.
            if (Keff > 0 && std::abs(xo) < Keff / 2)
                over = (xo + Keff / 2) * (xo + Keff / 2) / (2 * Keff);
            const double N = std::min(over, 17.0);
            double T = (N * ((N - 2 * aE) * D + F) + (over - N) * G) * slope / 0.75;
            T = std::min(T, Rg);
            // Slow memory of the gain reduction, rising over 205 ms and falling over 820 ms. It
            // uses gr from the previous sample, before the update below.
            ch.slow = ch.slow + (ch.gr - ch.slow) * (ch.gr > ch.slow ? slowRiseCoef : slowFallCoef);
            ch.slow = std::min(ch.slow, Rg);
            const double O = std::max(ch.gr - T, 0.0);
            const double P = 0.84 * ch.slow - T;
            // Splits the excess for auto release: with gr and slow at 10 and T at 0, 8.4 dB leaves
            // at the slow rate and 1.6 dB at the fast one. The bounds keep both parts from going
            // negative.
            const double Pc = P > O ? O : std::max(P, 0.0);
            const double rel =
                blend(O * R(idx::release), (O - Pc) * autoFastCoef + Pc * autoSlowCoef, R(rAutoRelease));
            const double atk = std::max(T - ch.gr, 0.0);
            const double rateA = 0.024 * T + fbA + fbB * atk + 0.014 * (atk * atk);
            const double rateB = 0.061 * T + 0.24 + 0.086 * atk;
            const double rate = std::min(blend(rateA, rateB, E), 3.8);
            // A coefficient of at most 1 means one sample can reach the target but not pass it.
            const double kk = std::min(rate * R(rAttackCoef), 1.0);
            ch.gr = clampd(ch.gr + kk * atk - rel, 0, Rg);
        }
        // Fully linked channels also share their state, because differences left from before the
        // link would otherwise keep the two gains apart.
        if (in1 && R(idx::link) >= 1)
        {
            const double g = std::max(channel[0].gr, channel[1].gr);
            const double sl = std::max(channel[0].slow, channel[1].slow);
            channel[0].gr = channel[1].gr = g;
            channel[0].slow = channel[1].slow = sl;
        }

        // Written before it is read, so a look-ahead of 0 returns the current frame. The gain
        // reduction comes from the undelayed key and so acts ahead of the audio.
        delay[(size_t)writeIndex] = {x[0], x[1], z[0], nDet == 2 ? z[1] : 0};
        const auto rf = delay[(size_t)mod(writeIndex - la, 8192)];
        writeIndex = (writeIndex + 1) % 8192;

        const double grNow = std::max(channel[0].gr, channel[nAud - 1].gr);
        grPeak = std::max(grPeak, grNow);
        double comp[2];
        for (int ci = 0; ci < nAud; ++ci)
            comp[ci] = std::exp(-channel[ci].gr * 0.11512925464970229) * rf[(size_t)ci];

        // Also runs after fade-out is switched off, until the gain is back at 1. With fadeRate at
        // 2 and 48000 Hz each sample moves it by 1/96000.
        if (snapshot[idx::fadeOut] > 0.5 || fadeGain < 1)
        {
            const double delta = snapshot[idx::fadeOut] > 0.5 ? -1 : 1;
            fadeGain = clampd(fadeGain + delta / (R(idx::fadeRate) * sampleRate), 0, 1);
        }

        double samplePeak = 0;
        double* outs[2] = {in0, in1};
        for (int ci = 0; ci < nAud; ++ci)
        {
            Channel& ch = channel[ci];
            const int i = frameIndex;
            // Reading each ring slot before overwriting it yields the sample from 24 frames ago,
            // in step with the output stage's latency.
            const double dry24 = ch.dryRing[(size_t)i], key24 = ch.keyRing[(size_t)i];
            ch.dryRing[(size_t)i] = rf[(size_t)ci];
            ch.keyRing[(size_t)i] = rf[(size_t)(2 + ci)];
            const double out =
                stageProcess(ch.stage, R(idx::makeup) * comp[ci], rf[(size_t)ci], R(idx::mix), R(idx::drive),
                             R(rClipHard), R(rClipSoft), filter, clipFlag, R(idx::analog));
            // Trim and fade come before the listen and bypass blends, so the key and the dry
            // signal are heard without them.
            double y = out * R(idx::outputTrim) * fadeGain;
            y = blend(y, key24, R(idx::listen));
            y = blend(y, dry24, R(idx::bypass));
            outs[ci][n] = y;
            outPeak[ci] = std::max(outPeak[ci], std::abs(y));
            samplePeak = std::max(samplePeak, std::abs(y));
        }

        // Holds each frame's input, key and gain values for 24 samples, so that they are stored
        // beside the peak of the output they led to.
        auto& p = pending[(size_t)frameIndex];
        frames.push_back({{p[0], p[1], p[2], p[3], p[4], p[5], p[6], (float)samplePeak}});
        p = {(float)rf[0],   (float)rf[1],          (float)keyL, (float)keyR,
             (float)comp[0], (float)comp[nAud - 1], (float)grNow};
        frameIndex = (frameIndex + 1) % 24;
    }
    if (!in1)
    {
        inPeak[1] = inPeak[0];
        outPeak[1] = outPeak[0];
    }
}

} // namespace trv::reference
