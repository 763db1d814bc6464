#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace trv
{

// A VST3 plug-in loaded from a bundle through JUCE's VST3 hosting, driven the way a DAW drives it.
class HostedPlugin
{
public:
    struct RenderOptions
    {
        double sampleRate = 48000.0;
        int blockSize = 512;       // fixed block size, or the largest one when randomBlocks is set
        bool randomBlocks = false; // block sizes drawn from 1..blockSize
        juce::int64 randomSeed = 1;
        bool doublePrecision = false;
        bool hostBypass = false;
    };

    // Loads the bundle; on failure returns nullptr and fills error.
    static std::unique_ptr<HostedPlugin> load(const juce::File& bundle, juce::String& error,
                                              double sampleRate = 48000.0, int blockSize = 512);

    juce::AudioPluginInstance& instance() { return *plugin; }
    const juce::PluginDescription& description() const { return desc; }

    // Parameter lookup by the plug-in's own ids (e.g. "threshold"), in host index order.
    juce::AudioProcessorParameter* parameter(const juce::String& id) const;
    juce::StringArray parameterIds() const;

    // Sets a parameter from a value in its own units (dB, ms, a choice index, 0/1 ...).
    bool setPlainValue(const juce::String& id, float plainValue);
    std::optional<float> plainValue(const juce::String& id) const;

    // Tries a layout: main channels (1 or 2), output channels, sidechain channels (0 = disabled,
    // -1 = no sidechain bus at all).
    bool supportsLayout(int mainIn, int mainOut, int sidechain) const;
    bool applyLayout(int mainChannels, int sidechainChannels);

    // Renders input (and an optional sidechain) through the plug-in; the output has the input's
    // channel count and length.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input,
                                    const juce::AudioBuffer<float>* sidechain, const RenderOptions& options);

    juce::MemoryBlock saveState();
    void loadState(const juce::MemoryBlock& state);

    // Sets an attribute of the plug-in's own state document (a setting outside the parameter list,
    // e.g. "oversampling"), the way a saved project would carry it: the state is saved, changed and
    // loaded back. False when the plug-in's state holds no document.
    bool setStateSetting(const juce::String& name, const juce::String& value);

    // Everything a host sees, as JSON-ready data.
    juce::var describe();

private:
    HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, juce::PluginDescription description);

    template <typename Sample>
    void renderBlocks(juce::AudioBuffer<Sample>& io, int mainChannels, const RenderOptions& options);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription desc;
    std::map<juce::String, int> indexById;
};

} // namespace trv
