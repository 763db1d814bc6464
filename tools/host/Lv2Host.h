#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv
{

// Interns URIs as the integers LV2 plug-ins ask for through urid:map, and answers urid:unmap.
class Lv2UridMap
{
public:
    Lv2UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::mutex mutex; // plug-ins may map from their own worker threads
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

// The installed LV2 plug-ins (or the plug-ins of one bundle), loaded once.
class Lv2World
{
public:
    Lv2World();
    // Loads only the bundle in this folder, the way a host reads a bundle found on its LV2 path.
    explicit Lv2World(const std::string& bundleFolder);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // Null when no loaded bundle provides the plug-in.
    const LilvPlugin* find(const std::string& uri) const;
    // The first plug-in loaded, or null.
    const LilvPlugin* first() const;
    LilvWorld* get() const { return world; }
    Lv2UridMap& urids() { return uridMap; }

private:
    LilvWorld* world = nullptr;
    Lv2UridMap uridMap;
};

// One running LV2 plug-in with a stereo main input and output, fed in blocks of at most the block
// size: every control input at its default unless set, control outputs read into dummies, sidechain
// inputs fed silence unless given, the control atom input carrying the parameter changes queued since
// the last cycle and atom outputs given a buffer to write into, whose parameter reports are kept.
class Lv2Peer
{
public:
    // Null, with the reason in `problem`, when the plug-in is not installed, needs a feature this host
    // lacks, has ports it cannot connect or fails to instantiate.
    static std::unique_ptr<Lv2Peer> create(Lv2World& world, const std::string& uri, double sampleRate,
                                           int blockSize, std::string& problem);
    static std::unique_ptr<Lv2Peer> create(Lv2World& world, const LilvPlugin* plugin, double sampleRate,
                                           int blockSize, std::string& problem);
    ~Lv2Peer();
    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    const std::string& name() const { return pluginName; }
    const LilvPlugin* description() const { return plugin; }
    int numSidechainInputs() const { return (int)sidechainInputs.size(); }

    // Sets a control input by symbol; false when there is none.
    bool setControl(const std::string& symbol, float value);
    std::optional<float> control(const std::string& symbol) const;
    // The symbol of the control input with this designation (e.g. lv2:enabled), empty when none.
    std::string controlDesignated(const char* designationUri) const;

    // The value of the control's first scale point whose label contains `labelPart`.
    std::optional<float> scalePoint(const std::string& symbol, const std::string& labelPart) const;

    // Queues a patch:Set of the property for the next cycle, and records the value as the property's.
    void setProperty(const std::string& propertyUri, float value);
    // The property's value as last set here or reported by the plug-in.
    std::optional<float> property(const std::string& propertyUri) const;

    // Starts processing; controls set before this are seen from the first block.
    void activate();

    // Processes `frames` (at most the block size) frames of stereo audio from `input` into `output`.
    void run(const float* const* input, float* const* output, int frames);
    // The same with the sidechain inputs fed from `sidechain` (null for silence).
    void run(const float* const* input, const float* const* sidechain, float* const* output, int frames);
    // A cycle of no frames, which hands the queued parameter changes to the plug-in.
    void flush();

    // The latency the plug-in reports in samples, 0 when it reports none.
    float latency() const { return latencyPort >= 0 ? controls[(size_t)latencyPort] : 0.0f; }

    // The instance's state as a host saves it in its session (Turtle text), and back; false when the
    // plug-in keeps no state or the text holds none for it.
    std::string saveState();
    bool restoreState(const std::string& turtle);
    // The string properties the plug-in writes when asked to save its state, by key URI.
    std::map<std::string, std::string> savedStrings();
    // Hands the plug-in string properties to restore, as if read from a saved state.
    bool restoreStrings(const std::map<std::string, std::string>& strings);

private:
    Lv2Peer(Lv2World& world, const LilvPlugin* plugin, double sampleRate, int blockSize);
    bool connectPorts(std::string& problem);
    void writePendingEvents();
    void resetAtomOutputs();
    void readAtomOutputs();
    const float* controlValue(const char* symbol, uint32_t& size, uint32_t& type) const;

    Lv2World& world;
    const LilvPlugin* plugin;
    std::string pluginName;
    int blockSize;
    double rate;
    float sampleRateOption;
    int32_t minBlockOption = 1;
    int32_t maxBlockOption;
    int32_t sequenceSizeOption;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;

    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<float> controls;
    std::vector<uint32_t> audioInputs, sidechainInputs, audioOutputs;
    std::vector<float> silence;
    LV2_Atom_Sequence* controlInput = nullptr;
    size_t controlInputCapacity = 0;
    std::vector<std::pair<LV2_Atom*, size_t>> atomOutputs; // each with its capacity
    std::vector<std::vector<uint64_t>> atomBuffers;        // 8-byte aligned, as atoms require
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    std::map<LV2_URID, float> properties;
    struct Forge;
    std::unique_ptr<Forge> forge; // writes the control input's events
    int latencyPort = -1;

    struct Urids
    {
        LV2_URID chunk, sequence, object, blank, urid, floatType, doubleType, intType, patchSet,
            patchProperty, patchValue;
    } ids{};
};

} // namespace trv
