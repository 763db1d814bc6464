#pragma once

// The engine's requests to the compiler, spelled once: inlining, and code built for AVX2 beside
// the baseline x86-64 code.

// Inlined into every caller, whatever the compiler's own estimate, so that each build of the
// engine's block work compiles its own copy.
#if defined(__GNUC__)
#define TRV_FORCE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define TRV_FORCE_INLINE __forceinline
#else
#define TRV_FORCE_INLINE inline
#endif

// Kept out of line, where one call per use is cheaper than the caller's code around the inlined body.
#if defined(__GNUC__)
#define TRV_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define TRV_NOINLINE __declspec(noinline)
#else
#define TRV_NOINLINE
#endif

// Code built for AVX2 beside the baseline code and chosen at run time needs the compiler's
// per-function target attribute (GCC and Clang on x86-64, MinGW included); elsewhere only the
// baseline code exists. A helper that is to be inlined into such a function carries its target
// too: TRV_TARGET_AVX2 TRV_FORCE_INLINE.
#if defined(__GNUC__) && defined(__x86_64__)
#define TRV_WIDE_VECTORS 1
#define TRV_TARGET_AVX2 __attribute__((target("avx2")))
// The output stage's residue path also fuses its multiply-adds, which only changes rounding.
#define TRV_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#else
#define TRV_WIDE_VECTORS 0
#define TRV_TARGET_AVX2
#define TRV_TARGET_AVX2_FMA
#endif

// Whether this processor has AVX2 and FMA and the operating system saves the wide registers (the
// compiler's check asks both; an AVX2 instruction faults where the system does not save them).
inline bool processorRunsAvx2Fma() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init(); // callers may run during static initialisation
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}
