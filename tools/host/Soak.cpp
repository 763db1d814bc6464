#include "Soak.h"

#include "AllocationHook.h"
#include "engine/Processor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace trv
{

namespace
{
constexpr int largestBlock = 8192;
constexpr int maxProblemsPerRun = 5;

// What the two worker threads count while a run lasts.
struct RunCounters
{
    std::atomic<juce::int64> blocks{0}, samples{0}, largerThanPrepared{0}, nonFinite{0}, changes{0};
};

struct Run
{
    const char* path; // "VST3" or "processor"
    double sampleRate;
    int mainChannels, sidechainChannels, prepared, largest;
    bool doublePrecision;

    juce::String name() const
    {
        return juce::String(path) + " " + juce::String(sampleRate, 0) + " Hz " +
               (mainChannels == 1 ? "mono" : "stereo") + (sidechainChannels > 0 ? ", sidechain" : "") +
               (doublePrecision ? ", double" : ", float") + ", prepared " + juce::String(prepared) +
               ", blocks up to " + juce::String(largest);
    }
};

juce::AudioChannelSet channelSet(int channels)
{
    return channels == 0   ? juce::AudioChannelSet::disabled()
           : channels == 1 ? juce::AudioChannelSet::mono()
                           : juce::AudioChannelSet::stereo();
}

bool applyLayout(juce::AudioProcessor& processor, int mainChannels, int sidechainChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(mainChannels));
    if (processor.getBusCount(true) > 1)
        layout.inputBuses.add(channelSet(sidechainChannels));
    layout.outputBuses.add(channelSet(mainChannels));
    return processor.setBusesLayout(layout);
}

juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

void restore(juce::AudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation(state.getData(), (int)state.getSize());
}

// A second of finite programme per channel: tones under a moving envelope, noise and transients
// beyond full scale, different in each channel.
std::vector<std::vector<float>> makeProgramme(double sampleRate, int channels, juce::int64 seed)
{
    juce::Random random(seed);
    const int length = (int)sampleRate;
    std::vector<std::vector<float>> programme((size_t)channels, std::vector<float>((size_t)length));
    for (int ch = 0; ch < channels; ++ch)
    {
        const double tone = 110.0 * (ch + 1), envelopeRate = 3.0 + ch;
        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            const double envelope =
                0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * envelopeRate * t);
            double x = envelope * std::sin(2.0 * juce::MathConstants<double>::pi * tone * t) +
                       0.3 * (random.nextFloat() * 2.0f - 1.0f);
            if (n % 9973 == 0)
                x += 2.5; // a transient well above full scale
            programme[(size_t)ch][(size_t)n] = (float)x;
        }
    }
    return programme;
}

// The audio thread: random blocks, half of them within the prepared size and half anywhere up to
// 8192 samples, until told to stop.
template <typename Sample>
void playBlocks(juce::AudioProcessor& plugin, const Run& run,
                const std::vector<std::vector<float>>& programme, juce::int64 seed,
                const std::atomic<bool>& stop, RunCounters& counters)
{
    const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<Sample> buffer(channels, largestBlock);
    juce::MidiBuffer midi;
    juce::Random random(seed);
    const int length = (int)programme[0].size();
    int position = 0;

    while (!stop.load())
    {
        // Half of the blocks within the prepared size, the others anywhere up to the largest.
        const int n = random.nextBool() ? 1 + random.nextInt(run.prepared) : 1 + random.nextInt(run.largest);
        buffer.setSize(channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& source = programme[(size_t)ch % programme.size()];
            auto* destination = buffer.getWritePointer(ch);
            for (int k = 0; k < n; ++k)
                destination[k] = (Sample)source[(size_t)((position + k) % length)];
        }

        {
            allocationHook::ThreadWatch watch;
            plugin.processBlock(buffer, midi);
        }
        midi.clear();

        juce::int64 nonFinite = 0;
        for (int ch = 0; ch < run.mainChannels; ++ch)
            for (int k = 0; k < n; ++k)
                nonFinite += std::isfinite(buffer.getSample(ch, k)) ? 0 : 1;
        counters.nonFinite += nonFinite;
        counters.blocks += 1;
        counters.samples += n;
        counters.largerThanPrepared += n > run.prepared ? 1 : 0;
        position = (position + n) % length;
    }
}

