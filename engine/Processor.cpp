#include "Processor.h"

#include "../editor/Editor.h"
#include "../state/StateDocument.h"

#include <cmath>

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

    for (int i = 0; i < numValues; ++i)
        otherBank[(size_t)i].store(liveValue(i));

    updateLatency();
    tree.addParameterListener("lookahead", this);
}

Processor::~Processor()
{
    tree.removeParameterListener("lookahead", this);
    cancelPendingUpdate();
}

ParamSnapshot Processor::takeSnapshot() const noexcept
{
    ParamSnapshot snapshot;
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = liveValues[i]->load(std::memory_order_relaxed);
    return snapshot;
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

void Processor::prepareToPlay(double newSampleRate, int)
{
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
    auto snapshot = takeSnapshot();
    if (forceBypass)
        snapshot[idx::bypass] = 1.0f;

    auto mainBus = getBusBuffer(buffer, true, 0);
    auto sidechainBus = getBusBuffer(buffer, true, 1);
    const int numSamples = buffer.getNumSamples();
    if (mainBus.getNumChannels() == 0 || numSamples == 0)
        return;

    const int mainChannels = mainBus.getNumChannels();
    const int sidechainChannels = sidechainBus.getNumChannels();

    if (startOnFirstBlock)
    {
        startOnFirstBlock = false;
        engine.reset(engine.getSampleRate(), snapshot);
    }

    engine.setOversamplingIndex(oversampling.load(std::memory_order_relaxed));
    engine.process(mainBus.getWritePointer(0), mainChannels > 1 ? mainBus.getWritePointer(1) : nullptr,
                   sidechainChannels > 0 ? sidechainBus.getReadPointer(0) : nullptr,
                   sidechainChannels > 1 ? sidechainBus.getReadPointer(1) : nullptr, numSamples, snapshot,
                   telemetry);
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
