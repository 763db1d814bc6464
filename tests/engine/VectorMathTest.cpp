// The array functions against the standard library, through the dispatched entry points and through
// every kernel this processor can run, over the values the engine meets (0, subnormals, large
// arguments, signs, NaN and the infinities) and over run lengths that leave tails of every size.
#include "engine/VectorMath.h"
#include "engine/VectorMathKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace trv;

namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double smallestNormal = std::numeric_limits<double>::min();
constexpr double smallestSubnormal = std::numeric_limits<double>::denorm_min();

// The distance in representable doubles; NaN only matches NaN, and signed zeros count as equal.
std::int64_t ulpsApart(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<std::int64_t>::max();
    if (a == b)
        return 0;
    if (std::isinf(a) || std::isinf(b) || std::signbit(a) != std::signbit(b))
        return std::numeric_limits<std::int64_t>::max();
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

struct Function
{
    const char* name;
    void (*vector)(double*, int);
    double (*reference)(double);
    std::vector<double> arguments;
};

std::vector<double> withNegatives(std::vector<double> magnitudes)
{
    const size_t n = magnitudes.size();
    for (size_t i = 0; i < n; ++i)
        magnitudes.push_back(-magnitudes[i]);
    return magnitudes;
}

const std::vector<double> tanhArguments = withNegatives({0.0,    smallestSubnormal,
                                                         3e-310, smallestNormal,
                                                         1e-9,   0.1,
                                                         0.5,    0.62,
                                                         0.625,  0.63,
                                                         1.0,    2.5,
                                                         7.0,    19.0,
                                                         20.0,   40.0,
                                                         1e5,    1e300,
                                                         inf,    nan});
// Gains in the engine come from exponentials of negative and modest positive arguments; the ends
// of the range overflow to infinity and underflow through the subnormals to 0.
const std::vector<double> expArguments =
    withNegatives({0.0, smallestSubnormal, 1e-12, 0.01, 0.5, 1.0, 2.302585092994046, 10.0, 100.0, 700.0,
                   709.7, 709.8, 740.0, 745.2, 746.0, 1e4, inf, nan});
// Levels from silence (0, subnormals after a loud passage) to loud; below zero is NaN.
const std::vector<double> log10Arguments = {0.0,
                                            -0.0,
                                            smallestSubnormal,
                                            3e-320,
                                            1e-310,
                                            smallestNormal * 0.5,
                                            smallestNormal,
                                            1e-300,
                                            1e-20,
                                            1e-5,
                                            0.001,
                                            0.5,
                                            1.0,
                                            1.0000001,
                                            10.0,
                                            1234.5,
                                            1e300,
                                            inf,
                                            -1e-300,
                                            -1.0,
                                            -inf,
                                            nan};

const Function functions[] = {
    {"tanh", vecmath::tanh, [](double x) { return std::tanh(x); }, tanhArguments},
    {"exp", vecmath::exp, [](double x) { return std::exp(x); }, expArguments},
    {"log10", vecmath::log10, [](double x) { return std::log10(x); }, log10Arguments},
};

// Every function, every argument, in every position of runs of 0 to 9 elements: the tail of a run
// is handled by the same kernel as its whole batches, so each value comes out the same everywhere.
void expectMatchesStandard(const Function& f, void (*vector)(double*, int))
{
    SCOPED_TRACE(f.name);
    for (const double x : f.arguments)
    {
        SCOPED_TRACE(x);
        const double expected = f.reference(x);
        double once = x;
        vector(&once, 1);
        EXPECT_LE(ulpsApart(once, expected), 4) << "got " << once << ", expected " << expected;
        for (int n = 0; n <= 9; ++n)
            for (int at = 0; at < n; ++at)
            {
                std::vector<double> run((size_t)n + 1, 0.25);
                run[(size_t)at] = x;
                const double guard = run[(size_t)n];
                vector(run.data(), n);
                EXPECT_EQ(ulpsApart(run[(size_t)at], once), 0) << "n " << n << ", at " << at;
                EXPECT_EQ(run[(size_t)n], guard) << "wrote past the run";
            }
    }
}

TEST(VectorMath, DispatchedFunctionsMatchTheStandardOnes)
{
    for (const Function& f : functions)
        expectMatchesStandard(f, f.vector);
}

// A dense sweep over the ranges the engine uses, in one long run: at most 4 ulp anywhere.
TEST(VectorMath, AccurateAcrossTheEnginesRanges)
{
    struct Sweep
    {
        const Function& f;
        double from, to;
        bool geometric;
    };
    const Sweep sweeps[] = {{functions[0], -30.0, 30.0, false},
                            {functions[1], -100.0, 20.0, false},
                            {functions[2], 1e-30, 1e4, true}};
    for (const Sweep& sweep : sweeps)
    {
        SCOPED_TRACE(sweep.f.name);
        constexpr int count = 20001;
        std::vector<double> x(count), y;
        for (int i = 0; i < count; ++i)
            x[(size_t)i] = sweep.geometric ? sweep.from * std::pow(sweep.to / sweep.from, i / (count - 1.0))
                                           : sweep.from + (sweep.to - sweep.from) * i / (count - 1.0);
        y = x;
        sweep.f.vector(y.data(), count);
        std::int64_t worst = 0;
        double worstAt = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const std::int64_t apart = ulpsApart(y[(size_t)i], sweep.f.reference(x[(size_t)i]));
            if (apart > worst)
                worst = apart, worstAt = x[(size_t)i];
        }
        EXPECT_LE(worst, 4) << "at " << worstAt;
    }
}

