#pragma once

#include "DspMath.h"
#include "LinearRamp.h"
#include "OversamplingFilter.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace trv
{

// The end of the signal path for both channels: the parallel mix, an optional faint hiss, and every
// nonlinear effect (colour, analog saturation, hard or soft clipping) built only as a residue: the
// difference between the processed and the clean signal, computed at the oversampled rate and
// band-limited by the oversampling filter. The clean mix is only delayed, by the same 24 base-rate
// samples as the residue path, and the residue is added back; a final clamp holds the ceiling.
//
// The signal history keeps the two channels side by side (lane 0 left or mono, lane 1 right); the
// residue path works on one channel at a time with the sub-samples in the vector lanes, so a mono
// stage computes one channel only. The control values are shared by the channels and stored once
// per sample.
struct OutputStage
{
    static constexpr int historyLength = 32;
    static constexpr int residueLength = historyLength * OversamplingFilter::maxFactor;
    static constexpr int flushSamples = 52;
    static constexpr int maxRunLength = 128; // the longest run processRun takes
    // The newest slots any later sample reads: the clean mix 24 samples back, the residue path's
    // 25 taps (the sample's own slot and the 24 before it) and its controls 12 and 24 back.
    static constexpr int readableSlots = historyLength - 8;
    static_assert(OversamplingFilter::maxPhaseTaps <= readableSlots + 1, "the taps reach no further back");

    struct Lanes
    {
        double mixed[2];
        double wet[2];
    };

    struct Controls
    {
        double mix, drive, clipHard, clipSoft, analog;
    };

    // Signals per base-rate sample, each slot written twice (at u and u + 32) so that the last 25
    // samples always lie contiguously behind slot u + 32. A pure delay run writes and reads only the
    // first half; the residue path brings the mirror up to date before it reads it.
    std::array<Lanes, 2 * historyLength> signal{};
    std::array<Controls, historyLength> controls{};
    // Oversampled residue per channel, used modulo 32 x factor and mirrored the same way.
    std::array<std::array<double, 2 * residueLength>, 2> residue{};
    std::array<std::uint32_t, 2> noiseState{};
    int currentFactor = 4;
    int historyIndex = 0;
    int active = 0;
    int residueLanes = 2; // the channels the residue rings were last filled for
    // The newest heldSlots control slots (at most the readable ones) hold heldControls, bit for bit:
    // a pure delay run with the same controls need not write them again.
    Controls heldControls{};
    int heldSlots = readableSlots;
    bool mirrorStale = false; // the second half of signal lags the first
    bool wide = false;        // the residue path uses its AVX2 kernels

    // Also chooses the residue path's variant: AVX2 where the processor has it and it is allowed.
    void reset(std::uint32_t seed0, std::uint32_t seed1) noexcept;

    // Whether reset may choose the AVX2 variants (on by default); turning it off lets tests check
    // the SSE2 variants on any machine.
    static void allowWideVectors(bool allowed) noexcept;
    static bool wideVectorsAvailable() noexcept;

    // One base-rate sample for `lanes` channels (1 or 2): wet is the compressed signal with makeup,
    // dry the delayed input. Writes the outputs, 24 samples late, to out; sets clipFlag when a
    // clipper engages (never clears it). A mono stage runs lane 1 as a copy of lane 0.
    template <int lanes>
    void process(const double* wetIn, const double* dry, double mix, double drive, double clipHard,
                 double clipSoft, const OversamplingFilter& filter, bool& clipFlag, double analog,
                 double* out) noexcept
    {
        static_assert(lanes == 1 || lanes == 2);
        beginWriting();
        int u = 0;
        const double* base = nullptr;
        if (advance<lanes>(wetIn, dry, {mix, drive, clipHard, clipSoft, analog}, filter, u, base))
            runActive(u, lanes, filter, clipFlag, base, out);
        else
        {
            out[0] = base[0]; // a pure delay once the residue has flushed
            out[1] = base[1];
        }
    }

    // A run of base-rate samples with fixed controls, rows per channel (row 1 unused when mono):
    // the same as process() sample by sample. While nothing engages the residue path the stage is
    // a pure delay, and the run only keeps the history the residue path would need next.
    template <int lanes>
    TRV_FORCE_INLINE void processRun(const double* const* wet, const double* const* dry, int length,
                                     double mix, double drive, double clipHard, double clipSoft,
                                     const OversamplingFilter& filter, bool& clipFlag, double analog,
                                     double* const* out) noexcept
    {
        if (active > 0 || analog > 0.0 || drive > 0.0 || clipHard > 0.0 || clipSoft > 0.0)
        {
            const Controls held{mix, drive, clipHard, clipSoft, analog};
            processEach<lanes>(
                wet, dry, length, [&held](int) noexcept -> const Controls& { return held; }, filter, clipFlag,
                out);
            return;
        }
        if (filter.factor != currentFactor)
        {
            clearResidue();
            currentFactor = filter.factor;
        }
        delayRun(wet, dry, lanes, length, {mix, drive, clipHard, clipSoft, analog}, out);
    }

    // A run whose controls change from sample to sample: controlsAt(k) gives sample k's. The same as
    // process() sample by sample.
    template <int lanes, typename ControlsAt>
    TRV_FORCE_INLINE void processEach(const double* const* wet, const double* const* dry, int length,
                                      ControlsAt controlsAt, const OversamplingFilter& filter, bool& clipFlag,
                                      double* const* out) noexcept
    {
        beginWriting();
        int k = 0;
        // One channel's samples go in pairs, whose residue paths overlap.
        if constexpr (lanes == 1)
            for (; k + 1 < length; k += 2)
            {
                const Controls& e0 = controlsAt(k);
                const Controls& e1 = controlsAt(k + 1);
                processMonoPair(wet[0] + k, dry[0] + k, e0, e1, filter, clipFlag, out[0] + k, out[1] + k);
            }
        for (; k < length; ++k)
        {
            // A reference where controlsAt gives one: a copy of the held controls, stored and at
            // once read back in wider pieces, would stall every sample.
            const Controls& e = controlsAt(k);
            const double w[2] = {wet[0][k], wet[lanes - 1][k]};
            const double d[2] = {dry[0][k], dry[lanes - 1][k]};
            double o[2];
            process<lanes>(w, d, e.mix, e.drive, e.clipHard, e.clipSoft, filter, clipFlag, e.analog, o);
            out[0][k] = o[0];
            out[1][k] = o[1];
        }
    }

private:
    // process() up to the residue path: the hiss, the history and the flush count for one sample.
    // Gives the sample's slot u and the clean mix of 24 samples ago (both lanes), and whether the
    // residue path runs.
    template <int lanes>
    TRV_FORCE_INLINE bool advance(const double* wetIn, const double* dry, const Controls& e,
                                  const OversamplingFilter& filter, int& u, const double*& base) noexcept
    {
        double wet[2] = {wetIn[0], wetIn[lanes - 1]};
        if (e.analog > 0.0)
            addHiss(wet, lanes, e.analog, e.drive);
        if (lanes == 1)
            wet[1] = wet[0];

        if (filter.factor != currentFactor)
        {
            clearResidue();
            currentFactor = filter.factor;
        }

        u = historyIndex;
        historyIndex = u + 1 == historyLength ? 0 : u + 1;

        const Lanes slot{{blend(dry[0], wet[0], e.mix), blend(dry[lanes - 1], wet[1], e.mix)},
                         {wet[0], wet[1]}};
        signal[(std::size_t)u] = slot;
        signal[(std::size_t)(u + historyLength)] = slot;
        controls[(std::size_t)u] = e;

        // The clean mix of 24 samples ago; the residue path lines up with it. The next sample's
        // slot is another, so this one stays valid while the next sample advances.
        base = signal[(std::size_t)(u + 8)].mixed;

        if (e.analog > 0.0 || e.drive > 0.0 || e.clipHard > 0.0 || e.clipSoft > 0.0)
            active = flushSamples;
        if (active == 0)
            return false;
        --active;
        return true;
    }

    // Two successive samples of a mono stage, the same as process<1>() for each in turn.
    TRV_FORCE_INLINE void processMonoPair(const double* wet, const double* dry, const Controls& e0,
                                          const Controls& e1, const OversamplingFilter& filter,
                                          bool& clipFlag, double* out0, double* out1) noexcept
    {
        int u[2] = {};
        const double* base[2] = {};
        bool engaged[2] = {};
        const Controls* const e[2] = {&e0, &e1};
        for (int j = 0; j < 2; ++j)
        {
            const double w[2] = {wet[j], wet[j]}, d[2] = {dry[j], dry[j]};
            engaged[j] = advance<1>(w, d, *e[j], filter, u[j], base[j]);
        }
        double o[2][2];
        if (engaged[0] && engaged[1])
            runActiveMonoPair(u, filter, clipFlag, base, o);
        else
            for (int j = 0; j < 2; ++j)
            {
                if (engaged[j])
                    runActive(u[j], 1, filter, clipFlag, base[j], o[j]);
                else
                    o[j][0] = o[j][1] = base[j][0];
            }
        for (int j = 0; j < 2; ++j)
        {
            out0[j] = o[j][0];
            out1[j] = o[j][1];
        }
    }

    void delayRun(const double* const* wet, const double* const* dry, int lanes, int length,
                  const Controls& held, double* const* out) noexcept;
    static void writeSlots(const double* const (&rows)[4], int length, Lanes* slots) noexcept;
    static void readMixed(const Lanes* slots, int length, double* const* out) noexcept;
    void refreshMirror() noexcept;
    // Before samples go through advance(): it writes the controls, and the residue path reads the
    // mirror, which a pure delay run leaves behind.
    TRV_FORCE_INLINE void beginWriting() noexcept
    {
        heldSlots = 0;
        if (mirrorStale)
            refreshMirror();
    }
    void clearResidue() noexcept;
    // out = base plus the residue path's output, held at the ceiling.
    void runActive(int u, int lanes, const OversamplingFilter& filter, bool& clipFlag, const double* base,
                   double* out) noexcept;
    // runActive for two successive samples u[0], u[1] of a mono stage.
    void runActiveMonoPair(const int (&u)[2], const OversamplingFilter& filter, bool& clipFlag,
                           const double* const (&base)[2], double (&out)[2][2]) noexcept;
    static void holdCeiling(double* out, int lanes, const Controls& d, bool& clipFlag) noexcept;
    void addHiss(double* wet, int lanes, double analog, double drive) noexcept;
};

// Four rows of a run side by side into the slots (mixed left and right, wet left and right); and
// the clean mix back out of slots into two rows. Both only move
// values: where the compiler has vector extensions they go four samples at a time, as transposes.
#if defined(__GNUC__)
namespace stageslots
{
typedef double Quad __attribute__((vector_size(32), aligned(8), may_alias));
// Lanes of two quads a and b (b's numbered from 4): even lanes of each half, odd lanes, the low
// halves, the high halves. __builtin_shufflevector is what GCC (from 12) and clang share.
TRV_FORCE_INLINE Quad evens(Quad a, Quad b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 4, 2, 6);
}
TRV_FORCE_INLINE Quad odds(Quad a, Quad b) noexcept
{
    return __builtin_shufflevector(a, b, 1, 5, 3, 7);
}
TRV_FORCE_INLINE Quad lowHalves(Quad a, Quad b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 1, 4, 5);
}
TRV_FORCE_INLINE Quad highHalves(Quad a, Quad b) noexcept
{
    return __builtin_shufflevector(a, b, 2, 3, 6, 7);
}
} // namespace stageslots
#endif