// The automation thread: every parameter in turn gets random values, in-between steps included,
// each change wrapped in a gesture as a host's automation lane writes it.
void automate(juce::AudioProcessor& plugin, juce::int64 seed, const std::atomic<bool>& stop,
              RunCounters& counters)
{
    juce::Random random(seed);
    const auto& parameters = plugin.getParameters();
    while (!stop.load())
    {
        auto* parameter = parameters[random.nextInt(parameters.size())];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(random.nextFloat());
        parameter->endChangeGesture();
        counters.changes += 1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The plug-in's own document in a state, as text (empty when there is none): the state itself, or
// inside a VST3 host's state its component's part.
juce::String componentDocument(const juce::MemoryBlock& hostState)
{
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (head == nullptr)
        return {};
    if (!head->hasTagName("VST3PluginState"))
        return head->toString();
    auto* component = head->getChildByName("IComponent");
    if (component == nullptr)
        return {};
    juce::MemoryBlock block;
    block.fromBase64Encoding(component->getAllSubText());
    auto document = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    return document != nullptr ? document->toString() : juce::String();
}

// Where two documents part, for the report.
juce::String firstDifference(const juce::String& a, const juce::String& b)
{
    int i = 0;
    while (i < a.length() && i < b.length() && a[i] == b[i])
        ++i;
    const int from = std::max(0, i - 40);
    return "saved \"" + a.substring(from, i + 40) + "\", read back \"" + b.substring(from, i + 40) + "\"";
}

// The message thread's part while the workers run: save, restore into both instances, compare.
void cycleStates(juce::AudioProcessor& live, juce::AudioProcessor& idle, const Run& run, double seconds,
                 SoakReport& report)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int problemsHere = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        const auto state = stateOf(live);
        restore(idle, state);
        const auto saved = componentDocument(state);
        const auto readBack = componentDocument(stateOf(idle));
        ++report.stateRoundTrips;
        if (saved.isEmpty() || saved != readBack)
        {
            ++report.stateMismatches;
            if (++problemsHere <= maxProblemsPerRun)
                report.problems.add(run.name() + ": restored state reads back different: " +
                                    firstDifference(saved, readBack));
        }
        restore(live, state); // while the audio and automation threads run
    }
}

void soakOne(juce::AudioProcessor& plugin, juce::AudioProcessor& idle, const Run& run,
             const SoakOptions& options, juce::int64 seed, SoakReport& report)
{
    plugin.releaseResources();
    if (!applyLayout(plugin, run.mainChannels, run.sidechainChannels))
    {
        report.problems.add(run.name() + ": layout refused");
        return;
    }
    const bool useDouble = run.doublePrecision && plugin.supportsDoublePrecisionProcessing();
    plugin.setProcessingPrecision(useDouble ? juce::AudioProcessor::doublePrecision
                                            : juce::AudioProcessor::singlePrecision);
    plugin.prepareToPlay(run.sampleRate, run.prepared);

    const auto programme = makeProgramme(run.sampleRate, run.mainChannels + run.sidechainChannels, seed);
    RunCounters counters;
    std::atomic<bool> stop{false};
    const int allocationsBefore = allocationHook::count();

    std::thread audio(
        [&]
        {
            if (useDouble)
                playBlocks<double>(plugin, run, programme, seed + 1, stop, counters);
            else
                playBlocks<float>(plugin, run, programme, seed + 1, stop, counters);
        });
    std::thread automation([&] { automate(plugin, seed + 2, stop, counters); });
    cycleStates(plugin, idle, run, options.secondsPerRun, report);
    stop = true;
    audio.join();
    automation.join();
    plugin.releaseResources();

    const int allocations = allocationHook::count() - allocationsBefore;
    const bool throughBundle = juce::String(run.path) == "VST3";
    report.runs += 1;
    report.blocks += counters.blocks;
    report.samples += counters.samples;
    report.blocksLargerThanPrepared += counters.largerThanPrepared;
    report.automationChanges += counters.changes;
    report.nonFiniteSamples += counters.nonFinite;
    (throughBundle ? report.clientLayerAllocations : report.audioThreadAllocations) += allocations;
    if (counters.nonFinite > 0)
        report.problems.add(run.name() + ": " + juce::String(counters.nonFinite.load()) +
                            " non-finite output samples from finite input");
    if (allocations > 0 && !throughBundle)
        report.problems.add(run.name() + ": " + juce::String(allocations) +
                            " allocations on the audio thread");
    if (counters.blocks == 0)
        report.problems.add(run.name() + ": no block was processed");
}
} // namespace

