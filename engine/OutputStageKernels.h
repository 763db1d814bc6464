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
                                                     const OversamplingFilter&, bool&) noexcept;

TRV_STAGE_KERNELS_FOR(extern, vecmath::kernels::Wide)
TRV_STAGE_KERNELS_FOR(extern, vecmath::kernels::Baseline)

} // namespace trv::stagekernels
