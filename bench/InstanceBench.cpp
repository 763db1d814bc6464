// What opening a project with many TORVIK inserts costs: 64 instances created, prepared for playback
// and destroyed, as the processor class in this process and through the built bundle as a VST3
// host makes them. Prints the time per instance.
#include "HostedPlugin.h"
#include "engine/Processor.h"

#include <benchmark/benchmark.h>

#include <filesystem>

#include <memory>
#include <vector>

using namespace trv;

namespace
{
constexpr int instances = 64;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void perInstance(benchmark::State& state)
{
    state.counters["per instance"] = benchmark::Counter(
        (double)(state.iterations() * instances), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processors(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<Processor>> all;
        for (int i = 0; i < instances; ++i)
        {
            all.push_back(std::make_unique<Processor>());
            all.back()->setRateAndBufferSizeDetails(rate, blockSize);
            all.back()->prepareToPlay(rate, blockSize);
        }
        all.clear();
    }
    perInstance(state);
}

void bundleInstances(benchmark::State& state)
{
    // The module is scanned once, as a host scans before it opens projects.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    const auto bundle = std::filesystem::weakly_canonical(std::filesystem::path(TRV_VST3_PATH));
    format.findAllTypesForFile(types, juce::String(bundle.string()));
    if (types.isEmpty())
    {
        state.SkipWithError("the bundle has no plug-in: " TRV_VST3_PATH);
        return;
    }
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> all;
        for (int i = 0; i < instances; ++i)
        {
            juce::String error;
            all.push_back(format.createInstanceFromDescription(*types[0], rate, blockSize, error));
            if (all.back() == nullptr)
            {
                state.SkipWithError(error.toRawUTF8());
                return;
            }
            all.back()->prepareToPlay(rate, blockSize);
        }
        for (auto& instance : all)
            instance->releaseResources();
        all.clear();
    }
    perInstance(state);
}

BENCHMARK(processors)
    ->Name("64 processors created, prepared, destroyed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(bundleInstances)
    ->Name("64 VST3 instances created, prepared, destroyed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