TRV_FORCE_INLINE void OutputStage::writeSlots(const double* const (&rows)[4], int length,
                                              Lanes* slots) noexcept
{
    static_assert(sizeof(Lanes) == 4 * sizeof(double), "a slot is four doubles, in row order");
    int k = 0;
#if defined(__GNUC__)
    using namespace stageslots;
    for (; k + 3 < length; k += 4)
    {
        const Quad a = *(const Quad*)(rows[0] + k), b = *(const Quad*)(rows[1] + k);
        const Quad c = *(const Quad*)(rows[2] + k), d = *(const Quad*)(rows[3] + k);
        const Quad ab0 = evens(a, b), ab1 = odds(a, b);
        const Quad cd0 = evens(c, d), cd1 = odds(c, d);
        const Quad q[4] = {lowHalves(ab0, cd0), lowHalves(ab1, cd1), highHalves(ab0, cd0),
                           highHalves(ab1, cd1)};
        for (int j = 0; j < 4; ++j)
            *(Quad*)slots[k + j].mixed = q[j];
    }
#endif
    for (; k < length; ++k)
    {
        const LanePair mixedPair = LanePair::make(rows[0][k], rows[1][k]);
        const LanePair wetPair = LanePair::make(rows[2][k], rows[3][k]);
        mixedPair.store(slots[k].mixed);
        wetPair.store(slots[k].wet);
    }
}

