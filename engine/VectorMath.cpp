#include "VectorMath.h"

#include "VectorMathKernels.h"

namespace trv::vecmath
{

namespace
{
// The library's dispatcher asks the processor once, on the first call, which kernel to use.
template <class Kernel>
void dispatched(double* values, int n) noexcept
{
    static auto call = xsimd::dispatch<kernels::Archs>(Kernel{});
    call(values, n);
}
} // namespace

void tanh(double* values, int n) noexcept
{
    dispatched<kernels::Tanh>(values, n);
}

void exp(double* values, int n) noexcept
{
    dispatched<kernels::Exp>(values, n);
}

void log10(double* values, int n) noexcept
{
    dispatched<kernels::Log10>(values, n);
}

} // namespace trv::vecmath
