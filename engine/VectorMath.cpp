#include "VectorMath.h"

#include "CompilerHints.h"
#include "VectorMathKernels.h"

#include <atomic>

namespace trv::vecmath
{

namespace
{
// The wide kernels are offered only where the system runs them: xsimd reads the instruction set bits
// alone, not whether the system saves the wide registers.
const kernels::KernelSet& kernelsForThisProcessor() noexcept
{
    static const bool wide = processorRunsAvx2Fma() && xsimd::available_architectures().fma3_avx2;
    return wide ? kernels::wideKernels : kernels::baselineKernels;
}

// One function's kernel, held in a pointer that starts at a resolver: the first call picks the
// kernel for this processor and stores it, and every call after that is a load and a jump. Threads
// racing on the first call store the same pointer.
template <kernels::Kernel kernels::KernelSet::*function>
struct Chosen
{
    static void resolve(double* values, int n) noexcept
    {
        const kernels::Kernel best = kernelsForThisProcessor().*function;
        kernel.store(best, std::memory_order_relaxed);
        best(values, n);
    }

    static inline std::atomic<kernels::Kernel> kernel{resolve};

    static void run(double* values, int n) noexcept { kernel.load(std::memory_order_relaxed)(values, n); }
};
} // namespace

void tanh(double* values, int n) noexcept
{
    Chosen<&kernels::KernelSet::tanh>::run(values, n);
}

void exp(double* values, int n) noexcept
{
    Chosen<&kernels::KernelSet::exp>::run(values, n);
}

void log10(double* values, int n) noexcept
{
    Chosen<&kernels::KernelSet::log10>::run(values, n);
}

} // namespace trv::vecmath
