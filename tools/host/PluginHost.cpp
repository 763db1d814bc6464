/*
 * Chooses a format by the path's ending, and changes a setting for either format by a round trip
 * through the loaded plug-in's own stateDocument() and loadDocument().
 */
#include "PluginHost.h"

#include "HostedPlugin.h"

#if TRV_WITH_LV2
#include "Lv2Plugin.h"
#endif

namespace trv
{

std::unique_ptr<PluginHost> PluginHost::load(const juce::String& bundleOrUri, juce::String& error,
                                             double sampleRate, int blockSize)
{
    // A folder completed with a trailing slash, such as "Name.vst3/", would otherwise miss the
    // suffix test below.
    const auto path = bundleOrUri.trimCharactersAtEnd("/");
    if (path.endsWithIgnoreCase(".vst3"))
        return HostedPlugin::load(juce::File::getCurrentWorkingDirectory().getChildFile(path), error,
                                  sampleRate, blockSize);
#if TRV_WITH_LV2
    return Lv2Plugin::load(path, error, sampleRate, blockSize);
#else
    error = "this build hosts VST3 bundles only: " + bundleOrUri;
    return nullptr;
#endif
}

bool PluginHost::setStateSetting(const juce::String& name, const juce::String& value)
{
    auto document = stateDocument();
    if (document == nullptr)
        return false;
    document->setAttribute(name, value);
    loadDocument(*document);
    return true;
}

} // namespace trv
