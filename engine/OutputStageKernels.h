#pragma once

// The output stage's residue path for one base-rate sample, compiled once per instruction set in
// its own source file with that set's flags (OutputStageAvx2.cpp, OutputStageSse2.cpp). Only
// declarations here; the bodies are in OutputStageKernel.h.
#include "OutputStage.h"
#include "VectorMathKernels.h"

namespace trv::stagekernels
{

namespace constants
{
constexpr double minus3dB = 0.7079457843841379;   // where the soft clipper starts to bend
constexpr double softWidth = 0.23611509190178548; // its headroom up to -0.5 dBFS
constexpr double softTop = minus3dB + softWidth;  // -0.5 dBFS, the soft ceiling
constexpr double softFlagLevel = 0.70794578438;   // a hair below the knee
} // namespace constants

// Which nonlinearities a set of controls engages; the registers shaped together share them.
struct Engaged
{
    bool colour, analog, hard, soft;

    explicit Engaged(const OutputStage::Controls& e) noexcept
        : colour(e.drive > 0.0 && e.mix > 0.0), analog(e.analog > 0.0 && e.mix > 0.0), hard(e.clipHard > 0.0),
          soft(e.clipSoft > 0.0)
    {
    }
    bool operator==(const Engaged& o) const noexcept
    {
        return colour == o.colour && analog == o.analog && hard == o.hard && soft == o.soft;
    }
};

// The decimated residue of each channel, returned in registers.
struct Filtered
{
    double value[2];
};

// Sample u's residue at its `factor` sub-samples for `lanes` channels (1 or 2), written to the
// residue rings, and the decimated residue of each channel. Sets clipFlag when a clipper engages.
// e holds the controls that line up with the interpolator's output.
template <class Arch, int lanes, int factor>
Filtered residueStep(OutputStage& stage, int u, const OutputStage::Controls& e,
                     const OversamplingFilter& filter, bool& clipFlag) noexcept;

// The residue of two successive samples of one channel, u0 then u1 (the next slot), each under its
// own controls, both of which engage the same nonlinearities (Engaged): the same rings and values
// as residueStep<Arch, 1, factor> for u0 and then for u1, value[0] and value[1] their decimations.
template <class Arch, int factor>
Filtered monoResiduePair(OutputStage& stage, int u0, int u1, const OutputStage::Controls& e0,
                         const OutputStage::Controls& e1, const OversamplingFilter& filter,
                         bool& clipFlag) noexcept;

// Every lane count and factor of one instruction set, declared (extern template) or instantiated.
#define TRV_STAGE_KERNELS_FOR(prefix, Arch)                                                                  \
    prefix template Filtered residueStep<Arch, 1, 1>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 1, 2>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 1, 4>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 1, 8>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 2, 1>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 2, 2>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 2, 4>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered residueStep<Arch, 2, 8>(OutputStage&, int, const OutputStage::Controls&,        \
                                                     const OversamplingFilter&, bool&) noexcept;             \
    prefix template Filtered monoResiduePair<Arch, 1>(OutputStage&, int, int, const OutputStage::Controls&,  \
                                                      const OutputStage::Controls&,                          \
                                                      const OversamplingFilter&, bool&) noexcept;            \
    prefix template Filtered monoResiduePair<Arch, 2>(OutputStage&, int, int, const OutputStage::Controls&,  \
                                                      const OutputStage::Controls&,                          \
                                                      const OversamplingFilter&, bool&) noexcept;            \
    prefix template Filtered monoResiduePair<Arch, 4>(OutputStage&, int, int, const OutputStage::Controls&,  \
                                                      const OutputStage::Controls&,                          \
                                                      const OversamplingFilter&, bool&) noexcept;            \
    prefix template Filtered monoResiduePair<Arch, 8>(OutputStage&, int, int, const OutputStage::Controls&,  \
                                                      const OutputStage::Controls&,                          \
                                                      const OversamplingFilter&, bool&) noexcept;

TRV_STAGE_KERNELS_FOR(extern, vecmath::kernels::Wide)
TRV_STAGE_KERNELS_FOR(extern, vecmath::kernels::Baseline)

} // namespace trv::stagekernels
