/*
 * Loads the built VST3 plug-in through JUCE's hosting classes and checks what a host gets back
 * after saving and restoring. The host's block is an XML document in binary form whose IComponent
 * child holds the plug-in's own block as base64; helpers here wrap and unwrap that layer, so tests
 * can feed in their own documents and read the saved ones. Tests look at two views: the parameter
 * values the host sees and the plug-in's document, which also carries settings such as the width.
 */
#include "StateTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace trv;
using namespace trv::test;

namespace
{
// The built TORVIK.vst3, hosted through the framework's VST3 format as a host would.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    // weakly_canonical accepts a path that does not exist, so a missing bundle ends as an empty
    // type list and a null result, which the tests assert on.
    const auto bundle = std::filesystem::weakly_canonical(std::filesystem::path(TRV_VST3_PATH));
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::String(bundle.string()));
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    // With every bus enabled the input channel count includes those of optional buses, and
    // runOneBlock sizes its buffer from that count.
    if (instance != nullptr)
        instance->enableAllBuses();
    return instance;
}

juce::MemoryBlock hostStateOf(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return block;
}

// The host wraps the plug-in's own block (the component state) into its own document.
juce::MemoryBlock componentStateIn(const juce::MemoryBlock& hostState)
{
    // Stays empty when the outer document cannot be read or has no IComponent child; documentIn
    // then returns null.
    juce::MemoryBlock component;
    if (auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
        if (auto* child = head->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateWithComponent(const juce::MemoryBlock& component)
{
    // Inverse of componentStateIn. MemoryBlock's base64 text is JUCE's own variant, so it has to
    // be written and read by the matching pair of calls.
    juce::XmlElement head("VST3PluginState");
    head.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(head, block);
    return block;
}

std::unique_ptr<juce::XmlElement> documentIn(const juce::MemoryBlock& hostState)
{
    const auto component = componentStateIn(hostState);
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int)component.getSize());
}

void runOneBlock(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumInputChannels(), 256);
    // A new AudioBuffer holds undefined samples until it is cleared.
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
}

std::vector<float> hostParameterValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The name must match exactly; null means no parameter has it.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}
} // namespace

TEST(HostState, SaveAndReloadKeepsEveryValueAndSetting)
{
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr) << TRV_VST3_PATH;
    EXPECT_EQ(first->getParameters().size(), numHostParams);

    const auto crafted = juce::parseXML(revisionSevenDocument());
    first->setStateInformation(hostStateWithComponent(blockOf(revisionSevenDocument())).getData(),
                               (int)hostStateWithComponent(blockOf(revisionSevenDocument())).getSize());

    // A change the host makes after the load travels with the next processed block.
    auto* makeup = parameterNamed(*first, "Makeup");
    ASSERT_NE(makeup, nullptr);
    makeup->setValueNotifyingHost(0.75f);
    runOneBlock(*first);

    const auto saved = hostStateOf(*first);
    const auto document = documentIn(saved);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasTagName("QuillonState"));
    // Compared as numbers, so 9000 and 9000.0 count as the same value.
    for (int a = 0; a < crafted->getNumAttributes(); ++a)
        EXPECT_EQ(document->getDoubleAttribute(crafted->getAttributeName(a)),
                  crafted->getAttributeValue(a).getDoubleValue())
            << crafted->getAttributeName(a);

    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), (int)saved.getSize());

    EXPECT_EQ(hostParameterValues(*second), hostParameterValues(*first));
    // The comparison above would also pass if both instances had lost the change, so 0.75 is
    // checked on its own.
    EXPECT_NEAR(parameterNamed(*second, "Makeup")->getValue(), 0.75f, 1.0e-6f);
    const auto reloaded = documentIn(hostStateOf(*second));
    ASSERT_NE(reloaded, nullptr);
    // Saving again from the second instance must give the same text, so a load followed by a save
    // loses or reorders nothing.
    EXPECT_EQ(reloaded->toString(), document->toString());
    EXPECT_EQ(reloaded->getIntAttribute("width"), 1234);
    EXPECT_EQ(reloaded->getIntAttribute("otherPreset"), 9);
    EXPECT_EQ(reloaded->getDoubleAttribute("legacyKeyDb"), -6.5);
    EXPECT_EQ(reloaded->getDoubleAttribute("alt_lp"), 2200.0);
}

TEST(HostState, UnreadableComponentStateChangesNothing)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    const auto setUp = hostStateWithComponent(blockOf(revisionSevenDocument()));
    plugin->setStateInformation(setUp.getData(), (int)setUp.getSize());
    // The instance holds the crafted state rather than its defaults at this point, so a failed
    // load that resets anything shows up.
    const auto before = documentIn(hostStateOf(*plugin))->toString();
    const auto parametersBefore = hostParameterValues(*plugin);

    juce::Random random(5);
    juce::MemoryBlock noise((size_t)512);
    random.fillBitsRandomly(noise.getData(), noise.getSize());
    const auto valid = blockOf(revisionSevenDocument());
    // Keeps the start of a valid block and cuts its text off in the middle.
    const juce::MemoryBlock half(valid.getData(), valid.getSize() / 2);

    for (const auto& component : {noise, half, blockOf("<SomethingElse/>")})
    {
        const auto state = hostStateWithComponent(component);
        plugin->setStateInformation(state.getData(), (int)state.getSize());
        EXPECT_EQ(documentIn(hostStateOf(*plugin))->toString(), before);
        EXPECT_EQ(hostParameterValues(*plugin), parametersBefore);
    }
}

// A host may leave a switch or a choice between its steps (0.35 reads as off). Whatever was set
// before, after a load every parameter must read exactly what a fresh instance reads after the same
// load, for documents that switch things off and documents that switch them on.
TEST(HostState, LoadSettlesParametersLeftBetweenSteps)
{
    auto reference = loadPlugin();
    ASSERT_NE(reference, nullptr);
    // An instance that nothing has changed supplies the document for the switches-off cases.
    const auto defaults = hostStateOf(*reference);
    const auto crafted = hostStateWithComponent(blockOf(revisionSevenDocument()));

    struct Case
    {
        const char* name;
        float leftAt;
        const juce::MemoryBlock* state;
    };
    const Case cases[] = {{"switches off, host at 0.35", 0.35f, &defaults},
                          {"switches off, host at 0.65", 0.65f, &defaults},
                          {"switches on, host at 0.35", 0.35f, &crafted},
                          {"switches on, host at 0.65", 0.65f, &crafted}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto fresh = loadPlugin();
        auto tampered = loadPlugin();
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(tampered, nullptr);
        // The same position goes to continuous parameters too, so the load has to replace those as
        // well.
        for (auto* parameter : tampered->getParameters())
            parameter->setValueNotifyingHost(c.leftAt);

        fresh->setStateInformation(c.state->getData(), (int)c.state->getSize());
        tampered->setStateInformation(c.state->getData(), (int)c.state->getSize());
        const auto expected = hostParameterValues(*fresh);
        const auto actual = hostParameterValues(*tampered);
        ASSERT_EQ(actual.size(), expected.size());
        // Exact comparison matters: a switch left at 0.35 still reads as off, yet differs from the
        // value a fresh instance reports.
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << tampered->getParameters()[(int)i]->getName(64);
    }
}
