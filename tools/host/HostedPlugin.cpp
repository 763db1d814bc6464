/*
 * Loads a VST3 bundle through JUCE and lets a caller set parameters, render audio, move state and
 * describe the plug-in. Hosted parameters are matched once, by display name, to the ids in
 * paramSpecs, and lookups by id go through that index. They carry only normalised values, so a
 * static Processor in this process converts to and from plain ones. render fixes layout, precision
 * and block size before renderBlocks streams the audio through, and releases the resources
 * afterwards. State travels as the host's binary block, in which the plug-in's own document sits
 * as base64 text.
 */
#include "HostedPlugin.h"

#include "engine/Params.h"
#include "engine/Processor.h"

namespace trv
{

namespace
{
// The plug-in's own parameter objects, used to convert between plain and normalised values exactly
// as the plug-in does.
Processor& referenceProcessor()
{
    // Built on first use and shared by every HostedPlugin. Only its parameter ranges are read, so
    // no value carries over from one hosted plug-in to another.
    static Processor reference;
    return reference;
}

// A count of zero or less gives a disabled bus, 1 gives mono and anything larger gives stereo, so
// 6 also comes out as stereo.
juce::AudioChannelSet channelSet(int channels)
{
    if (channels <= 0)
        return juce::AudioChannelSet::disabled();
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

juce::var describeBuses(const juce::AudioProcessor& processor, bool isInput)
{
    juce::Array<juce::var> result;
    for (int i = 0; i < processor.getBusCount(isInput); ++i)
    {
        auto* bus = processor.getBus(isInput, i);
        // The juce::var made from this pointer holds a reference count on the object, so there is
        // no matching delete.
        auto* object = new juce::DynamicObject();
        object->setProperty("name", bus->getName());
        object->setProperty("channels", bus->getNumberOfChannels());
        object->setProperty("layout", bus->getCurrentLayout().getDescription());
        object->setProperty("defaultLayout", bus->getDefaultLayout().getDescription());
        object->setProperty("enabled", bus->isEnabled());
        object->setProperty("enabledByDefault", bus->isEnabledByDefault());
        result.add(juce::var(object));
    }
    return result;
}
// The framework's Windows VST3 hosting loads the path it is given as a DLL: for a bundle folder that
// is the module inside it, Contents/x86_64-win/<name>.vst3.
juce::File moduleIn(const juce::File& bundle)
{
#if JUCE_WINDOWS
    // For a folder Foo.vst3 this is Foo.vst3/Contents/x86_64-win/Foo.vst3. A path that is already
    // a file, or a folder without that inner module, is returned unchanged.
    const auto inner =
        bundle.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(bundle.getFileName());
    if (bundle.isDirectory() && inner.existsAsFile())
        return inner;
#endif
    return bundle;
}
} // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::load(const juce::File& bundle, juce::String& error,
                                                 double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, moduleIn(bundle).getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    // Takes the first type even when the bundle holds several. JUCE writes error itself when
    // creation fails, so the null case below adds no text.
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<HostedPlugin>(new HostedPlugin(std::move(instance), *types[0]));
}

HostedPlugin::HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance,
                           juce::PluginDescription description)
    : plugin(std::move(instance)), desc(std::move(description))
{
    // Compares the first 100 characters of each hosted name with the paramSpecs entries that pass
    // isHostParam. A parameter that matches none gets no entry, and when two hosted parameters
    // share a name the later index replaces the earlier one.
    const auto& params = plugin->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        const auto name = params[i]->getName(100);
        for (int k = 0; k < numValues; ++k)
            if (isHostParam(k) && name == paramSpecs[(size_t)k].name)
                indexById[paramSpecs[(size_t)k].id] = i;
    }
}

juce::AudioProcessorParameter* HostedPlugin::parameter(const juce::String& id) const
{
    const auto found = indexById.find(id);
    if (found == indexById.end())
        return nullptr;
    return plugin->getParameters()[found->second];
}

