#include "VectorMath.h"

#include "VectorMathKernels.h"

namespace trv::vecmath
{

namespace
{
// The library's processor check reads the instruction set bits alone; the compiler's also asks
// whether the operating system saves the wide registers, without which an AVX2 instruction faults.
bool systemRunsWideVectors() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The library's dispatcher picks a kernel once, on the first call; the wide kernels are offered only
// where the system runs them.
template <class Kernel>
void dispatched(double* values, int n) noexcept
{
    static const bool wideAllowed = systemRunsWideVectors();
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