juce::var SoakReport::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty("passed", passed());
    object->setProperty("runs", runs);
    object->setProperty("blocks", blocks);
    object->setProperty("samples", samples);
    object->setProperty("blocksLargerThanPrepared", blocksLargerThanPrepared);
    object->setProperty("automationChanges", automationChanges);
    object->setProperty("stateRoundTrips", stateRoundTrips);
    object->setProperty("stateMismatches", stateMismatches);
    object->setProperty("nonFiniteSamples", nonFiniteSamples);
    object->setProperty("audioThreadAllocations", audioThreadAllocations);
    object->setProperty("clientLayerAllocations", clientLayerAllocations);
    object->setProperty("allocationHookWatchesMalloc", allocationHookWatchesMalloc);
    object->setProperty("allocationsCountedInModuleOnly", allocationsCountedInModuleOnly);
    juce::Array<juce::var> lines;
    for (const auto& line : problems)
        lines.add(line);
    object->setProperty("problems", lines);
    return juce::var(object);
}

namespace
{
// Every rate, mono and stereo, with and without a sidechain; each layout meets both precisions across
// the rates.
void soakEveryLayout(juce::AudioProcessor& live, juce::AudioProcessor& idle, const char* path,
                     bool beyondPrepared, const SoakOptions& options, juce::int64& seed, SoakReport& report)
{
    juce::Random random(seed);
    const int preparedSizes[] = {32, 256, 512, 1024, 4096, largestBlock};
    for (int rateIndex = 0; rateIndex < options.sampleRates.size(); ++rateIndex)
        for (const int mainChannels : {1, 2})
            for (const int sidechainChannels : {0, 2})
            {
                const bool doublePrecision = (rateIndex + mainChannels + sidechainChannels / 2) % 2 == 1;
                const int prepared = preparedSizes[random.nextInt(beyondPrepared ? 5 : 6)];
                const Run run{
                    path,     options.sampleRates[rateIndex],           mainChannels,   sidechainChannels,
                    prepared, beyondPrepared ? largestBlock : prepared, doublePrecision};
                soakOne(live, idle, run, options, seed++, report);
            }
}
} // namespace

SoakReport soak(HostedPlugin& live, HostedPlugin& idle, const SoakOptions& options)
{
    SoakReport report;
    report.allocationHookWatchesMalloc = allocationHook::watchesMalloc();
    juce::int64 seed = options.seed;

    // Through the bundle, as a VST3 host must: never a block longer than the plug-in was set up for
    // (the framework's VST3 client layer copies each block into buffers of that length). The host's
    // own side of the connection allocates while it prepares a block, so only the module's
    // allocations are counted; the client layer in the module (JUCE 7.0.5) copies each bus's channel
    // map on every block, so they are reported apart and do not fail the run.
    if (options.throughBundle)
    {
        report.allocationsCountedInModuleOnly = allocationHook::countOnlyCallsFrom(options.moduleFileName);
        soakEveryLayout(live.instance(), idle.instance(), "VST3", false, options, seed, report);
    }

    // The same processor class in this process, where the framework lets a host send blocks longer
    // than prepared, up to 8192 samples; every allocation of the audio thread counts.
    if (options.onProcessor)
    {
        allocationHook::countAllCalls();
        Processor processor, idleProcessor;
        soakEveryLayout(processor, idleProcessor, "processor", true, options, seed, report);
    }
    return report;
}

} // namespace trv
