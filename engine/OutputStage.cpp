/*
 * Adds the filtered residue of the nonlinearities to a clean mix and then limits the sum to the
 * clip ceiling. Each sample takes its controls from a ring at two delays, one for the residue
 * kernel and one for the ceiling. Kernels come from tables indexed by instruction set, lane count
 * and oversampling factor, and mono samples can go through in pairs. A reset has to come before
 * processing, as it picks the instruction set, clears the histories and seeds the hiss.
 */
#include "OutputStage.h"

#include "OutputStageKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace trv
{

namespace
{
using stagekernels::constants::softTop;

using ResidueStep = stagekernels::Filtered (*)(OutputStage&, int, const OutputStage::Controls&,
                                               const OversamplingFilter&, bool&) noexcept;

// The kernels of one instruction set by lane count and factor (1, 2, 4, 8).
template <class Arch>
constexpr ResidueStep residueSteps[2][4] = {
    {stagekernels::residueStep<Arch, 1, 1>, stagekernels::residueStep<Arch, 1, 2>,
     stagekernels::residueStep<Arch, 1, 4>, stagekernels::residueStep<Arch, 1, 8>},
    {stagekernels::residueStep<Arch, 2, 1>, stagekernels::residueStep<Arch, 2, 2>,
     stagekernels::residueStep<Arch, 2, 4>, stagekernels::residueStep<Arch, 2, 8>}};

using MonoResiduePair = stagekernels::Filtered (*)(OutputStage&, int, int, const OutputStage::Controls&,
                                                   const OutputStage::Controls&, const OversamplingFilter&,
                                                   bool&) noexcept;

template <class Arch>
constexpr MonoResiduePair monoResiduePairs[4] = {
    stagekernels::monoResiduePair<Arch, 1>, stagekernels::monoResiduePair<Arch, 2>,
    stagekernels::monoResiduePair<Arch, 4>, stagekernels::monoResiduePair<Arch, 8>};

int factorIndex(int factor) noexcept
{
    // Gives the table column: factors 1, 2, 4 and 8 become 0, 1, 2 and 3, and a factor in between
    // takes the lower column.
    return factor >= 8 ? 3 : factor >= 4 ? 2 : factor >= 2 ? 1 : 0;
}
} // namespace

// A mono stage's second lane is a copy of its first.
TRV_FORCE_INLINE void OutputStage::holdCeiling(double* out, int lanes, const Controls& d,
                                               bool& clipFlag) noexcept
{
    for (int c = 0; c < lanes; ++c)
    {
        const double x = out[c];
        // While hard and soft swap, their weights glide in opposite directions and sum to about 1.
        // The margin absorbs rounding, and the ceiling moves between softTop and 1 without letting
        // a peak through.
        if (d.clipSoft + d.clipHard >= 0.999999)
        {
            const double ceiling = softTop * d.clipSoft + d.clipHard;
            clipFlag |= std::abs(x) > ceiling;
            out[c] = std::clamp(x, -ceiling, ceiling);
        }
        else
        {
            // With clipping partly faded in, only a share of the overshoot is removed: 1.5 at a
            // hard weight of 0.5 and no soft weight becomes 1.25. The clip flag is left alone
            // here.
            out[c] = x + (std::clamp(x, -1.0, 1.0) - x) * d.clipHard +
                     (std::clamp(x, -softTop, softTop) - x) * d.clipSoft;
        }
    }
    if (lanes == 1)
        out[1] = out[0];
}

void OutputStage::runActive(int u, int lanes, const OversamplingFilter& filter, bool& clipFlag,
                            const double* base, double* out) noexcept
{
    // A mono stage fills only the first channel's ring; a stereo one continuing from it starts
    // the second channel's ring from the same residue, as a mono stage's copied lane would be.
    if (lanes != residueLanes)
    {
        // Going from stereo to mono needs no copy; the second ring is simply left behind until
        // stereo returns.
        if (lanes == 2)
            residue[1] = residue[0];
        residueLanes = lanes;
    }
    // Controls of 12 samples ago line up with the interpolator's output, those of 24 samples ago
    // with the clean mix the residue is added to.
    const Controls& e = controls[(size_t)((u + historyLength - 12) % historyLength)];
    const ResidueStep step =
        (wide ? residueSteps<vecmath::kernels::Wide>
              : residueSteps<vecmath::kernels::Baseline>)[lanes - 1][factorIndex(filter.factor)];
    const stagekernels::Filtered filtered = step(*this, u, e, filter, clipFlag);
    out[0] = base[0] + filtered.value[0];
    // In mono the index is 0, so both outputs get the one computed residue.
    out[1] = base[1] + filtered.value[lanes - 1];
    // In a ring of 32 entries, 8 ahead is the same slot as 24 back; the offset depends on that
    // length.
    holdCeiling(out, lanes, controls[(size_t)((u + 8) % historyLength)], clipFlag);
}

// Runs two mono samples through one kernel call, so the two result lanes are samples here, not
// channels. Both samples must have the same nonlinearities engaged to share a kernel pass.
void OutputStage::runActiveMonoPair(const int (&u)[2], const OversamplingFilter& filter, bool& clipFlag,
                                    const double* const (&base)[2], double (&out)[2][2]) noexcept
{
    const Controls& e0 = controls[(size_t)((u[0] + historyLength - 12) % historyLength)];
    const Controls& e1 = controls[(size_t)((u[1] + historyLength - 12) % historyLength)];
    if (!(stagekernels::Engaged(e0) == stagekernels::Engaged(e1)))
    {
        // The nonlinearities switch between the two: one sample at a time.
        runActive(u[0], 1, filter, clipFlag, base[0], out[0]);
        runActive(u[1], 1, filter, clipFlag, base[1], out[1]);
        return;
    }
    // This path bypasses runActive's lane check, so it records mono itself. Otherwise a later
    // stereo sample would not copy the first ring into the second.
    residueLanes = 1;
    const MonoResiduePair step =
        (wide ? monoResiduePairs<vecmath::kernels::Wide>
              : monoResiduePairs<vecmath::kernels::Baseline>)[factorIndex(filter.factor)];
    const stagekernels::Filtered filtered = step(*this, u[0], u[1], e0, e1, filter, clipFlag);
    for (int j = 0; j < 2; ++j)
    {
        out[j][0] = base[j][0] + filtered.value[j];
        holdCeiling(out[j], 1, controls[(size_t)((u[j] + 8) % historyLength)], clipFlag);
    }
}

namespace
{
// Shared by all stages, and atomic so that it can be changed while another thread reads it.
std::atomic<bool> wideVectorsAllowed{true};
}

void OutputStage::allowWideVectors(bool allowed) noexcept
{
    // A stage already running keeps its kernels until its next reset.
    wideVectorsAllowed.store(allowed);
}

bool OutputStage::wideVectorsAvailable() noexcept
{
#if TRV_WIDE_VECTORS
    // The processor check is needed besides the build switch, since a build with wide kernels may
    // run on a machine that lacks the instructions.
    return wideVectorsAllowed.load() && processorRunsAvx2Fma();
#else
    return false;
#endif
}

void OutputStage::reset(std::uint32_t seed0, std::uint32_t seed1) noexcept
{
    // Read once per reset, so the instruction set stays the same through a run.
    wide = wideVectorsAvailable();
    signal.fill({});
    controls.fill({});
    heldControls = {};
    heldSlots = readableSlots;
    // Both halves of signal were just filled with the same value, so the mirror already matches.
    mirrorStale = false;
    clearResidue();
    // Seeds must not be zero: the shifts in addHiss would keep a zero state at zero and turn the
    // hiss into a constant offset.
    noiseState = {seed0, seed1};
    currentFactor = 4;
    historyIndex = 0;
    active = 0;
    residueLanes = 2;
}

void OutputStage::refreshMirror() noexcept
{
    // The second half repeats the first, so a window that runs past the ring's end can be read in
    // one piece.
    std::copy(signal.begin(), signal.begin() + historyLength, signal.begin() + historyLength);
    mirrorStale = false;
}

void OutputStage::clearResidue() noexcept
{
    for (auto& ring : residue)
        ring.fill(0.0);
}

void OutputStage::addHiss(double* wet, int lanes, double analog, double drive) noexcept
{
    for (int c = 0; c < lanes; ++c)
    {
        // Each lane advances its own generator, so channels with different seeds get different
        // noise. In mono the second state and the second wet value stay untouched.
        std::uint32_t x = noiseState[(size_t)c];
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noiseState[(size_t)c] = x;
        // The scaling maps the 32-bit state to the range from -1 to just under 1, with 2147483648
        // landing on 0. At analog 1 the peak is 1.8e-5 without drive and 2.7e-5 at drive 1.
        wet[c] += ((double)x * 4.656612873077392578125e-10 - 1.0) * analog * (9e-6 * drive + 1.8e-5);
    }
}

} // namespace trv
