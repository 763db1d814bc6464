#pragma once

#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace trv
{

// A VST3 plug-in loaded from a bundle through JUCE's VST3 hosting, driven the way a DAW drives it.
class HostedPlugin : public PluginHost
{
public:
    // Loads the bundle; on failure returns nullptr and fills error.
    static std::unique_ptr<HostedPlugin> load(const juce::File& bundle, juce::String& error,
                                              double sampleRate = 48000.0, int blockSize = 512);

    juce::AudioPluginInstance& instance() { return *plugin; }
    const juce::PluginDescription& description() const { return desc; }

    // Parameter lookup by the plug-in's own ids (e.g. "threshold"), in host index order.
    juce::AudioProcessorParameter* parameter(const juce::String& id) const;
    juce::StringArray parameterIds() const override;

    juce::String formatName() const override { return "VST3"; }
    bool setPlainValue(const juce::String& id, float plainValue) override;
    std::optional<float> plainValue(const juce::String& id) override;

    // Tries a layout: main channels (1 or 2), output channels, sidechain channels (0 = disabled,
    // -1 = no sidechain bus at all).
    bool supportsLayout(int mainIn, int mainOut, int sidechain) const;
    bool applyLayout(int mainChannels, int sidechainChannels);

    // Renders input (and an optional sidechain) through the plug-in; the output has the input's
    // channel count and length.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input,
                                    const juce::AudioBuffer<float>* sidechain,
                                    const RenderOptions& options) override;

    int latencySamples() override { return plugin->getLatencySamples(); }
    juce::MemoryBlock saveState() override;
    void loadState(const juce::MemoryBlock& state) override;
    std::unique_ptr<juce::XmlElement> stateDocument() override;
    void loadDocument(const juce::XmlElement& document) override;

    juce::var describe() override;
    juce::var layouts() override;

private:
    HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, juce::PluginDescription description);

    template <typename Sample>
    void renderBlocks(juce::AudioBuffer<Sample>& io, int mainChannels, const RenderOptions& options);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription desc;
    std::map<juce::String, int> indexById;
};

} // namespace trv
