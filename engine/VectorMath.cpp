#include "VectorMath.h"

#include "CompilerHints.h"
#include "VectorMathKernels.h"

namespace trv::vecmath
{

namespace
{
// The library's dispatcher picks a kernel once, on the first call; the wide kernels are offered only
// where the system runs them.
template <class Kernel>
void dispatched(double* values, int n) noexcept
{
    // xsimd reads the instruction set bits alone, not whether the system saves the wide registers.
    static const bool wideAllowed = processorRunsAvx2Fma();
    static auto best = xsimd::dispatch<kernels::Archs>(Kernel{});
    static auto baseline = xsimd::dispatch<xsimd::arch_list<kernels::Baseline>>(Kernel{});
    if (wideAllowed)
        best(values, n);
    else
        baseline(values, n);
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