TRV_FORCE_INLINE void OutputStage::readMixed(const Lanes* slots, int length, double* const* out) noexcept
{
    int k = 0;
#if defined(__GNUC__)
    using namespace stageslots;
    for (; k + 3 < length; k += 4)
    {
        const Quad s02 = lowHalves(*(const Quad*)slots[k].mixed, *(const Quad*)slots[k + 2].mixed);
        const Quad s13 = lowHalves(*(const Quad*)slots[k + 1].mixed, *(const Quad*)slots[k + 3].mixed);
        *(Quad*)(out[0] + k) = evens(s02, s13);
        *(Quad*)(out[1] + k) = odds(s02, s13);
    }
#endif
    for (; k < length; ++k)
    {
        out[0][k] = slots[k].mixed[0];
        out[1][k] = slots[k].mixed[1];
    }
}

TRV_FORCE_INLINE void OutputStage::delayRun(const double* const* wet, const double* const* dry, int lanes,
                                            int length, const Controls& held, double* const* out) noexcept
{
    static_assert((historyLength & (historyLength - 1)) == 0, "the history is indexed with a mask");
    constexpr int delay = historyLength - 8; // the 24 samples between writing a slot and reading it
    const int u0 = historyIndex;

    // The run's clean mix, exactly as process() makes it (a mono stage copies lane 0), the cases
    // of the mix weight decided once.
    double blended[2][maxRunLength];
    const double* const wetLanes[2] = {wet[0], wet[lanes - 1]};
    const double* const dryLanes[2] = {dry[0], dry[lanes - 1]};
    const double* mixed[2];
    for (int c = 0; c < 2; ++c)
    {
        if (held.mix <= 0.0)
            mixed[c] = dryLanes[c];
        else if (held.mix >= 1.0)
            mixed[c] = wetLanes[c];
        else
        {
            const double* const w = wetLanes[c];
            const double* const d = dryLanes[c];
            for (int k = 0; k < length; ++k)
                blended[c][k] = d[k] + (w[k] - d[k]) * held.mix;
            mixed[c] = blended[c];
        }
    }

    // Outputs: the slots of 24 samples ago, older than the run at first, then the run's own. They
    // lie in order from slot u0 + 8 on, in at most two pieces of the ring's first half.
    const int fromHistory = std::min(length, delay);
    const int oldest = (u0 + 8) & (historyLength - 1);
    const int firstPiece = std::min(fromHistory, historyLength - oldest);
    readMixed(&signal[(size_t)oldest], firstPiece, out);
    if (firstPiece < fromHistory)
    {
        double* const rest[2] = {out[0] + firstPiece, out[1] + firstPiece};
        readMixed(&signal[0], fromHistory - firstPiece, rest);
    }
    for (int k = fromHistory; k < length; ++k)
    {
        out[0][k] = mixed[0][k - delay];
        out[1][k] = mixed[1][k - delay];
    }

    // Only the run's readable last samples can still be read from the history, in at most two
    // pieces of the ring, and no further than its first half.
    const int newest = std::max(0, length - readableSlots);
    for (int k = newest; k < length;)
    {
        const int u = (u0 + k) & (historyLength - 1);
        const int piece = std::min(length - k, historyLength - u);
        const double* const rows[4] = {mixed[0] + k, mixed[1] + k, wetLanes[0] + k, wetLanes[1] + k};
        writeSlots(rows, piece, &signal[(size_t)u]);
        k += piece;
    }
    mirrorStale = true;
    // Controls held through all the readable slots are there already.
    const bool sameControls = sameBits(held, heldControls);
    if (!sameControls || heldSlots < readableSlots)
    {
        for (int k = newest; k < length; ++k)
            controls[(size_t)((u0 + k) & (historyLength - 1))] = held;
        heldSlots = std::min(readableSlots, (sameControls ? heldSlots : 0) + length - newest);
        heldControls = held;
    }
    historyIndex = (u0 + length) & (historyLength - 1);
}

} // namespace trv
