/*
 * Hosts LV2 plug-ins through lilv: it finds one in a world of bundles, checks the features it
 * requires, instantiates it, connects its ports and runs it in blocks. Values reach the plug-in as
 * floats in control ports, or as patch:Set messages that setProperty queues and the next run
 * writes to the first atom input. Messages on its atom outputs update the same property map. The
 * state methods add cycles of zero frames so that queued and reported changes get across. LV2
 * requires activate before any run, and those empty cycles count as runs.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <set>

namespace trv
{

// Completed here, where the forge header is included; the peer holds it through a unique_ptr.
struct Lv2Peer::Forge
{
    LV2_Atom_Forge forge;
};

// The C callbacks get this object back as their handle, so it has to stay at one address for as
// long as a plug-in may use the features.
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
    // emplace leaves an existing entry alone, so a known URI keeps its first number. A new one
    // gets the next number, starting at 1, because LV2 reserves 0 for no URID.
    const auto [entry, added] = ids.emplace(uri, (LV2_URID)(uris.size() + 1));
    // Keeps the address of the key stored inside ids, so entries there must neither move nor be
    // erased.
    if (added)
        uris.push_back(&entry->first);
    return entry->second;
}

const char* Lv2UridMap::unmap(LV2_URID urid)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Numbers start at 1 and the list at 0, so URID 3 is uris[2]. Zero and numbers not handed out
    // yet give nullptr.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

Lv2World::Lv2World() : world(lilv_world_new())
{
    // Loads every bundle on lilv's search path, together with the specifications and plug-in
    // classes.
    lilv_world_load_all(world);
}

Lv2World::Lv2World(const std::string& bundleFolder) : world(lilv_world_new())
{
    // lilv takes bundle URIs with the trailing slash of a folder.
    const std::string folder =
        bundleFolder.empty() || bundleFolder.back() == '/' ? bundleFolder : bundleFolder + "/";
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, folder.c_str());
    // lilv_world_load_all does these two steps by itself; with a single bundle they have to be
    // asked for.
    lilv_world_load_specifications(world);
    lilv_world_load_plugin_classes(world);
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world);
}

// Returns nullptr if no loaded bundle describes the URI. The result belongs to the world: callers
// must not free it or use it after the world is gone.
const LilvPlugin* Lv2World::find(const std::string& uri) const
{
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return plugin;
}

const LilvPlugin* Lv2World::first() const
{
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LilvIter* start = lilv_plugins_begin(plugins);
    return lilv_plugins_is_end(plugins, start) ? nullptr : lilv_plugins_get(plugins, start);
}

namespace
{

// Owns a node made from a URI for the length of a scope.
struct UriNode
{
    UriNode(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~UriNode() { lilv_node_free(node); }
    // A copy would free the same node a second time.
    UriNode(const UriNode&) = delete;
    UriNode& operator=(const UriNode&) = delete;
    LilvNode* node;
};

// The least number of bytes an atom port's buffer gets, also announced to the plug-in as the
// sequence size.
constexpr size_t atomCapacity = 8192;
constexpr const char* isSideChainUri = LV2_CORE_PREFIX "isSideChain";

// Features a plug-in may require that need nothing from the host beyond the way it already runs them:
// real-time safe processing, and separate input and output buffers.
const std::set<std::string> harmlessFeatures{LV2_CORE__hardRTCapable, LV2_CORE__inPlaceBroken,
                                             LV2_CORE__isLive};

} // namespace

Lv2Peer::Lv2Peer(Lv2World& owner, const LilvPlugin* lv2Plugin, double sampleRate, int frames)
    : world(owner), plugin(lv2Plugin), blockSize(frames), rate(sampleRate),
      sampleRateOption((float)sampleRate), maxBlockOption(frames), sequenceSizeOption((int32_t)atomCapacity)
{
    // lilv hands over the name node, which is freed below, but the URI node used in its place
    // belongs to the plug-in and must not be freed. In that case nameNode is null and the free
    // does nothing.
    LilvNode* nameNode = lilv_plugin_get_name(plugin);
    pluginName =
        nameNode != nullptr ? lilv_node_as_string(nameNode) : lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    lilv_node_free(nameNode);

    auto& urids = world.urids();
    // Listed in the field order of ids, so a new field needs its URID at the same position.
    // Mapping them once here keeps the map's mutex out of this host's own work in run.
    ids = {urids.map(LV2_ATOM__Chunk),     urids.map(LV2_ATOM__Sequence), urids.map(LV2_ATOM__Object),
           urids.map(LV2_ATOM__Blank),     urids.map(LV2_ATOM__URID),     urids.map(LV2_ATOM__Float),
           urids.map(LV2_ATOM__Double),    urids.map(LV2_ATOM__Int),      urids.map(LV2_PATCH__Set),
           urids.map(LV2_PATCH__property), urids.map(LV2_PATCH__value)};
    forge = std::make_unique<Forge>();
    lv2_atom_forge_init(&forge->forge, &urids.mapFeature);
    const LV2_URID intType = ids.intType;
    // Each entry points at a member of this peer, so the peer must stay in place while the
    // instance lives. The nominal length shares the maximum's value, and the entry with key 0 and
    // a null value ends the list.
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

    // Holds the address of the options array, so options must not be reallocated from here on.
    featureStore = {{LV2_URID__map, &urids.mapFeature},
                    {LV2_URID__unmap, &urids.unmapFeature},
                    {LV2_OPTIONS__options, options.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    // features points into featureStore and ends with a null pointer, as LV2 expects. Changing the
    // size of featureStore later could leave those pointers dangling.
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
    return create(world, plugin, sampleRate, blockSize, problem);
}

std::unique_ptr<Lv2Peer> Lv2Peer::create(Lv2World& world, const LilvPlugin* plugin, double sampleRate,
                                         int blockSize, std::string& problem)
{

    std::unique_ptr<Lv2Peer> peer(new Lv2Peer(world, plugin, sampleRate, blockSize));

    // A required feature passes if the peer offers it in featureStore or if it is one of the
    // harmless ones.
    std::set<std::string> supported(harmlessFeatures);
    for (const auto& feature : peer->featureStore)
        supported.insert(feature.URI);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required)
    {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        // Only the first missing feature is named. problem must be empty on entry, because text
        // already in it would hide that name and make the check below fail.
        if (supported.count(feature) == 0 && problem.empty())
            problem = std::string("needs the feature ") + feature;
    }
    lilv_nodes_free(required);
    if (!problem.empty())
        return nullptr;

    // On this and later failures the unique_ptr destroys the peer, and its destructor frees the
    // instance if one was made.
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
    // LV2 pairs deactivate with an earlier activate and wants it before the instance is freed.
    if (active)
        lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Sorts the ports by class and gives each kind its storage. Needs the instance to exist. The main
// audio ports are only recorded here, since run connects them to the caller's buffers.
bool Lv2Peer::connectPorts(std::string& problem)
{
    LilvWorld* lilv = world.get();
    const UriNode audioClass(lilv, LV2_CORE__AudioPort);
    const UriNode controlClass(lilv, LV2_CORE__ControlPort);
    const UriNode atomClass(lilv, LV2_ATOM__AtomPort);
    const UriNode inputClass(lilv, LV2_CORE__InputPort);
    const UriNode optional(lilv, LV2_CORE__connectionOptional);
    const UriNode sidechain(lilv, isSideChainUri);
    const UriNode minimumSize(lilv, LV2_RESIZE_PORT__minimumSize);

    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // The plug-in keeps the addresses of single elements, so controls gets its full size now and
    // must not be resized later.
    controls.assign(count, 0.0f);
    atomBuffers.reserve(count);
    silence.assign((size_t)blockSize, 0.0f);
    if (lilv_plugin_has_latency(plugin))
        latencyPort = (int)lilv_plugin_get_latency_port_index(plugin);

    for (uint32_t index = 0; index < count; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = lilv_port_is_a(plugin, port, inputClass.node);

        if (lilv_port_is_a(plugin, port, controlClass.node))
        {
            // lilv reports a missing range value as NaN. The start value is the default, else the
            // minimum, else 0: with no default and a minimum of -24 the control starts at -24.
            controls[index] = !std::isnan(defaults[index])
                                  ? defaults[index]
                                  : (!std::isnan(minimum[index]) ? minimum[index] : 0.0f);
            lilv_instance_connect_port(instance, index, &controls[index]);
        }
        else if (lilv_port_is_a(plugin, port, audioClass.node))
        {
            if (!input)
                audioOutputs.push_back(index);
            else if (lilv_port_has_property(plugin, port, sidechain.node))
                sidechainInputs.push_back(index);
            else
                audioInputs.push_back(index);
        }
        else if (lilv_port_is_a(plugin, port, atomClass.node))
        {
            // At least the size the port asks for.
            size_t capacity = atomCapacity;
            if (LilvNode* size = lilv_port_get(plugin, port, minimumSize.node))
            {
                if (lilv_node_is_int(size))
                    capacity = std::max(capacity, (size_t)lilv_node_as_int(size));
                lilv_node_free(size);
            }
            // Rounds up to a multiple of 8, so a request for 8193 bytes becomes 8200. Storing
            // uint64_t elements gives the 8-byte alignment that atoms need.
            capacity = (capacity + 7) / 8 * 8;
            auto& buffer = atomBuffers.emplace_back(capacity / sizeof(uint64_t), 0);
            if (input)
            {
                // Starts as a valid sequence without events: its size covers only the sequence
                // body's own header.
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                sequence->atom.type = ids.sequence;
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                // Events go to the first atom input only; further ones stay connected to their
                // empty sequences.
                if (controlInput == nullptr)
                {
                    controlInput = sequence;
                    controlInputCapacity = capacity;
                }
            }
            else
            {
                // The capacity is kept beside the atom because the plug-in overwrites the atom's
                // size field when it writes.
                atomOutputs.emplace_back(reinterpret_cast<LV2_Atom*>(buffer.data()), capacity);
            }
            lilv_instance_connect_port(instance, index, buffer.data());
        }
        else if (lilv_port_has_property(plugin, port, optional.node))
        {
            // LV2 allows a null connection for ports marked connectionOptional. Control, audio and
            // atom ports are tested first, so they get real storage even when they are optional.
            lilv_instance_connect_port(instance, index, nullptr);
        }
        else
        {
            problem = "port " + std::to_string(index) + " is of a type this host does not connect";
            return false;
        }
    }

    // run indexes exactly two main inputs and two outputs, so any other count is refused here.
    if (audioInputs.size() != 2 || audioOutputs.size() != 2)
    {
        problem = "is not a plug-in with two audio inputs and two audio outputs";
        return false;
    }
    for (uint32_t index : sidechainInputs)
        lilv_instance_connect_port(instance, index, silence.data());
    return true;
}

bool Lv2Peer::setControl(const std::string& symbol, float value)
{
    LilvNode* node = lilv_new_string(world.get(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (port == nullptr)
        return false;
    // Writes into the float the port is connected to, so the plug-in sees it on its next run
    // without an event. The value is stored as given, not clamped to the port's range.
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
        // The first label that contains the text wins, with case respected: "Hi" finds "High" but
        // not "high".
        if (!found && std::strstr(lilv_node_as_string(lilv_scale_point_get_label(point)), labelPart.c_str()))
            found = lilv_node_as_float(lilv_scale_point_get_value(point));
    }
    lilv_scale_points_free(points);
    return found;
}

std::optional<float> Lv2Peer::control(const std::string& symbol) const
{
    LilvNode* node = lilv_new_string(world.get(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (port == nullptr)
        return std::nullopt;
    // For an output port this is whatever the plug-in wrote there when it last ran.
    return controls[lilv_port_get_index(plugin, port)];
}

std::string Lv2Peer::controlDesignated(const char* designationUri) const
{
    const UriNode inputClass(world.get(), LV2_CORE__InputPort);
    const UriNode designation(world.get(), designationUri);
    // Only input ports are searched. Without a port for the designation the result is an empty
    // string.
    const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, inputClass.node, designation.node);
    return port != nullptr ? lilv_node_as_string(lilv_port_get_symbol(plugin, port)) : std::string();
}

void Lv2Peer::setProperty(const std::string& propertyUri, float value)
{
    const LV2_URID key = world.urids().map(propertyUri.c_str());
    // Two sets of one property are both queued and go out in call order. The map changes at once,
    // so property returns the new value before the plug-in has seen it, until a message from the
    // plug-in replaces it.
    pendingSets.emplace_back(key, value);
    properties[key] = value;
}

std::optional<float> Lv2Peer::property(const std::string& propertyUri) const
{
    const auto found = properties.find(world.urids().map(propertyUri.c_str()));
    if (found == properties.end())
        return std::nullopt;
    return found->second;
}

void Lv2Peer::activate()
{
    // LV2 forbids a second activate without a deactivate between, so repeated calls leave the
    // instance alone.
    if (!active)
        lilv_instance_activate(instance);
    active = true;
}

void Lv2Peer::writePendingEvents()
{
    if (controlInput == nullptr)
        return;
    LV2_Atom_Forge* writer = &forge->forge;
    // The forge starts again at the front of the buffer, so each cycle writes a fresh sequence,
    // empty when nothing is queued.
    lv2_atom_forge_set_buffer(writer, reinterpret_cast<uint8_t*>(controlInput), controlInputCapacity);
    LV2_Atom_Forge_Frame sequence;
    // A unit of 0 means that event times count in frames.
    lv2_atom_forge_sequence_head(writer, &sequence, 0);
    for (const auto& [key, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        // Every change is stamped with frame 0, so it applies from the start of the block.
        lv2_atom_forge_frame_time(writer, 0);
        lv2_atom_forge_object(writer, &object, 0, ids.patchSet);
        lv2_atom_forge_key(writer, ids.patchProperty);
        lv2_atom_forge_urid(writer, key);
        lv2_atom_forge_key(writer, ids.patchValue);
        lv2_atom_forge_float(writer, value);
        lv2_atom_forge_pop(writer, &object);
    }
    // While a frame is open the forge adds each write to the size of the atoms around it, so
    // frames have to be popped from the inside out.
    lv2_atom_forge_pop(writer, &sequence);
    pendingSets.clear();
}

void Lv2Peer::resetAtomOutputs()
{
    // An output atom port starts each cycle as an empty chunk of the buffer's whole capacity.
    for (auto& [atom, capacity] : atomOutputs)
    {
        // The size excludes the atom's own 8-byte header: a capacity of 8192 gives 8184.
        atom->size = (uint32_t)(capacity - sizeof(LV2_Atom));
        atom->type = ids.chunk;
    }
}

void Lv2Peer::readAtomOutputs()
{
    for (auto& [atom, capacity] : atomOutputs)
    {
        // If the plug-in wrote nothing, the chunk type set by resetAtomOutputs is still there and
        // the port is passed over.
        if (atom->type != ids.sequence)
            continue;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(atom);
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            // Blank is the older type for the same object layout, so both are read alike.
            if (event->body.type != ids.object && event->body.type != ids.blank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != ids.patchSet)
                continue;
            const LV2_Atom* key = nullptr;
            const LV2_Atom* value = nullptr;
            // A key the object lacks leaves its pointer null, and the trailing 0 ends the list of
            // queries.
            lv2_atom_object_get(object, ids.patchProperty, &key, ids.patchValue, &value, 0);
            if (key == nullptr || value == nullptr || key->type != ids.urid)
                continue;
            const LV2_URID property = reinterpret_cast<const LV2_Atom_URID*>(key)->body;
            // Double and integer values are narrowed to float. A value of any other type is
            // ignored, so the last known one stays.
            if (value->type == ids.floatType)
                properties[property] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
            else if (value->type == ids.doubleType)
                properties[property] = (float)reinterpret_cast<const LV2_Atom_Double*>(value)->body;
            else if (value->type == ids.intType)
                properties[property] = (float)reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        }
    }
}

void Lv2Peer::run(const float* const* input, float* const* output, int frames)
{
    run(input, nullptr, output, frames);
}

// input and output need two channel pointers each, and sidechain, when given, one for each
// sidechain port.
void Lv2Peer::run(const float* const* input, const float* const* sidechain, float* const* output, int frames)
{
    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Connected anew on every call because the caller's buffers can change. The port API takes
        // a non-const pointer even for inputs, hence the cast.
        lilv_instance_connect_port(instance, audioInputs[channel], const_cast<float*>(input[channel]));
        lilv_instance_connect_port(instance, audioOutputs[channel], output[channel]);
    }
    for (size_t channel = 0; channel < sidechainInputs.size(); ++channel)
        lilv_instance_connect_port(instance, sidechainInputs[channel],
                                   sidechain != nullptr ? const_cast<float*>(sidechain[channel])
                                                        : silence.data());

    // Events and output capacities must be in place before the plug-in runs, and its messages must
    // be read before the next cycle resets the buffers.
    writePendingEvents();
    resetAtomOutputs();
    // Never exceeds the maximum block length promised in the options, which is also the length of
    // silence. With a block size of 512, a call for 1024 frames processes the first 512 and leaves
    // the rest of output unwritten.
    lilv_instance_run(instance, (uint32_t)std::min(frames, blockSize));
    readAtomOutputs();
    if (controlInput != nullptr)
        controlInput->atom.size = sizeof(LV2_Atom_Sequence_Body);
}

void Lv2Peer::flush()
{
    // A cycle of zero frames carries messages both ways without processing audio. silence can
    // serve as output too, since no samples are written to it.
    const float* input[] = {silence.data(), silence.data()};
    float* output[] = {silence.data(), silence.data()};
    run(input, output, 0);
}

const float* Lv2Peer::controlValue(const char* symbol, uint32_t& size, uint32_t& type) const
{
    LilvNode* node = lilv_new_string(world.get(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    const UriNode inputClass(world.get(), LV2_CORE__InputPort);
    const UriNode controlClass(world.get(), LV2_CORE__ControlPort);
    // Only input controls are offered for saving. size and type stay untouched when nullptr is
    // returned.
    if (port == nullptr || !lilv_port_is_a(plugin, port, inputClass.node) ||
        !lilv_port_is_a(plugin, port, controlClass.node))
        return nullptr;
    size = sizeof(float);
    type = ids.floatType;
    // Points into controls, so the value stays readable after this returns.
    return &controls[lilv_port_get_index(plugin, port)];
}

std::string Lv2Peer::saveState()
{
    // Delivers queued property changes before the plug-in is asked for its state.
    flush();
    auto& urids = world.urids();
    // The lambda captures nothing, so it converts to lilv's C callback; the peer reaches it as the
    // user data argument.
    LilvState* state = lilv_state_new_from_instance(
        plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
        { return static_cast<Lv2Peer*>(self)->controlValue(symbol, *size, *type); },
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (state == nullptr)
        return {};
    char* text = lilv_state_to_string(world.get(), &urids.mapFeature, &urids.unmapFeature, state,
                                      "urn:trv-host:state", nullptr);
    // The text belongs to lilv's caller, so it is copied before being freed. An empty result means
    // the state could not be made or written out.
    std::string result = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

bool Lv2Peer::restoreState(const std::string& turtle)
{
    LilvState* state = lilv_state_new_from_string(world.get(), &world.urids().mapFeature, turtle.c_str());
    if (state == nullptr)
        return false;
    // Port values come back through the callback and setControl, while the plug-in's own
    // properties go to its state interface. Port values that are not floats are skipped. lilv
    // reports no result here, so the true below only means that the text was parsed.
    lilv_state_restore(
        state, instance,
        [](const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
        {
            auto& peer = *static_cast<Lv2Peer*>(self);
            if (size == sizeof(float) && type == peer.ids.floatType)
                peer.setControl(symbol, *static_cast<const float*>(value));
        },
        this, 0, features.data());
    lilv_state_free(state);
    // The plug-in reports the parameters the state changed on its next cycle.
    flush();
    return true;
}

std::map<std::string, std::string> Lv2Peer::savedStrings()
{
    flush();
    // Calls the plug-in's state interface directly, without lilv's state object, so strings can be
    // collected under their property URIs.
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    struct Store
    {
        Lv2Peer& peer;
        std::map<std::string, std::string> strings;
    } store{*this, {}};
    if (state == nullptr)
        return {};
    state->save(
        lilv_instance_get_handle(instance),
        [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
           uint32_t) -> LV2_State_Status
        {
            auto& into = *static_cast<Store*>(handle);
            auto& urids = into.peer.world.urids();
            // The stored size counts the terminator: "abc" arrives with size 4 and is kept as 3
            // characters. Other types are passed over and still answered with success, so the
            // plug-in sees no error.
            if (type == urids.map(LV2_ATOM__String) && size > 0)
                into.strings[urids.unmap(key)] = std::string(static_cast<const char*>(value), size - 1);
            return LV2_STATE_SUCCESS;
        },
        &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return store.strings;
}

bool Lv2Peer::restoreStrings(const std::map<std::string, std::string>& strings)
{
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    if (state == nullptr)
        return false;
    struct Source
    {
        Lv2Peer& peer;
        const std::map<std::string, std::string>& strings;
    } source{*this, strings};
    const auto status = state->restore(
        lilv_instance_get_handle(instance),
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
           uint32_t* flags) -> const void*
        {
            auto& from = *static_cast<Source*>(handle);
            auto& urids = from.peer.world.urids();
            const char* uri = urids.unmap(key);
            const auto found = uri != nullptr ? from.strings.find(uri) : from.strings.end();
            // LV2 reads a null result as a property that is not stored.
            if (found == from.strings.end())
                return nullptr;
            *size = found->second.size() + 1;
            *type = urids.map(LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // Points into the caller's map, which outlives this synchronous restore. The size set
            // above includes the terminator, matching the size - 1 in savedStrings.
            return found->second.c_str();
        },
        &source, 0, features.data());
    // Runs whether or not the restore succeeded, so properties the plug-in reports afterwards are
    // picked up before returning.
    flush();
    return status == LV2_STATE_SUCCESS;
}

} // namespace trv
