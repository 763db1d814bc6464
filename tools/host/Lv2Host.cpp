#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstring>
#include <set>

namespace trv
{

Lv2UridMap::Lv2UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<Lv2UridMap*>(handle)->map(uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<Lv2UridMap*>(handle)->unmap(urid); };
}

LV2_URID Lv2UridMap::map(const char* uri)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto [entry, added] = ids.emplace(uri, (LV2_URID)(uris.size() + 1));
    if (added)
        uris.push_back(&entry->first);
    return entry->second;
}

const char* Lv2UridMap::unmap(LV2_URID urid)
{
    std::lock_guard<std::mutex> lock(mutex);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

Lv2World::Lv2World() : world(lilv_world_new())
{
    lilv_world_load_all(world);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world);
}

const LilvPlugin* Lv2World::find(const std::string& uri) const
{
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return plugin;
}

namespace
{

// Owns a node made from a URI for the length of a scope.
struct UriNode
{
    UriNode(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~UriNode() { lilv_node_free(node); }
    UriNode(const UriNode&) = delete;
    UriNode& operator=(const UriNode&) = delete;
    LilvNode* node;
};

constexpr size_t atomCapacity = 8192;

// Features a plug-in may require that need nothing from the host beyond the way it already runs them:
// real-time safe processing, and separate input and output buffers.
const std::set<std::string> harmlessFeatures{LV2_CORE__hardRTCapable, LV2_CORE__inPlaceBroken,
                                             LV2_CORE__isLive};

} // namespace

Lv2Peer::Lv2Peer(Lv2World& owner, const LilvPlugin* lv2Plugin, double sampleRate, int frames)
    : world(owner), plugin(lv2Plugin), blockSize(frames), sampleRateOption((float)sampleRate),
      maxBlockOption(frames), sequenceSizeOption((int32_t)atomCapacity)
{
    LilvNode* nameNode = lilv_plugin_get_name(plugin);
    pluginName =
        nameNode != nullptr ? lilv_node_as_string(nameNode) : lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    lilv_node_free(nameNode);

    auto& urids = world.urids();
    const LV2_URID intType = urids.map(LV2_ATOM__Int);
    options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float),
                urids.map(LV2_ATOM__Float), &sampleRateOption},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
                &minBlockOption},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                &maxBlockOption},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                intType, &maxBlockOption},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType,
                &sequenceSizeOption},
               {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

    featureStore = {{LV2_URID__map, &urids.mapFeature},
                    {LV2_URID__unmap, &urids.unmapFeature},
                    {LV2_OPTIONS__options, options.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    for (const auto& feature : featureStore)
        features.push_back(&feature);
    features.push_back(nullptr);
}

std::unique_ptr<Lv2Peer> Lv2Peer::create(Lv2World& world, const std::string& uri, double sampleRate,
                                         int blockSize, std::string& problem)
{
    const LilvPlugin* plugin = world.find(uri);
    if (plugin == nullptr)
    {
        problem = "not installed";
        return nullptr;
    }

    std::unique_ptr<Lv2Peer> peer(new Lv2Peer(world, plugin, sampleRate, blockSize));

    std::set<std::string> supported(harmlessFeatures);
    for (const auto& feature : peer->featureStore)
        supported.insert(feature.URI);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required)
    {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        if (supported.count(feature) == 0 && problem.empty())
            problem = std::string("needs the feature ") + feature;
    }
    lilv_nodes_free(required);
    if (!problem.empty())
        return nullptr;

    peer->instance = lilv_plugin_instantiate(plugin, sampleRate, peer->features.data());
    if (peer->instance == nullptr)
    {
        problem = "failed to instantiate";
        return nullptr;
    }
    if (!peer->connectPorts(problem))
        return nullptr;
    return peer;
}

Lv2Peer::~Lv2Peer()
{
    if (instance == nullptr)
        return;
    if (active)
        lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

bool Lv2Peer::connectPorts(std::string& problem)
{
    LilvWorld* lilv = world.get();
    const UriNode audioClass(lilv, LV2_CORE__AudioPort);
    const UriNode controlClass(lilv, LV2_CORE__ControlPort);
    const UriNode atomClass(lilv, LV2_ATOM__AtomPort);
    const UriNode inputClass(lilv, LV2_CORE__InputPort);
    const UriNode optional(lilv, LV2_CORE__connectionOptional);

    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    controls.assign(count, 0.0f);
    atomBuffers.reserve(count);
    if (lilv_plugin_has_latency(plugin))
        latencyPort = (int)lilv_plugin_get_latency_port_index(plugin);

    const LV2_URID sequenceType = world.urids().map(LV2_ATOM__Sequence);
    chunkType = world.urids().map(LV2_ATOM__Chunk);
    for (uint32_t index = 0; index < count; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = lilv_port_is_a(plugin, port, inputClass.node);

        if (lilv_port_is_a(plugin, port, controlClass.node))
        {
            controls[index] = !std::isnan(defaults[index])
                                  ? defaults[index]
                                  : (!std::isnan(minimum[index]) ? minimum[index] : 0.0f);
            lilv_instance_connect_port(instance, index, &controls[index]);
        }
        else if (lilv_port_is_a(plugin, port, audioClass.node))
        {
            (input ? audioInputs : audioOutputs).push_back(index);
        }
        else if (lilv_port_is_a(plugin, port, atomClass.node))
        {
            auto& buffer = atomBuffers.emplace_back(atomCapacity / sizeof(uint64_t), 0);
            if (input)
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                sequence->atom.type = sequenceType;
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            }
            else
            {
                atomOutputs.push_back(reinterpret_cast<LV2_Atom*>(buffer.data()));
            }
            lilv_instance_connect_port(instance, index, buffer.data());
        }
        else if (lilv_port_has_property(plugin, port, optional.node))
        {
            lilv_instance_connect_port(instance, index, nullptr);
        }
        else
        {
            problem = "port " + std::to_string(index) + " is of a type this host does not connect";
            return false;
        }
    }

    if (audioInputs.size() != 2 || audioOutputs.size() != 2)
    {
        problem = "is not a plug-in with two audio inputs and two audio outputs";
        return false;
    }
    return true;
}

bool Lv2Peer::setControl(const std::string& symbol, float value)
{
    LilvNode* node = lilv_new_string(world.get(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (port == nullptr)
        return false;
    controls[lilv_port_get_index(plugin, port)] = value;
    return true;
}

std::optional<float> Lv2Peer::scalePoint(const std::string& symbol, const std::string& labelPart) const
{
    LilvNode* node = lilv_new_string(world.get(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (port == nullptr)
        return std::nullopt;

    std::optional<float> found;
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, i, points)
    {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        if (!found && std::strstr(lilv_node_as_string(lilv_scale_point_get_label(point)), labelPart.c_str()))
            found = lilv_node_as_float(lilv_scale_point_get_value(point));
    }
    lilv_scale_points_free(points);
    return found;
}

void Lv2Peer::activate()
{
    if (!active)
        lilv_instance_activate(instance);
    active = true;
}

void Lv2Peer::resetAtomOutputs()
{
    // An output atom port starts each cycle as an empty chunk of the buffer's whole capacity.
    for (LV2_Atom* atom : atomOutputs)
    {
        atom->size = (uint32_t)(atomCapacity - sizeof(LV2_Atom));
        atom->type = chunkType;
    }
}

void Lv2Peer::run(const float* const* input, float* const* output, int frames)
{
    for (size_t channel = 0; channel < 2; ++channel)
    {
        lilv_instance_connect_port(instance, audioInputs[channel], const_cast<float*>(input[channel]));
        lilv_instance_connect_port(instance, audioOutputs[channel], output[channel]);
    }
    resetAtomOutputs();
    lilv_instance_run(instance, (uint32_t)std::min(frames, blockSize));
}

} // namespace trv
