#pragma once

#include "Lv2Host.h"
#include "PluginHost.h"

#include <memory>
#include <vector>

namespace trv
{

// An LV2 plug-in hosted through lilv the way a DAW hosts it: parameters are patch properties sent on
// the control port, the host's enable control stands for the bypass parameter, the sidechain is fed
// through its own input ports and the state goes through the plug-in's state interface. Each render
// runs a fresh instance at the render's rate, restored from the state of the one before.
class Lv2Plugin : public PluginHost
{
public:
    // `bundleOrUri` is a bundle folder or the URI of an installed plug-in.
    static std::unique_ptr<Lv2Plugin> load(const juce::String& bundleOrUri, juce::String& error,
                                           double sampleRate = 48000.0, int blockSize = 512);

    struct Parameter
    {
        juce::String id, uri, name;
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
        bool enumeration = false;
        std::vector<std::pair<juce::String, float>> scalePoints; // label, value
    };

    juce::String formatName() const override { return "LV2"; }
    juce::String uri() const;
    const std::vector<Parameter>& parameters() const { return params; }
    const Parameter* parameter(const juce::String& id) const;
    Lv2Peer& peer() { return *instance; }

    juce::StringArray parameterIds() const override;
    bool setPlainValue(const juce::String& id, float plainValue) override;
    std::optional<float> plainValue(const juce::String& id) override;

    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input,
                                    const juce::AudioBuffer<float>* sidechain,
                                    const RenderOptions& options) override;

    // Waits briefly for a latency the plug-in updates from its own message thread.
    int latencySamples() override;
    juce::MemoryBlock saveState() override;
    void loadState(const juce::MemoryBlock& state) override;
    std::unique_ptr<juce::XmlElement> stateDocument() override;
    void loadDocument(const juce::XmlElement& document) override;

    juce::var describe() override;
    juce::var layouts() override;

private:
    Lv2Plugin(std::unique_ptr<Lv2World> world, const LilvPlugin* plugin, juce::String bundle);
    bool instantiate(double sampleRate, int blockSize, juce::String& error);
    void readParameters();
    juce::var describePorts() const;
    std::string stateKey() const;
    std::optional<juce::String> nodeText(const LilvNode* subject, const char* predicate) const;

    std::unique_ptr<Lv2World> world;
    const LilvPlugin* plugin;
    juce::String bundlePath;
    std::unique_ptr<Lv2Peer> instance;
    std::string enabledSymbol;
    std::vector<Parameter> params;
};

} // namespace trv
