// The vector maths kernels for SSE2, the x86-64 baseline.
#include "VectorMathRuns.h"

namespace trv::vecmath::kernels
{

template void Tanh::operator()<Baseline>(Baseline, double*, int) const noexcept;
template void Exp::operator()<Baseline>(Baseline, double*, int) const noexcept;
template void Log10::operator()<Baseline>(Baseline, double*, int) const noexcept;

const KernelSet baselineKernels = kernelsFor<Baseline>();

} // namespace trv::vecmath::kernels
