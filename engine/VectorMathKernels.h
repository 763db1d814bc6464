#pragma once

// The kernels behind trv::vecmath: one function object per function, compiled once per instruction
// set in its own source file with that set's compiler flags (VectorMathAvx2.cpp, VectorMathSse2.cpp),
// as the vector library's run-time dispatch requires. Only declarations here, so that including this
// header in baseline code instantiates no wide code.
#include <xsimd/xsimd.hpp>

namespace trv::vecmath::kernels
{

using Wide = xsimd::fma3<xsimd::avx2>;
using Baseline = xsimd::sse2;
using Archs = xsimd::arch_list<Wide, Baseline>; // best first

struct Tanh
{
    template <class Arch>
    void operator()(Arch, double* values, int n) const noexcept;
};

struct Exp
{
    template <class Arch>
    void operator()(Arch, double* values, int n) const noexcept;
};

struct Log10
{
    template <class Arch>
    void operator()(Arch, double* values, int n) const noexcept;
};

// Each instruction set's kernels as plain functions, so an entry point can hold the chosen one in a
// pointer and reach it in one indirect call.
using Kernel = void (*)(double* values, int n) noexcept;

struct KernelSet
{
    Kernel tanh, exp, log10;
};

extern const KernelSet wideKernels;     // VectorMathAvx2.cpp
extern const KernelSet baselineKernels; // VectorMathSse2.cpp

extern template void Tanh::operator()<Wide>(Wide, double*, int) const noexcept;
extern template void Exp::operator()<Wide>(Wide, double*, int) const noexcept;
extern template void Log10::operator()<Wide>(Wide, double*, int) const noexcept;
extern template void Tanh::operator()<Baseline>(Baseline, double*, int) const noexcept;
extern template void Exp::operator()<Baseline>(Baseline, double*, int) const noexcept;
extern template void Log10::operator()<Baseline>(Baseline, double*, int) const noexcept;

} // namespace trv::vecmath::kernels
