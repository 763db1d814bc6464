#pragma once

// Shared fixtures for the engine tests: snapshots with a few values changed, test signals, and a
// runner that feeds the real engine in blocks.
#include "engine/CompressorEngine.h"
#include "engine/DspMath.h"
#include "engine/ParamTable.h"
#include "engine/Telemetry.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace trv::test
{

// The engine's own constant (M_PI is not standard C++ and MinGW's strict mode lacks it).
using trv::pi;

using Setting = std::pair<int, float>;

inline ParamSnapshot snapshotWith(const std::vector<Setting>& settings)
{
    ParamSnapshot snapshot = paramDefaults;
    for (const auto& [index, value] : settings)
        snapshot[(size_t)index] = value;
    return snapshot;
}

// Deterministic programme material: two tones under a moving envelope, noise bursts and a couple of
// loud transients, different per channel.
inline std::vector<double> programme(int length, double rate, int channel, double level = 0.8)
{
    std::vector<double> out((size_t)length);
    std::uint32_t noise = 0x1234567u + (std::uint32_t)channel * 7919u;
    const double f1 = channel == 0 ? 180.0 : 260.0, f2 = channel == 0 ? 2900.0 : 4100.0;
    for (int n = 0; n < length; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = n / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * pi * (channel == 0 ? 5.0 : 7.0) * t);
        const double burst = (n / 1500) % 3 == 1 ? ((double)(noise >> 8) / 8388608.0 - 1.0) * 0.5 : 0.0;
        double x = envelope * (0.7 * std::sin(2.0 * pi * f1 * t) + 0.3 * std::sin(2.0 * pi * f2 * t)) + burst;
        if (n % 4000 == 2000)
            x += 1.5; // transient well above full scale
        out[(size_t)n] = level * x;
    }
    return out;
}

// Runs the engine over whole buffers in blocks of blockSize.
struct EngineRig
{
    std::unique_ptr<CompressorEngine> engine = std::make_unique<CompressorEngine>();
    std::unique_ptr<Telemetry> telemetry = std::make_unique<Telemetry>();
    double rate = 48000.0;

    EngineRig(double sampleRate, const ParamSnapshot& snapshot, int osIndex = 2) : rate(sampleRate)
    {
        engine->setOversamplingIndex(osIndex);
        engine->reset(sampleRate, snapshot);
    }

    template <typename Sample>
    void run(std::vector<Sample>* left, std::vector<Sample>* right, const std::vector<Sample>* sc0,
             const std::vector<Sample>* sc1, const ParamSnapshot& snapshot, int blockSize = 256)
    {
        const int length = (int)left->size();
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min(blockSize, length - start);
            engine->process(left->data() + start, right != nullptr ? right->data() + start : nullptr,
                            sc0 != nullptr ? sc0->data() + start : nullptr,
                            sc1 != nullptr ? sc1->data() + start : nullptr, n, snapshot, *telemetry);
        }
    }

    // Mono/stereo convenience: processes in place, returns the output.
    std::vector<double> runMono(std::vector<double> signal, const ParamSnapshot& snapshot,
                                int blockSize = 256)
    {
        run<double>(&signal, nullptr, nullptr, nullptr, snapshot, blockSize);
        return signal;
    }
};

inline double maxAbsDifference(const std::vector<double>& a, const std::vector<double>& b, int from = 0)
{
    double worst = 0.0;
    for (size_t i = (size_t)from; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

inline double peakOf(const std::vector<double>& a, int from = 0, int to = -1)
{
    double peak = 0.0;
    const size_t end = to < 0 ? a.size() : (size_t)to;
    for (size_t i = (size_t)from; i < end; ++i)
        peak = std::max(peak, std::abs(a[i]));
    return peak;
}

inline double db(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace trv::test