// Turns indexById round so that the list has one entry per hosted parameter, with an empty string
// where no id matched. describe depends on this, because it reads ids[i] with the same i it uses
// for getParameters().
juce::StringArray HostedPlugin::parameterIds() const
{
    juce::StringArray ids;
    for (const auto* param : plugin->getParameters())
    {
        juce::String id;
        for (const auto& entry : indexById)
            if (plugin->getParameters()[entry.second] == param)
                id = entry.first;
        ids.add(id);
    }
    return ids;
}

bool HostedPlugin::setPlainValue(const juce::String& id, float plainValue)
{
    auto* target = parameter(id);
    auto* reference = referenceProcessor().getTree().getParameter(id);
    if (target == nullptr || reference == nullptr)
        return false;
    // The hosted parameter takes 0 to 1 only, so the reference parameter's range does the mapping.
    // On a linear range from -60 to 0, for instance, a plain -15 is sent as 0.75.
    target->setValueNotifyingHost(reference->convertTo0to1(plainValue));
    return true;
}

std::optional<float> HostedPlugin::plainValue(const juce::String& id)
{
    auto* target = parameter(id);
    auto* reference = referenceProcessor().getTree().getParameter(id);
    // Either lookup can fail: the hosted plug-in may have no parameter matched to this id, or the
    // reference may not know it.
    if (target == nullptr || reference == nullptr)
        return std::nullopt;
    return reference->convertFrom0to1(target->getValue());
}

bool HostedPlugin::supportsLayout(int mainIn, int mainOut, int sidechain) const
{
    juce::AudioProcessor::BusesLayout layout;
    // The position in inputBuses decides the role: the main bus comes first, the sidechain second.
    // A sidechain of 0 adds a disabled second bus, while -1 leaves that bus out, which asks the
    // plug-in a different question.
    layout.inputBuses.add(channelSet(mainIn));
    if (sidechain >= 0)
        layout.inputBuses.add(channelSet(sidechain));
    layout.outputBuses.add(channelSet(mainOut));
    return plugin->checkBusesLayoutSupported(layout);
}

bool HostedPlugin::applyLayout(int mainChannels, int sidechainChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(mainChannels));
    // JUCE expects a layout with as many buses as the processor has, so the sidechain entry is
    // added only when a second input bus exists.
    if (plugin->getBusCount(true) > 1)
        layout.inputBuses.add(channelSet(sidechainChannels));
    layout.outputBuses.add(channelSet(mainChannels));
    return plugin->setBusesLayout(layout);
}

// Works in place on io: each stretch is copied to block, processed, and its main channels written
// back over the same samples. Sample has to match the precision render has set, since that decides
// which processBlock overload the plug-in is ready for.
template <typename Sample>
void HostedPlugin::renderBlocks(juce::AudioBuffer<Sample>& io, int mainChannels, const RenderOptions& options)
{
    // The same seed and block size give the same run of block lengths, so a random render can be
    // repeated.
    juce::Random random(options.randomSeed);
    juce::MidiBuffer midi;
    juce::AudioBuffer<Sample> block(io.getNumChannels(), options.blockSize);
    const int total = io.getNumSamples();

    for (int start = 0; start < total;)
    {
        // nextInt(n) returns 0 to n - 1, so adding 1 gives lengths from 1 to blockSize and a
        // random block is never empty.
        const int wanted = options.randomBlocks ? 1 + random.nextInt(options.blockSize) : options.blockSize;
        // The last block is cut to what is left: 1000 samples at a block size of 512 run as 512
        // and then 488.
        const int length = std::min(wanted, total - start);
        // The final true keeps the storage allocated above, which is large enough because length
        // never exceeds blockSize.
        block.setSize(io.getNumChannels(), length, false, false, true);
        for (int ch = 0; ch < io.getNumChannels(); ++ch)
            block.copyFrom(ch, 0, io, ch, start, length);

        if (options.hostBypass)
            plugin->processBlockBypassed(block, midi);
        else
            plugin->processBlock(block, midi);

        // Only the main channels go back; sidechain channels in io keep their input.
        for (int ch = 0; ch < mainChannels; ++ch)
            io.copyFrom(ch, start, block, ch, 0, length);
        start += length;
    }
}

