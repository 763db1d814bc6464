// A fixed amount of engine work for instruction counting (perf stat, callgrind): the benchmark's
// timings wander on a busy machine, instruction counts do not. Run it with two block counts and
// subtract to remove start-up.
//   trv_engine_work <default|mono|lookahead|heavy> <double|float> <blocks>
#include "engine/CompressorEngine.h"
#include "engine/Params.h"
#include "engine/Telemetry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace trv;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

template <typename Sample>
int runBlocks(const char* setting, int blocks)
{
    ParamSnapshot snapshot = paramDefaults;
    int oversampling = 2;
    bool stereo = true;
    if (std::strcmp(setting, "mono") == 0)
        stereo = false;
    else if (std::strcmp(setting, "lookahead") == 0)
        snapshot[idx::lookahead] = 6.0f;
    else if (std::strcmp(setting, "heavy") == 0)
    {
        snapshot[idx::drive] = 60.0f;
        snapshot[idx::clip] = 2.0f;
        snapshot[idx::analog] = 1.0f;
        oversampling = 3;
    }
    else if (std::strcmp(setting, "default") != 0)
        return 2;

    auto engine = std::make_unique<CompressorEngine>();
    auto telemetry = std::make_unique<Telemetry>();
    engine->setOversamplingIndex(oversampling);
    engine->reset(rate, snapshot);

    const int frames = (int)rate;
    std::vector<Sample> left((size_t)frames), right((size_t)frames);
    for (int n = 0; n < frames; ++n)
    {
        const double t = n / rate;
        const double envelope = 0.6 + 0.4 * std::sin(2.0 * M_PI * 3.0 * t);
        left[(size_t)n] = (Sample)(envelope * (0.6 * std::sin(2.0 * M_PI * 220.0 * t) +
                                               0.3 * std::sin(2.0 * M_PI * 3150.0 * t)));
        right[(size_t)n] = (Sample)(envelope * (0.6 * std::sin(2.0 * M_PI * 331.0 * t) +
                                                0.3 * std::sin(2.0 * M_PI * 2710.0 * t)));
    }
    std::vector<Sample> blockL(blockSize), blockR(blockSize);
    double sum = 0.0;
    for (int b = 0, position = 0; b < blocks; ++b, position += blockSize)
    {
        if (position + blockSize > frames)
            position = 0;
        std::copy_n(left.begin() + position, blockSize, blockL.begin());
        std::copy_n(right.begin() + position, blockSize, blockR.begin());
        engine->process(blockL.data(), stereo ? blockR.data() : nullptr, (const Sample*)nullptr,
                        (const Sample*)nullptr, blockSize, snapshot, *telemetry);
        sum += (double)blockL[0];
    }
    std::printf("%.17g\n", sum);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int blocks = std::atoi(argv[3]);
    return std::strcmp(argv[2], "float") == 0 ? runBlocks<float>(argv[1], blocks)
                                              : runBlocks<double>(argv[1], blocks);
}
