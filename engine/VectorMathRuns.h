#pragma once

// The bodies of the trv::vecmath kernels, included only by the per-instruction-set sources. Every
// function here is a template of the instruction set, so no copy compiled with wide flags can stand
// in for a baseline one at link time.
#include "CompilerHints.h"
#include "VectorMathKernels.h"

namespace trv::vecmath::kernels
{

// f over the last n < lanes values in one batch padded with zeros, so each gets exactly what a full
// batch would give it. Out of line, so that the whole batches need no stack frame of their own.
template <class Arch, class Function>
TRV_NOINLINE void applyToTail(double* values, int n, Function f) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    double tail[Batch::size] = {};
    for (int k = 0; k < n; ++k)
        tail[k] = values[k];
    f(Batch::load_unaligned(tail)).store_unaligned(tail);
    for (int k = 0; k < n; ++k)
        values[k] = tail[k];
}

// f over values[0 .. n - 1] in whole batches; the tail goes through the same kernel in a padded
// batch.
template <class Arch, class Function>
inline void applyInPlace(double* values, int n, Function f) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    constexpr int lanes = (int)Batch::size;
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        f(Batch::load_unaligned(values + i)).store_unaligned(values + i);
    if (i < n)
        applyToTail<Arch>(values + i, n - i, f);
}

// The library's log10 misreads subnormal arguments (it scales them up but then reads the exponent of
// the unscaled value), so they are scaled by 2^54 here and the 54 octaves taken off the result.
template <class Arch>
inline xsimd::batch<double, Arch> log10WithSubnormals(xsimd::batch<double, Arch> x) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    const auto subnormal = x > Batch(0.0) && x < Batch(2.2250738585072014e-308);
    if (xsimd::none(subnormal))
        return xsimd::log10(x);
    const Batch scaled = xsimd::select(subnormal, x * Batch(18014398509481984.0), x);
    const Batch octaves = xsimd::select(subnormal, Batch(54.0 * 0.30102999566398119521), Batch(0.0));
    return xsimd::log10(scaled) - octaves;
}

// The library's exp flushes results below the smallest normal double to 0 and overflows from
// 1023.5 ln 2 on, short of the largest double; arguments of magnitude above 708 are therefore taken
// as the square of exp(x / 2), which gives the subnormal results and the top of the range.
template <class Arch>
inline xsimd::batch<double, Arch> expToTheLimits(xsimd::batch<double, Arch> x) noexcept
{
    using Batch = xsimd::batch<double, Arch>;
    const auto outer = xsimd::abs(x) > Batch(708.0);
    if (xsimd::none(outer))
        return xsimd::exp(x);
    const Batch half = xsimd::exp(x * Batch(0.5));
    return xsimd::select(outer, half * half, xsimd::exp(x));
}

template <class Arch>
void Tanh::operator()(Arch, double* values, int n) const noexcept
{
    applyInPlace<Arch>(values, n, [](xsimd::batch<double, Arch> x) noexcept { return xsimd::tanh(x); });
}

template <class Arch>
void Exp::operator()(Arch, double* values, int n) const noexcept
{
    applyInPlace<Arch>(values, n, [](xsimd::batch<double, Arch> x) noexcept { return expToTheLimits(x); });
}

template <class Arch>
void Log10::operator()(Arch, double* values, int n) const noexcept
{
    applyInPlace<Arch>(values, n,
                       [](xsimd::batch<double, Arch> x) noexcept { return log10WithSubnormals(x); });
}

template <class Arch, class Function>
void runKernel(double* values, int n) noexcept
{
    Function{}(Arch{}, values, n);
}

template <class Arch>
constexpr KernelSet kernelsFor() noexcept
{
    return {runKernel<Arch, Tanh>, runKernel<Arch, Exp>, runKernel<Arch, Log10>};
}

} // namespace trv::vecmath::kernels
