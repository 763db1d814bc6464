#include "Processor.h"

#include "../editor/Editor.h"
#include "../state/StateDocument.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trv
{

Processor::BusesProperties Processor::makeBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), false);
}

Processor::Processor() : juce::AudioProcessor(makeBuses()), tree(*this, nullptr, "QuillonState", layout())
{
    for (int i = 0; i < numValues; ++i)
    {
        if (i == idx::lp)
            liveValues[(size_t)i] = &lp;
        else if (i == idx::keyGain)
            liveValues[(size_t)i] = &keyGain;
        else
            liveValues[(size_t)i] = tree.getRawParameterValue(paramSpecs[(size_t)i].id);
        jassert(liveValues[(size_t)i] != nullptr);
    }
    bypassParameter = tree.getParameter("bypass");
    cacheBusChannels();

    for (int i = 0; i < numValues; ++i)
        otherBank[(size_t)i].store(liveValue(i));

    updateLatency();
    tree.addParameterListener("lookahead", this);
    for (int i = 0; i < numValues; ++i)
        if (isHostParam(i))
            tree.addParameterListener(paramSpecs[(size_t)i].id, &hostChanges);
}

Processor::~Processor()
{
    for (int i = 0; i < numValues; ++i)
        if (isHostParam(i))
            tree.removeParameterListener(paramSpecs[(size_t)i].id, &hostChanges);
    tree.removeParameterListener("lookahead", this);
    cancelPendingUpdate();
}

namespace
{
// Every value at once, without a loop: a load through a pointer and a store each, every block.
template <std::size_t... index>
ParamSnapshot loadValues(const std::array<std::atomic<float>*, numValues>& values,
                         std::index_sequence<index...>) noexcept
{
    return {values[index]->load(std::memory_order_relaxed)...};
}
} // namespace

ParamSnapshot Processor::takeSnapshot() const noexcept
{
    return loadValues(liveValues, std::make_index_sequence<numValues>());
}

const ParamSnapshot& Processor::blockSnapshot() noexcept
{
    const std::uint32_t changes = hostChanges.changes.load(std::memory_order_acquire);
    if (!lastSnapshotRead || changes != lastSnapshotChanges)
    {
        lastSnapshot = takeSnapshot();
        lastSnapshotChanges = changes;
        lastSnapshotRead = true;
    }
    else
    {
        // The hidden settings are no host parameters and tell no listener: they are read every time.
        lastSnapshot[idx::lp] = lp.load(std::memory_order_relaxed);
        lastSnapshot[idx::keyGain] = keyGain.load(std::memory_order_relaxed);
    }
    return lastSnapshot;
}

juce::RangedAudioParameter* Processor::hostParameter(int index) const
{
    if (index < 0 || index >= numValues || !isHostParam(index))
        return nullptr;
    return tree.getParameter(paramSpecs[(size_t)index].id);
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mainIn = layouts.getMainInputChannelSet();

    if (mainIn != mono && mainIn != stereo)
        return false;
    if (layouts.getMainOutputChannelSet() != mainIn)
        return false;
    if (layouts.inputBuses.size() != 2)
        return false;

    const auto sidechain = layouts.inputBuses.getReference(1);
    return sidechain.isDisabled() || sidechain == mono || sidechain == stereo;
}

void Processor::processorLayoutsChanged()
{
    cacheBusChannels();
}

void Processor::cacheBusChannels() noexcept
{
    mainChannelCount.store(getChannelCountOfBus(true, 0), std::memory_order_relaxed);
    sidechainFirstChannel.store(getChannelIndexInProcessBlockBuffer(true, 1, 0), std::memory_order_relaxed);
    sidechainChannelCount.store(getChannelCountOfBus(true, 1), std::memory_order_relaxed);
}

