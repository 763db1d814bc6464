/*
 * Loads one LV2 plug-in from a bundle folder or by URI, reads its parameters from its description,
 * sets and reads their values, renders audio through it and describes it as juce values. load
 * builds the object, then creates and activates the running instance. Parameters and ports come
 * from the description alone; latency, state and audio come from the instance. render swaps in a
 * new instance at its own rate and block size and carries the state across, so later calls work on
 * that one. The LilvPlugin pointer refers into the world, which the object owns and must keep for
 * as long as it uses the plug-in.
 */
#include "Lv2Plugin.h"

#include "engine/Params.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>

#include <algorithm>
#include <thread>

namespace trv
{

namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* doapRelease = "http://usefulinc.com/ns/doap#release";
constexpr const char* doapRevision = "http://usefulinc.com/ns/doap#revision";
constexpr const char* isSideChain = LV2_CORE_PREFIX "isSideChain";
constexpr const char* enabledDesignation = LV2_CORE_PREFIX "enabled";

// Owns a node for the length of a scope.
struct Node
{
    explicit Node(LilvNode* owned) : node(owned) {}
    // lilv_node_free accepts null, so the result of a lookup that found nothing can be held here
    // too. Copying is deleted because two owners would free the same node twice.
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

// Copies the characters, so the result outlives the node. Null gives an empty string, which lets
// callers pass optional nodes such as a missing author.
juce::String text(const LilvNode* node)
{
    return node != nullptr ? juce::String::fromUTF8(lilv_node_as_string(node)) : juce::String();
}

// The texts of a list of nodes, which it frees.
juce::Array<juce::var> takeTexts(LilvNodes* nodes)
{
    juce::Array<juce::var> texts;
    LILV_FOREACH(nodes, i, nodes)
    {
        texts.add(text(lilv_nodes_get(nodes, i)));
    }
    lilv_nodes_free(nodes);
    return texts;
}

// Sort rank of a parameter: its table index, or numValues for an id the table lacks, which places
// it behind the known ones. Three parameters with table indices 2 and 0 and no index at all rank
// 2, 0 and numValues, so they are listed as 0, 2, unknown. Unknown ids share one rank, and the
// stable sort keeps them in the order they were found.
int indexInTable(const juce::String& id)
{
    const int index = indexOfId(id);
    return index >= 0 ? index : numValues;
}
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::load(const juce::String& bundleOrUri, juce::String& error,
                                           double sampleRate, int blockSize)
{
    // Text with one of these prefixes is looked up among the installed plug-ins. Anything else is
    // taken as a folder, resolved against the working directory unless it is absolute, and the
    // first plug-in of that bundle is used.
    const bool byUri = bundleOrUri.startsWith("http://") || bundleOrUri.startsWith("https://") ||
                       bundleOrUri.startsWith("urn:");
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(bundleOrUri);
    auto world = byUri ? std::make_unique<Lv2World>()
                       : std::make_unique<Lv2World>(folder.getFullPathName().toStdString());
    const LilvPlugin* plugin = byUri ? world->find(bundleOrUri.toStdString()) : world->first();
    if (plugin == nullptr)
    {
        error = "no LV2 plug-in found " + juce::String(byUri ? "with the URI " : "in ") + bundleOrUri;
        return nullptr;
    }
    // The parsed path is allocated by lilv and has to go back through lilv_free. It is null when
    // the bundle's URI is not a file URI; the path is then left empty and loading goes on.
    char* bundleFolder = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
    const auto bundle = juce::String::fromUTF8(bundleFolder != nullptr ? bundleFolder : "");
    lilv_free(bundleFolder);

    // Moving the unique_ptr leaves the Lv2World itself where it is, so the plugin pointer into it
    // stays valid.
    std::unique_ptr<Lv2Plugin> result(new Lv2Plugin(std::move(world), plugin, bundle));
    if (!result->instantiate(sampleRate, blockSize, error))
        return nullptr;
    result->instance->activate();
    return result;
}

Lv2Plugin::Lv2Plugin(std::unique_ptr<Lv2World> lv2World, const LilvPlugin* lv2Plugin, juce::String bundle)
    : world(std::move(lv2World)), plugin(lv2Plugin), bundlePath(std::move(bundle))
{
    readParameters();
}

// Replaces the current instance only once the new one exists, so after a failure the old one stays
// in use. The new instance is neither activated nor given any state: the caller does both, state
// and controls first. The problem text continues a sentence that begins with the plug-in's URI.
bool Lv2Plugin::instantiate(double sampleRate, int blockSize, juce::String& error)
{
    std::string problem;
    auto fresh = Lv2Peer::create(*world, plugin, sampleRate, blockSize, problem);
    if (fresh == nullptr)
    {
        error = "the LV2 plug-in " + uri() + " " + juce::String(problem);
        return false;
    }
    instance = std::move(fresh);
    // Empty when no control input carries the designation; the bypass code tests for that before
    // using the symbol.
    enabledSymbol = instance->controlDesignated(enabledDesignation);
    return true;
}

juce::String Lv2Plugin::uri() const
{
    // lilv keeps ownership of this node, so it must not be put in a Node, which would free it.
    return juce::String::fromUTF8(lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
}

// Looks up one object for the subject and predicate. Having nullopt for a missing statement,
// rather than an empty text, lets callers choose a fallback with value_or.
std::optional<juce::String> Lv2Plugin::nodeText(const LilvNode* subject, const char* predicate) const
{
    Node key(lilv_new_uri(world->get(), predicate));
    Node value(lilv_world_get(world->get(), subject, key.node, nullptr));
    if (value.node == nullptr)
        return std::nullopt;
    return text(value.node);
}

// Collects the properties that the description lists as patch:writable for this plug-in. It needs
// the world but no instance, so the constructor can call it. Missing statements fall back to a
// range of 0 to 1, a default of 0 and the id as the name.
void Lv2Plugin::readParameters()
{
    LilvWorld* lilv = world->get();
    lilv_plugin_get_num_ports(plugin); // loads the plug-in's description files
    Node writable(lilv_new_uri(lilv, LV2_PATCH__writable));
    Node scalePoint(lilv_new_uri(lilv, LV2_CORE__scalePoint));
    Node portProperty(lilv_new_uri(lilv, LV2_CORE__portProperty));
    Node enumeration(lilv_new_uri(lilv, LV2_CORE__enumeration));
    const auto prefix = uri() + ":";

    LilvNodes* properties = lilv_world_find_nodes(lilv, lilv_plugin_get_uri(plugin), writable.node, nullptr);
    LILV_FOREACH(nodes, i, properties)
    {
        const LilvNode* property = lilv_nodes_get(properties, i);
        Parameter p;
        p.uri = text(property);
        // For a plug-in urn:example:amp, the property urn:example:amp:gain gets the id gain. A
        // property outside the plug-in's own prefix keeps its full URI as its id.
        p.id = p.uri.startsWith(prefix) ? p.uri.substring(prefix.length()) : p.uri;
        p.name = nodeText(property, rdfsLabel).value_or(p.id);
        p.minimum = nodeText(property, LV2_CORE__minimum).value_or("0").getFloatValue();
        p.maximum = nodeText(property, LV2_CORE__maximum).value_or("1").getFloatValue();
        p.defaultValue = nodeText(property, LV2_CORE__default).value_or("0").getFloatValue();
        p.enumeration = lilv_world_ask(lilv, property, portProperty.node, enumeration.node);

        LilvNodes* points = lilv_world_find_nodes(lilv, property, scalePoint.node, nullptr);
        LILV_FOREACH(nodes, k, points)
        {
            const LilvNode* point = lilv_nodes_get(points, k);
            p.scalePoints.emplace_back(nodeText(point, rdfsLabel).value_or(""),
                                       nodeText(point, rdfValue).value_or("0").getFloatValue());
        }
        lilv_nodes_free(points);
        std::sort(p.scalePoints.begin(), p.scalePoints.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        params.push_back(std::move(p));
    }
    lilv_nodes_free(properties);

    // Listed in the plug-in's own parameter order.
    std::stable_sort(params.begin(), params.end(),
                     [](const Parameter& a, const Parameter& b)
                     { return indexInTable(a.id) < indexInTable(b.id); });
}

// Searches by short id, not by URI. The result points into params and holds only while that vector
// is unchanged.
const Lv2Plugin::Parameter* Lv2Plugin::parameter(const juce::String& id) const
{
    for (const auto& p : params)
        if (p.id == id)
            return &p;
    return nullptr;
}

juce::StringArray Lv2Plugin::parameterIds() const
{
    juce::StringArray ids;
    for (const auto& p : params)
        ids.add(p.id);
    return ids;
}

// Passes the value on as given, without fitting it to the minimum and maximum. An unknown id gives
// false. A property change is queued and reaches the plug-in with the instance's next cycle.
// Bypass is inverted for the enable control: 1 writes 0, while 0 or exactly 0.5 writes 1.
bool Lv2Plugin::setPlainValue(const juce::String& id, float plainValue)
{
    const auto* p = parameter(id);
    if (p == nullptr)
        return false;
    // The plug-in's bypass follows the host's enable control, which it reads on every cycle.
    if (id == "bypass" && !enabledSymbol.empty())
        return instance->setControl(enabledSymbol, plainValue > 0.5f ? 0.0f : 1.0f);
    instance->setProperty(p->uri.toStdString(), plainValue);
    return true;
}

// Each call makes the plug-in save its state and parses the result, so it costs far more than
// reading a stored float. Without a document, or without a PARAM entry for the id, it falls back
// to the value last set or reported for the property, which may be missing too.
std::optional<float> Lv2Plugin::plainValue(const juce::String& id)
{
    const auto* p = parameter(id);
    if (p == nullptr)
        return std::nullopt;
    // What the plug-in holds (clamped and snapped), as its own state document says.
    if (auto document = stateDocument())
        for (auto* entry : document->getChildWithTagNameIterator("PARAM"))
            if (entry->getStringAttribute("id") == id)
                return (float)entry->getDoubleAttribute("value");
    return instance->property(p->uri.toStdString());
}

// Returns as many channels and samples as the input, with the plug-in's latency left in the
// signal. Expects one or two input channels and a positive block size. If the new instance cannot
// be created, the result is silence and the old instance stays; otherwise the new one remains in
// use after the call.
juce::AudioBuffer<float> Lv2Plugin::render(const juce::AudioBuffer<float>& input,
                                           const juce::AudioBuffer<float>* sidechain,
                                           const RenderOptions& options)
{
    const int numSamples = input.getNumSamples();
    const int mainChannels = input.getNumChannels();
    juce::AudioBuffer<float> output(mainChannels, numSamples);
    output.clear();

    // A fresh instance at the render's rate, restored from the current one, as a host reopens a session.
    const auto state = instance->saveState();
    juce::String error;
    // The state had to be read before this call, since success destroys the instance it came from.
    if (!instantiate(options.sampleRate, options.blockSize, error))
        return output;
    instance->restoreState(state);
    // Read after the restore, so the value put back at the end is the one this instance held.
    // Writing 0 to the enable control means bypassed, and doing so before activate makes it hold
    // from the first block.
    std::optional<float> enabledBefore;
    if (options.hostBypass && !enabledSymbol.empty())
    {
        enabledBefore = instance->control(enabledSymbol);
        instance->setControl(enabledSymbol, 0.0f);
    }
    instance->activate();

    // Mono signals feed both ports of a stereo group.
    juce::AudioBuffer<float> key(2, numSamples);
    // A sidechain shorter than the input is followed by silence, and a longer one is cut. With one
    // channel, the min in the copy picks channel 0 for both sides.
    key.clear();
    if (sidechain != nullptr)
        for (int ch = 0; ch < 2 && sidechain->getNumChannels() > 0; ++ch)
            key.copyFrom(ch, 0, *sidechain, std::min(ch, sidechain->getNumChannels() - 1), 0,
                         std::min(numSamples, sidechain->getNumSamples()));
    // Both output ports need a buffer even when the input is mono; in that case just the first is
    // copied to the result.
    juce::AudioBuffer<float> out(2, options.blockSize);

    juce::Random random(options.randomSeed);
    for (int start = 0; start < numSamples;)
    {
        // nextInt(512) gives 0 to 511, so random blocks hold 1 to 512 frames, and the same seed
        // repeats the same sizes. The last block is cut to what is left: 1000 samples in fixed
        // blocks of 512 run as 512 and 488.
        const int wanted = options.randomBlocks ? 1 + random.nextInt(options.blockSize) : options.blockSize;
        const int length = std::min(wanted, numSamples - start);
        const float* in[] = {input.getReadPointer(0, start),
                             input.getReadPointer(std::min(1, mainChannels - 1), start)};
        const float* keyIn[] = {key.getReadPointer(0, start), key.getReadPointer(1, start)};
        float* outPointers[] = {out.getWritePointer(0), out.getWritePointer(1)};
        instance->run(in, sidechain != nullptr ? keyIn : nullptr, outPointers, length);
        for (int ch = 0; ch < mainChannels; ++ch)
            output.copyFrom(ch, start, out, ch, 0, length);
        start += length;
    }

    if (enabledBefore)
        instance->setControl(enabledSymbol, *enabledBefore);
    return output;
}

// Polls until the value has stayed the same for five polls in a row, which takes at least 50 ms,
// and gives up after 200 polls, about 2 s. If the third poll sees a change, the count runs 1, 2,
// 0, 1, 2, 3, 4, 5 and ends after eight polls. The flush in each round gives the plug-in a cycle
// in which to update its port.
int Lv2Plugin::latencySamples()
{
    // A change of latency reaches the port once the plug-in's message thread has handled it.
    instance->flush();
    float last = instance->latency();
    for (int unchanged = 0, polls = 0; unchanged < 5 && polls < 200; ++polls)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        instance->flush();
        unchanged = instance->latency() == last ? unchanged + 1 : 0;
        last = instance->latency();
    }
    return (int)last;
}

// The block holds the bytes of the Turtle text without a terminator; its size gives the length.
juce::MemoryBlock Lv2Plugin::saveState()
{
    const auto turtle = instance->saveState();
    return juce::MemoryBlock(turtle.data(), turtle.size());
}

void Lv2Plugin::loadState(const juce::MemoryBlock& state)
{
    instance->restoreState(state.toString().toStdString());
}

// The key under which the framework's LV2 client keeps the plug-in's state block (base64 text).
std::string Lv2Plugin::stateKey() const
{
    return (uri() + ":StateString").toStdString();
}

// Wraps the XML in JUCE's binary form and encodes that as text, the reverse of stateDocument.
// MemoryBlock's encoding is its own and not standard base64, so text for this key must be written
// and read with the MemoryBlock pair.
void Lv2Plugin::loadDocument(const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(document, block);
    instance->restoreStrings({{stateKey(), block.toBase64Encoding().toStdString()}});
}

// Null in three cases: the plug-in saved no string under the key, the text does not decode, or the
// decoded bytes are not XML in JUCE's binary form.
std::unique_ptr<juce::XmlElement> Lv2Plugin::stateDocument()
{
    const auto strings = instance->savedStrings();
    const auto found = strings.find(stateKey());
    if (found == strings.end())
        return nullptr;
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(juce::String::fromUTF8(found->second.c_str())))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
}

// Works from the description alone, so the instance is not touched. Group and designation are set
// just for ports that have them. A port that is neither audio nor control is labelled atom, and
// one that is not an input is labelled output.
juce::var Lv2Plugin::describePorts() const
{
    LilvWorld* lilv = world->get();
    Node audio(lilv_new_uri(lilv, LV2_CORE__AudioPort));
    Node control(lilv_new_uri(lilv, LV2_CORE__ControlPort));
    Node input(lilv_new_uri(lilv, LV2_CORE__InputPort));
    Node group(lilv_new_uri(lilv, LV2_PORT_GROUPS__group));
    Node designation(lilv_new_uri(lilv, LV2_CORE__designation));
    Node optional(lilv_new_uri(lilv, LV2_CORE__connectionOptional));
    Node sidechain(lilv_new_uri(lilv, isSideChain));

    juce::Array<juce::var> ports;
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        // Reference counted: the var made from it at the end of the loop takes ownership, so there
        // is no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty("index", (int)index);
        object->setProperty("symbol", text(lilv_port_get_symbol(plugin, port)));
        // The caller owns a port's name node, unlike its symbol, which lilv keeps.
        Node name(lilv_port_get_name(plugin, port));
        object->setProperty("name", text(name.node));
        object->setProperty("direction", lilv_port_is_a(plugin, port, input.node) ? "input" : "output");
        object->setProperty("type", lilv_port_is_a(plugin, port, audio.node)     ? "audio"
                                    : lilv_port_is_a(plugin, port, control.node) ? "control"
                                                                                 : "atom");
        Node portGroup(lilv_port_get(plugin, port, group.node));
        if (portGroup.node != nullptr)
            object->setProperty("group",
                                nodeText(portGroup.node, LV2_CORE__name).value_or(text(portGroup.node)));
        Node designated(lilv_port_get(plugin, port, designation.node));
        if (designated.node != nullptr)
            object->setProperty("designation", text(designated.node));
        object->setProperty("sidechain", lilv_port_has_property(plugin, port, sidechain.node));
        object->setProperty("optional", lilv_port_has_property(plugin, port, optional.node));
        ports.add(juce::var(object));
    }
    return ports;
}

// Takes at least as long as latencySamples, which runs cycles on the instance and waits between
// them.
juce::var Lv2Plugin::describe()
{
    auto* root = new juce::DynamicObject();
    Node name(lilv_plugin_get_name(plugin));
    root->setProperty("name", text(name.node));
    Node author(lilv_plugin_get_author_name(plugin));
    root->setProperty("vendor", text(author.node));
    if (LilvNodes* releases =
            lilv_plugin_get_value(plugin, Node(lilv_new_uri(world->get(), doapRelease)).node))
    {
        // Describes the first release listed. That node belongs to the list, so its revision is
        // read before the list is freed.
        if (lilv_nodes_size(releases) > 0)
            root->setProperty("version", nodeText(lilv_nodes_get_first(releases), doapRevision).value_or(""));
        lilv_nodes_free(releases);
    }
    root->setProperty("category", text(lilv_plugin_class_get_label(lilv_plugin_get_class(plugin))));
    root->setProperty("format", "LV2");
    root->setProperty("uri", uri());
    root->setProperty("file", bundlePath);
    root->setProperty("latency", latencySamples());

    root->setProperty("requiredFeatures", takeTexts(lilv_plugin_get_required_features(plugin)));
    root->setProperty("extensionData", takeTexts(lilv_plugin_get_extension_data(plugin)));

    root->setProperty("ports", describePorts());
    // A void var, not an empty text, marks a plug-in without an enable control.
    root->setProperty("bypassParameter",
                      enabledSymbol.empty() ? juce::var() : juce::var(juce::String(enabledSymbol)));

    juce::Array<juce::var> list;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        auto* object = new juce::DynamicObject();
        object->setProperty("index", (int)i);
        object->setProperty("id", p.id);
        object->setProperty("uri", p.uri);
        object->setProperty("name", p.name);
        object->setProperty("minimum", p.minimum);
        object->setProperty("maximum", p.maximum);
        object->setProperty("default", p.defaultValue);
        object->setProperty("enumeration", p.enumeration);
        if (!p.scalePoints.empty())
        {
            // Labels serve as keys, so of two points with the same label the later one, with the
            // higher value, remains.
            auto* points = new juce::DynamicObject();
            for (const auto& [label, value] : p.scalePoints)
                points->setProperty(label, value);
            object->setProperty("scalePoints", juce::var(points));
        }
        list.add(juce::var(object));
    }
    root->setProperty("parameters", list);
    return juce::var(root);
}

// Counts audio ports, leaving out control and atom ports. A stereo plug-in with a stereo sidechain
// gives 2 main inputs, 2 main outputs and 2 sidechain inputs.
juce::var Lv2Plugin::layouts()
{
    // An LV2 plug-in has one fixed set of ports; a host feeds mono signals to both ports of a pair.
    int mainIn = 0, mainOut = 0, sidechainIn = 0;
    // Kept in a local because getArray returns a pointer into the var, which must live through the
    // loop.
    const auto ports = describePorts();
    for (const auto& port : *ports.getArray())
    {
        if (port["type"].toString() != "audio")
            continue;
        if (port["direction"].toString() == "output")
            ++mainOut;
        else if ((bool)port["sidechain"])
            ++sidechainIn;
        else
            ++mainIn;
    }
    auto* object = new juce::DynamicObject();
    object->setProperty("main inputs", mainIn);
    object->setProperty("main outputs", mainOut);
    object->setProperty("sidechain inputs", sidechainIn);
    return juce::var(object);
}

} // namespace trv