juce::AudioBuffer<float> HostedPlugin::render(const juce::AudioBuffer<float>& input,
                                              const juce::AudioBuffer<float>* sidechain,
                                              const RenderOptions& options)
{
    const int mainChannels = input.getNumChannels();
    const int sidechainChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    applyLayout(mainChannels, sidechainChannels);

    // Double precision needs both the request and the plug-in's support; otherwise the render
    // falls back to float without reporting it.
    const bool useDouble = options.doublePrecision && plugin->supportsDoublePrecisionProcessing();
    plugin->setProcessingPrecision(useDouble ? juce::AudioProcessor::doublePrecision
                                             : juce::AudioProcessor::singlePrecision);
    // Comes after the layout and precision calls because JUCE wants both settled before a
    // processor is prepared.
    plugin->prepareToPlay(options.sampleRate, options.blockSize);

    const int numSamples = input.getNumSamples();
    // processBlock reads and writes one buffer, so it must hold the larger of the two totals.
    // Stereo with a mono sidechain has 3 inputs and 2 outputs, which makes 3 channels.
    const int totalChannels =
        std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> io(std::max(totalChannels, mainChannels), numSamples);
    // Channels without a source, and the end of a sidechain shorter than the input, must be silent
    // rather than hold leftover memory.
    io.clear();
    for (int ch = 0; ch < mainChannels; ++ch)
        io.copyFrom(ch, 0, input, ch, 0, numSamples);
    // The sidechain follows the main channels, in the order of the input buses. Channels that do
    // not fit in the buffer are dropped.
    for (int ch = 0; ch < sidechainChannels && mainChannels + ch < io.getNumChannels(); ++ch)
        io.copyFrom(mainChannels + ch, 0, *sidechain, ch, 0,
                    std::min(numSamples, sidechain->getNumSamples()));

    if (useDouble)
    {
        juce::AudioBuffer<double> ioDouble;
        // makeCopyOf converts the sample type, so the caller deals in float whichever precision
        // runs.
        ioDouble.makeCopyOf(io);
        renderBlocks(ioDouble, mainChannels, options);
        io.makeCopyOf(ioDouble);
    }
    else
    {
        renderBlocks(io, mainChannels, options);
    }
    plugin->releaseResources();

    juce::AudioBuffer<float> output(mainChannels, numSamples);
    for (int ch = 0; ch < mainChannels; ++ch)
        output.copyFrom(ch, 0, io, ch, 0, numSamples);
    return output;
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    return state;
}

void HostedPlugin::loadState(const juce::MemoryBlock& state)
{
    plugin->setStateInformation(state.getData(), (int)state.getSize());
}

std::unique_ptr<juce::XmlElement> HostedPlugin::stateDocument()
{
    // The host keeps the plug-in's own block (the component state) inside a document of its own.
    const auto hostState = saveState();
    // Stays empty if the host block does not parse or has no IComponent child, and the conversion
    // at the end then returns nullptr.
    juce::MemoryBlock component;
    if (auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
        if (auto* child = head->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int)component.getSize());
}

void HostedPlugin::loadDocument(const juce::XmlElement& document)
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(document, component);
    // Mirrors the nesting stateDocument takes apart: the document becomes binary, then base64 text
    // under IComponent, and the head around it becomes binary again for loadState. The tag names
    // must stay the same in both methods.
    juce::XmlElement head("VST3PluginState");
    head.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(head, hostState);
    loadState(hostState);
}