template <class Arch, class Kernel>
void runKernel(double* values, int n)
{
    Kernel{}(Arch{}, values, n);
}

template <class Arch>
void expectKernelsMatchTheStandardOnes()
{
    using namespace vecmath::kernels;
    void (*const kernels[])(double*, int) = {runKernel<Arch, Tanh>, runKernel<Arch, Exp>,
                                             runKernel<Arch, Log10>};
    for (size_t i = 0; i < std::size(functions); ++i)
        expectMatchesStandard(functions[i], kernels[i]);
}

TEST(VectorMath, EachKernelMatchesTheStandardFunctions)
{
    expectKernelsMatchTheStandardOnes<vecmath::kernels::Baseline>();
    if (xsimd::available_architectures().fma3_avx2)
        expectKernelsMatchTheStandardOnes<vecmath::kernels::Wide>();
    else
        GTEST_SKIP() << "this processor has no AVX2 with FMA: only the baseline kernels were checked";
}

// Each dispatched function gives exactly its own best kernel's values. Where the wide and baseline
// kernels round differently depends on the compiler, so the arguments are a sweep over each
// function's range, long enough that some of them tell the kernels apart and a wrong choice shows.
TEST(VectorMath, DispatchUsesTheBestKernel)
{
    using namespace vecmath::kernels;
    struct Case
    {
        void (*wide)(double*, int);
        void (*baseline)(double*, int);
    };
    const Case cases[] = {{runKernel<Wide, Tanh>, runKernel<Baseline, Tanh>},
                          {runKernel<Wide, Exp>, runKernel<Baseline, Exp>},
                          {runKernel<Wide, Log10>, runKernel<Baseline, Log10>}};
    const bool wide = xsimd::available_architectures().fma3_avx2;
    constexpr int count = 32768;
    int tellingArguments = 0;
    for (size_t f = 0; f < std::size(functions); ++f)
    {
        SCOPED_TRACE(functions[f].name);
        const Case& c = cases[f];
        std::vector<double> arguments;
        for (int i = 0; i < count; ++i)
            arguments.push_back(f == 2 ? 1e-6 * std::pow(1e7, i / (count - 1.0))
                                       : (f == 0 ? -8.0 + i * (16.0 / count) : -40.0 + i * (45.0 / count)));
        auto onWide = arguments, onBaseline = arguments;
        if (wide)
        {
            c.wide(onWide.data(), count);
            c.baseline(onBaseline.data(), count);
            for (int i = 0; i < count; ++i)
                tellingArguments +=
                    std::memcmp(&onWide[(size_t)i], &onBaseline[(size_t)i], sizeof(double)) != 0;
        }
        for (int call = 0; call < 2; ++call) // the first call resolves the kernel, the second uses it
        {
            auto dispatched = arguments, direct = arguments;
            functions[f].vector(dispatched.data(), count);
            (wide ? c.wide : c.baseline)(direct.data(), count);
            EXPECT_EQ(std::memcmp(dispatched.data(), direct.data(), arguments.size() * sizeof(double)), 0);
        }
    }
    if (wide)
        EXPECT_GT(tellingArguments, 0) << "no argument tells the wide and baseline kernels apart";
}

} // namespace
