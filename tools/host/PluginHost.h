#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace trv
{

// A plug-in loaded through one of its formats (VST3 or LV2), driven the way a DAW drives it. The host
// tool and the integration tests run the same checks on either through this.
class PluginHost
{
public:
    struct RenderOptions
    {
        double sampleRate = 48000.0;
        int blockSize = 512;       // fixed block size, or the largest one when randomBlocks is set
        bool randomBlocks = false; // block sizes drawn from 1..blockSize
        juce::int64 randomSeed = 1;
        bool doublePrecision = false; // where the format has it
        bool hostBypass = false;
    };

    virtual ~PluginHost() = default;

    // Loads a VST3 bundle (.vst3), an LV2 bundle (.lv2) or an installed LV2 plug-in by its URI; on
    // failure returns nullptr and fills error.
    static std::unique_ptr<PluginHost> load(const juce::String& bundleOrUri, juce::String& error,
                                            double sampleRate = 48000.0, int blockSize = 512);

    virtual juce::String formatName() const = 0;

    // The plug-in's own parameter ids (e.g. "threshold"), in the order the host lists them.
    virtual juce::StringArray parameterIds() const = 0;

    // Sets a parameter from a value in its own units (dB, ms, a choice index, 0/1 ...).
    virtual bool setPlainValue(const juce::String& id, float plainValue) = 0;
    virtual std::optional<float> plainValue(const juce::String& id) = 0;

    // Renders input (and an optional sidechain) through the plug-in, freshly prepared at the options'
    // rate and block size; the output has the input's channel count and length.
    virtual juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input,
                                            const juce::AudioBuffer<float>* sidechain,
                                            const RenderOptions& options) = 0;

    // The latency the plug-in reports now, in samples.
    virtual int latencySamples() = 0;

    // The state as the host keeps it in its project, and back.
    virtual juce::MemoryBlock saveState() = 0;
    virtual void loadState(const juce::MemoryBlock& state) = 0;

    // The plug-in's own state document inside what the host saves, or null; and a document handed to
    // the plug-in the way the host hands back a saved state.
    virtual std::unique_ptr<juce::XmlElement> stateDocument() = 0;
    virtual void loadDocument(const juce::XmlElement& document) = 0;

    // Sets an attribute of the plug-in's own state document (a setting outside the parameter list,
    // e.g. "oversampling"), the way a saved project would carry it: the document is taken from the
    // state, changed and handed back. False when the state holds no document.
    bool setStateSetting(const juce::String& name, const juce::String& value);

    // Everything a host sees, and the channel layouts it can run, as JSON-ready data.
    virtual juce::var describe() = 0;
    virtual juce::var layouts() = 0;
};

} // namespace trv