juce::var HostedPlugin::layouts()
{
    struct Case
    {
        const char* name;
        int in, out, sidechain;
    };
    // The numbers are main input, main output and sidechain channels, in the order supportsLayout
    // takes them.
    const Case cases[]{
        {"mono", 1, 1, 0},
        {"stereo", 2, 2, 0},
        {"mono + mono sidechain", 1, 1, 1},
        {"mono + stereo sidechain", 1, 1, 2},
        {"stereo + mono sidechain", 2, 2, 1},
        {"stereo + stereo sidechain", 2, 2, 2},
        {"stereo in, mono out", 2, 1, 0},
        {"mono in, stereo out", 1, 2, 0},
        {"single input bus (stereo)", 2, 2, -1},
    };
    auto* object = new juce::DynamicObject();
    for (const auto& c : cases)
        object->setProperty(c.name, supportsLayout(c.in, c.out, c.sidechain));
    return juce::var(object);
}

juce::var HostedPlugin::describe()
{
    auto* root = new juce::DynamicObject();
    root->setProperty("name", desc.name);
    root->setProperty("vendor", desc.manufacturerName);
    root->setProperty("version", desc.version);
    root->setProperty("category", desc.category);
    root->setProperty("format", desc.pluginFormatName);
    root->setProperty("uid", juce::String::toHexString(desc.uniqueId));
    root->setProperty("file", desc.fileOrIdentifier);
    root->setProperty("latency", plugin->getLatencySamples());
    root->setProperty("tailSeconds", plugin->getTailLengthSeconds());
    root->setProperty("acceptsMidi", plugin->acceptsMidi());
    root->setProperty("producesMidi", plugin->producesMidi());
    root->setProperty("supportsDouble", plugin->supportsDoublePrecisionProcessing());
    root->setProperty("hasEditor", plugin->hasEditor());

    juce::Array<juce::var> programs;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add(plugin->getProgramName(i));
    root->setProperty("programs", programs);

    auto* buses = new juce::DynamicObject();
    buses->setProperty("inputs", describeBuses(*plugin, true));
    buses->setProperty("outputs", describeBuses(*plugin, false));
    root->setProperty("buses", juce::var(buses));

    auto* bypass = plugin->getBypassParameter();
    // Without a bypass parameter the property is still present, holding a void var.
    root->setProperty("bypassParameter", bypass != nullptr ? juce::var(bypass->getName(100)) : juce::var());

    const auto ids = parameterIds();
    juce::Array<juce::var> params;
    const auto& hosted = plugin->getParameters();
    for (int i = 0; i < hosted.size(); ++i)
    {
        auto* param = hosted[i];
        auto* object = new juce::DynamicObject();
        object->setProperty("index", i);
        object->setProperty("id", ids[i]);
        object->setProperty("name", param->getName(100));
        object->setProperty("label", param->getLabel());
        object->setProperty("steps", param->getNumSteps());
        object->setProperty("discrete", param->isDiscrete());
        object->setProperty("boolean", param->isBoolean());
        object->setProperty("automatable", param->isAutomatable());
        object->setProperty("defaultNormalised", param->getDefaultValue());
        object->setProperty("defaultText", param->getText(param->getDefaultValue(), 100));

        // The hosted parameter knows no plain range, so these three properties come from the
        // reference and are left out when it has no such id. The default is the one the hosted
        // plug-in reports, only converted by the reference.
        if (auto* reference = referenceProcessor().getTree().getParameter(ids[i]))
        {
            const auto& range = reference->getNormalisableRange();
            object->setProperty("minimum", range.start);
            object->setProperty("maximum", range.end);
            object->setProperty("default", reference->convertFrom0to1(param->getDefaultValue()));
        }

        auto* texts = new juce::DynamicObject();
        // Asks for the display text at five normalised positions without moving the parameter. The
        // keys have two decimals, such as "0.25".
        for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
            texts->setProperty(juce::String(v, 2), param->getText(v, 100));
        object->setProperty("texts", juce::var(texts));
        params.add(juce::var(object));
    }
    root->setProperty("parameters", params);
    return juce::var(root);
}

} // namespace trv