void Processor::prepareToPlay(double newSampleRate, int)
{
    cacheBusChannels();
    sampleRate.exchange(newSampleRate);
    engine.reset(newSampleRate, takeSnapshot());
    // JUCE's LV2 client prepares the processor while the host instantiates it, before the host has
    // restored the session or sent a single value, and does nothing when the host activates it. The
    // engine therefore starts again from the values of the first block, as a VST3 host's prepare after
    // a restore gives it, instead of gliding there from the defaults.
    startOnFirstBlock = wrapperType == wrapperType_LV2;
    updateLatency();
}

void Processor::reset()
{
    engine.reset(engine.getSampleRate(), takeSnapshot());
}

template <typename Sample>
void Processor::runEngine(juce::AudioBuffer<Sample>& buffer, bool forceBypass) noexcept
{
    // Decaying filter and detector states would otherwise crawl through the subnormal range after
    // loud audio stops, which costs far more per sample than the audio did.
    juce::ScopedNoDenormals noDenormals;
    ParamSnapshot bypassed;
    const ParamSnapshot* snapshotIn = &blockSnapshot();
    if (forceBypass)
    {
        bypassed = *snapshotIn;
        bypassed[idx::bypass] = 1.0f;
        snapshotIn = &bypassed;
    }
    const ParamSnapshot& snapshot = *snapshotIn;

    // A buffer with fewer channels than the layout has (which no host should hand over) loses the
    // missing ones instead of reading past its channel list.
    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int mainChannels = std::min(mainChannelCount.load(std::memory_order_relaxed), bufferChannels);
    const int sidechainFirst = sidechainFirstChannel.load(std::memory_order_relaxed);
    const int sidechainChannels =
        std::clamp(bufferChannels - sidechainFirst, 0, sidechainChannelCount.load(std::memory_order_relaxed));
    if (mainChannels == 0 || numSamples == 0)
        return;
    Sample* const* const channels = buffer.getArrayOfWritePointers();
    const Sample* const* const sidechain = channels + sidechainFirst;

    if (startOnFirstBlock)
    {
        startOnFirstBlock = false;
        engine.reset(engine.getSampleRate(), snapshot);
    }

    engine.setOversamplingIndex(oversampling.load(std::memory_order_relaxed));
    engine.process(channels[0], mainChannels > 1 ? channels[1] : nullptr,
                   sidechainChannels > 0 ? sidechain[0] : nullptr,
                   sidechainChannels > 1 ? sidechain[1] : nullptr, numSamples, snapshot, telemetry);
}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runEngine(buffer, false);
}
void Processor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    runEngine(buffer, false);
}
void Processor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runEngine(buffer, true);
}
void Processor::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    runEngine(buffer, true);
}

double Processor::getTailLengthSeconds() const
{
    return lookaheadMs(liveValue(idx::lookahead)) * 0.001 + 0.003;
}

juce::AudioProcessorParameter* Processor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor(*this);
}

void Processor::parameterChanged(const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();
    else
        triggerAsyncUpdate();
}

void Processor::handleAsyncUpdate()
{
    updateLatency();
}

void Processor::updateLatency()
{
    setLatencySamples(lookaheadSamples(sampleRate.load(), liveValue(idx::lookahead)) + 24);
}

void Processor::setHostParam(int index, float value)
{
    auto* parameter = hostParameter(index);
    if (parameter == nullptr)
        return;
    // A non-finite value would pass the parameter's clamping unchanged and reach the engine.
    if (!std::isfinite(value))
        value = paramSpecs[(size_t)index].fallback;
    const float normalised = parameter->convertTo0to1(value);
    if (normalised == parameter->getValue())
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

void Processor::setValue(int index, float value)
{
    if (index == idx::lp)
        lp.exchange(std::isfinite(value) ? juce::jlimit(500.0f, 20000.0f, value) : 20000.0f);
    else if (index == idx::keyGain)
        keyGain.exchange(std::isfinite(value) ? juce::jlimit(-24.0f, 24.0f, value) : 0.0f);
    else
        setHostParam(index, value);
}

void Processor::getStateInformation(juce::MemoryBlock& dest)
{
    writeStateBlock(*this, dest);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    readStateBlock(*this, data, sizeInBytes);
}

} // namespace trv

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new trv::Processor();
}
