#pragma once

#include "CompressorEngine.h"
#include "Params.h"
#include "Telemetry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace trv
{

// The plug-in object the host talks to: parameters, engine, telemetry, the second A/B bank and the
// persisted editor settings.
class Processor : public juce::AudioProcessor,
                  public juce::AudioProcessorValueTreeState::Listener,
                  public juce::AsyncUpdater
{
public:
    Processor();
    ~Processor() override;

    const juce::String getName() const override { return "TORVIK"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void handleAsyncUpdate() override;

    // The single write path for one of the 23 values: clamps the hidden settings, and brackets a
    // host parameter change in one gesture (nothing happens when the value is already there).
    void setValue(int index, float value);

    // Sets a choice parameter by the setValue rule (normalise, compare, one gesture on change).
    void setHostParam(int index, float value);

    float liveValue(int index) const { return liveValues[(size_t)index]->load(std::memory_order_relaxed); }
    ParamSnapshot takeSnapshot() const noexcept;
    void updateLatency();

    // Banks, presets and imports (defined with the state code).
    void swapBanks();
    void copyToOtherBank();
    void loadFactoryPreset(int row);
    bool matchesFactoryPreset() const;
    std::unique_ptr<juce::XmlElement> createPresetXml() const;
    bool applyPresetXml(const juce::XmlElement& element, bool keepRange);

    juce::AudioProcessorValueTreeState& getTree() { return tree; }
    Telemetry& getTelemetry() { return telemetry; }
    CompressorEngine& getEngine() { return engine; }
    juce::RangedAudioParameter* hostParameter(int index) const;

    // Persistent settings, each a single word written by atomic exchange.
    std::atomic<double> sampleRate{48000.0};
    std::atomic<int> oversampling{2};
    std::atomic<int> width{840};
    std::atomic<int> preset{12};
    std::atomic<int> otherPreset{12};
    std::atomic<bool> spanish{false};
    std::atomic<bool> showHelp{true};
    std::atomic<bool> bank{false};
    std::atomic<bool> lightSkin{false};
    std::array<std::atomic<float>, numValues> otherBank;

    // Hidden detector settings (indices 9 and 10), never host parameters.
    std::atomic<float> lp{20000.0f};
    std::atomic<float> keyGain{0.0f}; // the sidechain gain, "trim" in stored documents

private:
    static BusesProperties makeBuses();

    template <typename Sample>
    void runEngine(juce::AudioBuffer<Sample>& buffer, bool forceBypass) noexcept;
    // The values for the next block: the host parameters are read again only after one changed.
    const ParamSnapshot& blockSnapshot() noexcept;
    void cacheBusChannels() noexcept;

    juce::AudioProcessorValueTreeState tree;
    CompressorEngine engine;
    Telemetry telemetry;
    std::array<std::atomic<float>*, numValues> liveValues{};
    // Counts the host parameters' changes. The tree stores a parameter's new value before it tells
    // its listeners, so a block that sees the count unchanged since its last read of the values
    // has every value that was there then.
    struct ChangeCount : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<std::uint32_t> changes{0};
        void parameterChanged(const juce::String&, float) override
        {
            changes.fetch_add(1, std::memory_order_release);
        }
    };
    ChangeCount hostChanges;
    ParamSnapshot lastSnapshot{}; // the values as blockSnapshot last read them
    std::uint32_t lastSnapshotChanges = 0;
    bool lastSnapshotRead = false;
    // The host's bypass: the framework's wrapper asks for it on every block, so it is looked up once.
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    bool startOnFirstBlock = false; // set by prepareToPlay, read by the next block
    // Where the main and sidechain buses sit in the host's buffer, worked out whenever the layout
    // changes: the framework's bus views count through the buses on every call. Layouts change
    // only while the host is not processing.
    std::atomic<int> mainChannelCount{2}, sidechainFirstChannel{2}, sidechainChannelCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace trv
