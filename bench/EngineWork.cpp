// A fixed amount of engine work for instruction counting (perf stat, callgrind): the benchmark's
// timings wander on a busy machine, instruction counts do not. Run it with two block counts and
// subtract to remove start-up. Given a number of passes, it also times each pass of the blocks and
// prints the fastest in ns per stereo frame, for comparing two builds on a noisy machine.
// "demo" is the default setting on the demo's drums and bass, which the peer bench plays; "processor"
// plays it through the plug-in's processor as a host does, to show what the host path adds;
// "compressing" does the same at the peer bench's matched setting (-24 dB, 4:1, 10 ms, 100 ms). The
// blocks are 512 samples long unless a block size follows the passes (0 passes counts only).
// "monoheavy" is "heavy" on one channel, for the mono share of the colour path.
//   trv_engine_work <default|demo|processor|compressing|automated|mono|lookahead|heavy|monoheavy>
//                   <double|float> <blocks> [passes [block size]]
#include "BenchSignals.h"
#include "DemoSignal.h"
#include "engine/CompressorEngine.h"
#include "engine/Params.h"
#include "engine/Processor.h"
#include "engine/Telemetry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace trv;

namespace
{
constexpr double rate = 48000.0;
constexpr int defaultBlockSize = 512;

template <typename Sample>
int runBlocks(const char* setting, int blocks, int passes, int blockSize)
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
    else if (std::strcmp(setting, "heavy") == 0 || std::strcmp(setting, "monoheavy") == 0)
    {
        stereo = setting[0] != 'm';
        bench::driveAnalogSoft(snapshot);
        oversampling = 3;
    }
    const bool compressing = std::strcmp(setting, "compressing") == 0;
    const bool throughProcessor = compressing || std::strcmp(setting, "processor") == 0;
    const bool demo = throughProcessor || std::strcmp(setting, "demo") == 0;
    if (!automated && !demo && std::strcmp(setting, "default") != 0 && std::strcmp(setting, "mono") != 0 &&
        std::strcmp(setting, "lookahead") != 0 && std::strcmp(setting, "heavy") != 0 &&
        std::strcmp(setting, "monoheavy") != 0)
        return 2;

    auto engine = std::make_unique<CompressorEngine>();
    auto telemetry = std::make_unique<Telemetry>();
    engine->setOversamplingIndex(oversampling);
    engine->reset(rate, snapshot);
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRunning;
    std::unique_ptr<Processor> processor;
    if (throughProcessor)
    {
        juceRunning = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<Processor>();
        if (compressing)
        {
            processor->setValue(idx::threshold, -24.0f);
            processor->setValue(idx::ratio, 4.0f);
            processor->setValue(idx::attack, 10.0f);
            processor->setValue(idx::release, 100.0f);
        }
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
    }
    juce::AudioBuffer<Sample> hostBuffer(2, blockSize);
    juce::MidiBuffer midi;

    std::vector<double> programmeL, programmeR;
    if (demo)
    {
        const auto audio = synthesiseDemoSignal(rate, 10.0);
        programmeL.assign(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
        programmeR.assign(audio.getReadPointer(1), audio.getReadPointer(1) + audio.getNumSamples());
    }
    else
        bench::fillProgramme(programmeL, programmeR, (int)rate, rate);
    const std::vector<Sample> left(programmeL.begin(), programmeL.end()),
        right(programmeR.begin(), programmeR.end());
    const int frames = (int)left.size();
    std::vector<Sample> blockL(blockSize), blockR(blockSize);
    double sum = 0.0, fastest = 0.0;
    for (int pass = 0; pass < std::max(passes, 1); ++pass)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0, position = 0; b < blocks; ++b, position += blockSize)
        {
            if (position + blockSize > frames)
                position = 0;
            std::copy_n(left.begin() + position, blockSize, blockL.begin());
            std::copy_n(right.begin() + position, blockSize, blockR.begin());
            if (automated)
                snapshot[idx::makeup] = (float)(b % 40) * 0.1f;
            if (processor != nullptr)
            {
                hostBuffer.copyFrom(0, 0, blockL.data(), blockSize);
                hostBuffer.copyFrom(1, 0, blockR.data(), blockSize);
                processor->processBlock(hostBuffer, midi);
                blockL[0] = hostBuffer.getSample(0, 0);
            }
            else
                engine->process(blockL.data(), stereo ? blockR.data() : nullptr, (const Sample*)nullptr,
                                (const Sample*)nullptr, blockSize, snapshot, *telemetry);
            sum += (double)blockL[0];
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
            ((double)blocks * blockSize);
        fastest = pass == 0 ? ns : std::min(fastest, ns);
    }
    std::printf("%.17g\n", sum);
    if (passes > 0)
        std::fprintf(stderr, "%s %s: fastest of %d passes %.2f ns per frame\n", setting,
                     typeid(Sample).name(), passes, fastest);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6)
        return 2;
    const int blocks = std::atoi(argv[3]);
    const int passes = argc >= 5 ? std::atoi(argv[4]) : 0;
    const int blockSize = argc == 6 ? std::atoi(argv[5]) : defaultBlockSize;
    if (blockSize < 1 || blockSize > 8192)
        return 2;
    return std::strcmp(argv[2], "float") == 0 ? runBlocks<float>(argv[1], blocks, passes, blockSize)
                                              : runBlocks<double>(argv[1], blocks, passes, blockSize);
}
