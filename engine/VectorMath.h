#pragma once

#include "CompilerHints.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TRV_LANE_PAIR_SSE2 1
#endif

namespace trv
{

// Elementary functions over arrays of doubles, in place, for any n >= 0. One kernel, chosen once
// per process for this machine's processor (four lanes with fused multiply-adds where AVX2 and FMA
// exist, two lanes of SSE2 elsewhere), computes every element, the tail of a run included, so a
// value's result depends neither on the run it lies in nor on which build of the caller asks.
// Accurate to a few ulp; NaN gives NaN, and the limits (infinities, 0, overflow) are those of the
// standard functions.
namespace vecmath
{
void tanh(double* values, int n) noexcept;
void exp(double* values, int n) noexcept;
void log10(double* values, int n) noexcept;
} // namespace vecmath

// Two doubles handled as one: on x86-64 a single SSE2 register, so a filter tap is applied to both
// channels in one multiply and one add. Each lane's arithmetic is exactly the scalar arithmetic.
struct LanePair
{
#if TRV_LANE_PAIR_SSE2
    __m128d v;

    static LanePair load(const double* p) noexcept
    {
        return {_mm_loadu_pd(p)};
    }
    static LanePair broadcast(double x) noexcept
    {
        return {_mm_set1_pd(x)};
    }
    static LanePair zero() noexcept
    {
        return {_mm_setzero_pd()};
    }
    static LanePair make(double lane0, double lane1) noexcept
    {
        return {_mm_set_pd(lane1, lane0)};
    }
    void store(double* p) const noexcept
    {
        _mm_storeu_pd(p, v);
    }
    double lane0() const noexcept
    {
        return _mm_cvtsd_f64(v);
    }
    double lane1() const noexcept
    {
        return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    }
    friend LanePair operator+(LanePair a, LanePair b) noexcept
    {
        return {_mm_add_pd(a.v, b.v)};
    }
    friend LanePair operator-(LanePair a, LanePair b) noexcept
    {
        return {_mm_sub_pd(a.v, b.v)};
    }
    friend LanePair operator/(LanePair a, LanePair b) noexcept
    {
        return {_mm_div_pd(a.v, b.v)};
    }
    friend LanePair operator*(LanePair a, LanePair b) noexcept
    {
        return {_mm_mul_pd(a.v, b.v)};
    }

    // Per lane exactly std::max(a, b), std::min(a, b), std::abs(a) and std::sqrt(a).
    static LanePair max(LanePair a, LanePair b) noexcept
    {
        return {_mm_max_pd(b.v, a.v)};
    }
    static LanePair min(LanePair a, LanePair b) noexcept
    {
        return {_mm_min_pd(b.v, a.v)};
    }
    static LanePair abs(LanePair a) noexcept
    {
        return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
    }
    static LanePair sqrt(LanePair a) noexcept
    {
        return {_mm_sqrt_pd(a.v)};
    }

    // Comparisons give a mask per lane, which select() and the mask operations take.
    static LanePair greaterEqual(LanePair a, LanePair b) noexcept
    {
        return {_mm_cmpge_pd(a.v, b.v)};
    }
    static LanePair greater(LanePair a, LanePair b) noexcept
    {
        return {_mm_cmpgt_pd(a.v, b.v)};
    }
    static LanePair lessEqual(LanePair a, LanePair b) noexcept
    {
        return {_mm_cmple_pd(a.v, b.v)};
    }
    // Where exactly one of the two masks is set.
    static LanePair differ(LanePair a, LanePair b) noexcept
    {
        return {_mm_xor_pd(a.v, b.v)};
    }
    // b where mask a is not set, else 0 (b a mask or a value).
    static LanePair andNot(LanePair a, LanePair b) noexcept
    {
        return {_mm_andnot_pd(a.v, b.v)};
    }
    // Where either mask is set.
    static LanePair either(LanePair a, LanePair b) noexcept
    {
        return {_mm_or_pd(a.v, b.v)};
    }
    // a where the mask is set, else b.
    static LanePair select(LanePair mask, LanePair a, LanePair b) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
    }
#else
    double v[2];

    static LanePair load(const double* p) noexcept
    {
        return {{p[0], p[1]}};
    }
    static LanePair broadcast(double x) noexcept
    {
        return {{x, x}};
    }
    static LanePair zero() noexcept
    {
        return {{0.0, 0.0}};
    }
    static LanePair make(double lane0, double lane1) noexcept
    {
        return {{lane0, lane1}};
    }
    void store(double* p) const noexcept
    {
        p[0] = v[0];
        p[1] = v[1];
    }
    double lane0() const noexcept
    {
        return v[0];
    }
    double lane1() const noexcept
    {
        return v[1];
    }
    friend LanePair operator+(LanePair a, LanePair b) noexcept
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}};
    }
    friend LanePair operator-(LanePair a, LanePair b) noexcept
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}};
    }
    friend LanePair operator/(LanePair a, LanePair b) noexcept
    {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}};
    }
    friend LanePair operator*(LanePair a, LanePair b) noexcept
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}};
    }

    template <typename Function>
    static LanePair each(LanePair a, LanePair b, Function f) noexcept
    {
        return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1])}};
    }
    static LanePair max(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return std::max(x, y); });
    }
    static LanePair min(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return std::min(x, y); });
    }
    static LanePair abs(LanePair a) noexcept
    {
        return {{std::abs(a.v[0]), std::abs(a.v[1])}};
    }
    static LanePair sqrt(LanePair a) noexcept
    {
        return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}};
    }

    // Masks are 1.0 where true and 0.0 where false.
    static LanePair greaterEqual(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return x >= y ? 1.0 : 0.0; });
    }
    static LanePair greater(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return x > y ? 1.0 : 0.0; });
    }
    static LanePair lessEqual(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return x <= y ? 1.0 : 0.0; });
    }
    static LanePair differ(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return (x != 0.0) != (y != 0.0) ? 1.0 : 0.0; });
    }
    static LanePair andNot(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return x == 0.0 ? y : 0.0; });
    }
    static LanePair either(LanePair a, LanePair b) noexcept
    {
        return each(a, b, [](double x, double y) { return (x != 0.0) || (y != 0.0) ? 1.0 : 0.0; });
    }
    static LanePair select(LanePair mask, LanePair a, LanePair b) noexcept
    {
        return {{mask.v[0] != 0.0 ? a.v[0] : b.v[0], mask.v[1] != 0.0 ? a.v[1] : b.v[1]}};
    }
#endif
};

} // namespace trv
