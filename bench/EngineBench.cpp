// Cost of the engine per stereo frame at 48 kHz for the main settings, float and double. The colour
// rows are held against the arithmetic floors of trv_colour_floor_bench (ColourFloorBench.cpp).
#include "BenchSignals.h"
#include "engine/CompressorEngine.h"
#include "engine/ParamTable.h"
#include "engine/Telemetry.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace trv;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The adjust function edits a snapshot that already holds paramDefaults, so it writes only what
// differs from them.
struct Setting
{
    const char* name;
    // An index, not the factor itself: the settings below use 2 for the 4x rows and 3 for the 8x
    // rows.
    int oversampling;
    bool stereo;
    void (*adjust)(ParamSnapshot&);
};

// Leaves the snapshot at paramDefaults; Rig calls adjust without a null check, so even the plain
// setting needs a function.
void defaults(ParamSnapshot&) {}
using bench::driveAnalogSoft;
using bench::driveSoft;
using bench::lookahead10;

template <typename Sample>
struct Rig
{
    std::unique_ptr<CompressorEngine> engine = std::make_unique<CompressorEngine>();
    std::unique_ptr<Telemetry> telemetry = std::make_unique<Telemetry>();
    ParamSnapshot snapshot = paramDefaults;
    std::vector<Sample> left, right, blockL, blockR;
    int position = 0;

    explicit Rig(const Setting& setting)
    {
        // The snapshot and the oversampling index are settled before reset, which receives the
        // finished snapshot.
        setting.adjust(snapshot);
        engine->setOversamplingIndex(setting.oversampling);
        engine->reset(rate, snapshot);
        std::vector<double> l, r;
        // One second of programme, 48000 frames, generated in double and converted to Sample up
        // front, so the conversion is not timed.
        bench::fillProgramme(l, r, (int)rate, rate);
        left.assign(l.begin(), l.end());
        right.assign(r.begin(), r.end());
        blockL.resize(blockSize);
        blockR.resize(blockSize);
    }

    void block(bool stereo)
    {
        // Only whole blocks are played: after 93 of them position is 47616, and 47616 + 512
        // exceeds 48000, so the programme restarts and its last 384 frames go unused.
        if (position + blockSize > (int)left.size())
            position = 0;
        // The engine gets a fresh copy each time, so its output never becomes the next lap's
        // input. The copying is part of the measured time.
        std::copy_n(left.begin() + position, blockSize, blockL.begin());
        std::copy_n(right.begin() + position, blockSize, blockR.begin());
        position += blockSize;
        // A null right channel selects mono. The casts give the two null inputs a sample type,
        // which a bare nullptr lacks.
        engine->process(blockL.data(), stereo ? blockR.data() : nullptr, (const Sample*)nullptr,
                        (const Sample*)nullptr, blockSize, snapshot, *telemetry);
        benchmark::DoNotOptimize(blockL.data());
    }
};

void reportPerFrame(benchmark::State& state)
{
    // Rate plus invert yields seconds per frame: 1000 iterations of 512 frames in 5.12 ms give 10
    // ns. A mono frame counts the same as a stereo one.
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Sample>
void engineBench(benchmark::State& state, Setting setting)
{
    Rig<Sample> rig(setting);
    // Untimed warm-up of 51200 frames, a little over one lap of the programme, so that timing
    // starts with the engine's states already moving.
    for (int i = 0; i < 100; ++i)
        rig.block(setting.stereo);
    for (auto _ : state)
        rig.block(setting.stereo);
    reportPerFrame(state);
}

const Setting defaultPreset{"default", 2, true, defaults};
const Setting os4Drive{"4x_drive_soft", 2, true, driveSoft};
const Setting os8Heavy{"8x_drive_analog_soft", 3, true, driveAnalogSoft};
const Setting lookahead{"lookahead_10ms", 2, true, lookahead10};
const Setting mono{"mono_default", 2, false, defaults};
const Setting mono8{"mono_8x_drive_analog_soft", 3, false, driveAnalogSoft};

// Loud audio, then silence: the decaying filter and detector states pass through the subnormal
// range. Run with and without flush-to-zero to see what subnormals cost.
template <bool flushDenormals>
void silenceAfterLoud(benchmark::State& state, bool silent)
{
    // Flush-to-zero and denormals-are-zero, as a host may set them.
    const unsigned int savedMode = _mm_getcsr();
    // The mode belongs to the thread, so it is set before any engine work here; the OR keeps the
    // other control bits.
    if (flushDenormals)
        _mm_setcsr(savedMode | 0x8040);
    Rig<float> rig(defaultPreset);
    for (int i = 0; i < (int)rate / blockSize; ++i)
        rig.block(true);
    if (silent)
    {
        // Only the input is zeroed. The engine is not reset, since its leftover states are what
        // must decay.
        std::fill(rig.left.begin(), rig.left.end(), 0.0f);
        std::fill(rig.right.begin(), rig.right.end(), 0.0f);
        for (int i = 0; i < 10 * (int)rate / blockSize; ++i) // 10 s of silence first
            rig.block(true);
    }
    for (auto _ : state)
        rig.block(true);
    reportPerFrame(state);
    // Restored so that benchmarks run later on this thread do not inherit the flush mode.
    _mm_setcsr(savedMode);
}
void engineDouble(benchmark::State& state, Setting setting)
{
    engineBench<double>(state, setting);
}
void engineFloat(benchmark::State& state, Setting setting)
{
    engineBench<float>(state, setting);
}
void denormals(benchmark::State& state, bool silent)
{
    silenceAfterLoud<false>(state, silent);
}
void denormalsFlushed(benchmark::State& state, bool silent)
{
    silenceAfterLoud<true>(state, silent);
}
} // namespace

BENCHMARK_CAPTURE(engineDouble, default_double, defaultPreset);
BENCHMARK_CAPTURE(engineFloat, default_float, defaultPreset);
BENCHMARK_CAPTURE(engineDouble, os4_drive_soft_double, os4Drive);
BENCHMARK_CAPTURE(engineFloat, os4_drive_soft_float, os4Drive);
BENCHMARK_CAPTURE(engineDouble, os8_drive_analog_soft_double, os8Heavy);
BENCHMARK_CAPTURE(engineFloat, os8_drive_analog_soft_float, os8Heavy);
BENCHMARK_CAPTURE(engineDouble, lookahead_10ms_double, lookahead);
BENCHMARK_CAPTURE(engineDouble, mono_default_double, mono);
BENCHMARK_CAPTURE(engineFloat, mono_default_float, mono);
BENCHMARK_CAPTURE(engineDouble, mono_os8_heavy_double, mono8);
// The loud rows are the baseline: same setting and mode, differing from the silence rows only in
// input.
BENCHMARK_CAPTURE(denormals, loud, false);
BENCHMARK_CAPTURE(denormals, silence_after_loud, true);
BENCHMARK_CAPTURE(denormalsFlushed, loud_ftz, false);
BENCHMARK_CAPTURE(denormalsFlushed, silence_after_loud_ftz, true);

BENCHMARK_MAIN();
