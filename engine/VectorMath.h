#pragma once

#include <cmath>

#if TRV_USE_MVEC
#include <emmintrin.h>

// glibc's vector maths library (libmvec, accurate to 4 ulp): two doubles per call, SSE2 only.
extern "C" __m128d _ZGVbN2v_tanh(__m128d);
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __m128d _ZGVbN2v_log10(__m128d);
#endif

namespace trv
{

// Elementary functions on a pair of doubles (the two channels, or two sub-samples), in place. Where
// the vector library is available one call serves both values; elsewhere the scalar functions do.
namespace pairMath
{

#if TRV_USE_MVEC
template <__m128d (*function)(__m128d)>
inline void apply(double* values) noexcept
{
    _mm_storeu_pd(values, function(_mm_loadu_pd(values)));
}

inline void tanh(double* values) noexcept
{
    apply<_ZGVbN2v_tanh>(values);
}
inline void exp(double* values) noexcept
{
    apply<_ZGVbN2v_exp>(values);
}
inline void log10(double* values) noexcept
{
    apply<_ZGVbN2v_log10>(values);
}
#else
inline void tanh(double* values) noexcept
{
    values[0] = std::tanh(values[0]);
    values[1] = std::tanh(values[1]);
}
inline void exp(double* values) noexcept
{
    values[0] = std::exp(values[0]);
    values[1] = std::exp(values[1]);
}
inline void log10(double* values) noexcept
{
    values[0] = std::log10(values[0]);
    values[1] = std::log10(values[1]);
}
#endif

} // namespace pairMath
} // namespace trv
