// The vector maths kernels for AVX2 with fused multiply-adds (built with -mavx2 -mfma).
#include "VectorMathRuns.h"

namespace trv::vecmath::kernels
{

template void Tanh::operator()<Wide>(Wide, double*, int) const noexcept;
template void Exp::operator()<Wide>(Wide, double*, int) const noexcept;
template void Log10::operator()<Wide>(Wide, double*, int) const noexcept;

const KernelSet wideKernels = kernelsFor<Wide>();

} // namespace trv::vecmath::kernels
