// A fixed amount of engine work for instruction counting (perf stat, callgrind): the benchmark's
// timings wander on a busy machine, instruction counts do not. Run it with two block counts and
// subtract to remove start-up.
//   trv_engine_work <default|automated|mono|lookahead|heavy> <double|float> <blocks>
#include "BenchSignals.h"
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
    // "automated": the makeup moves every block, as host automation does, so the ramps never rest.
    const bool automated = std::strcmp(setting, "automated") == 0;
    if (std::strcmp(setting, "mono") == 0)
        stereo = false;
    else if (std::strcmp(setting, "lookahead") == 0)
        bench::lookahead10(snapshot);
    else if (std::strcmp(setting, "heavy") == 0)
    {
        bench::driveAnalogSoft(snapshot);
        oversampling = 3;
    }
    else if (!automated && std::strcmp(setting, "default") != 0)
        return 2;

    auto engine = std::make_unique<CompressorEngine>();
    auto telemetry = std::make_unique<Telemetry>();
    engine->setOversamplingIndex(oversampling);
    engine->reset(rate, snapshot);

    std::vector<double> programmeL, programmeR;
    bench::fillProgramme(programmeL, programmeR, (int)rate, rate);
    const std::vector<Sample> left(programmeL.begin(), programmeL.end()),
        right(programmeR.begin(), programmeR.end());
    const int frames = (int)left.size();
    std::vector<Sample> blockL(blockSize), blockR(blockSize);
    double sum = 0.0;
    for (int b = 0, position = 0; b < blocks; ++b, position += blockSize)
    {
        if (position + blockSize > frames)
            position = 0;
        std::copy_n(left.begin() + position, blockSize, blockL.begin());
        std::copy_n(right.begin() + position, blockSize, blockR.begin());
        if (automated)
            snapshot[idx::makeup] = (float)(b % 40) * 0.1f;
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
