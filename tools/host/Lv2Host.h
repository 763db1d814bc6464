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

// The installed LV2 plug-ins, loaded once.
class Lv2World
{
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // Null when no installed bundle provides the plug-in.
    const LilvPlugin* find(const std::string& uri) const;
    LilvWorld* get() const { return world; }
    Lv2UridMap& urids() { return uridMap; }

private:
    LilvWorld* world = nullptr;
    Lv2UridMap uridMap;
};

// One running stereo LV2 plug-in fed in fixed-size blocks: every control input at its default unless
// set, control outputs read into dummies, atom inputs given an empty sequence and atom outputs a
// buffer to write into.
class Lv2Peer
{
public:
    // Null, with the reason in `problem`, when the plug-in is not installed, needs a feature this host
    // lacks, has ports it cannot connect or fails to instantiate.
    static std::unique_ptr<Lv2Peer> create(Lv2World& world, const std::string& uri, double sampleRate,
                                           int blockSize, std::string& problem);
    ~Lv2Peer();
    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    const std::string& name() const { return pluginName; }

    // Sets a control input by symbol; false when there is none.
    bool setControl(const std::string& symbol, float value);

    // The value of the control's first scale point whose label contains `labelPart`.
    std::optional<float> scalePoint(const std::string& symbol, const std::string& labelPart) const;

    // Starts processing; controls set before this are seen from the first block.
    void activate();

    // Processes `frames` (at most the block size) frames of stereo audio from `input` into `output`.
    void run(const float* const* input, float* const* output, int frames);

    // The latency the plug-in reports in samples, 0 when it reports none.
    float latency() const { return latencyPort >= 0 ? controls[(size_t)latencyPort] : 0.0f; }

private:
    Lv2Peer(Lv2World& world, const LilvPlugin* plugin, double sampleRate, int blockSize);
    bool connectPorts(std::string& problem);
    void resetAtomOutputs();

    Lv2World& world;
    const LilvPlugin* plugin;
    std::string pluginName;
    int blockSize;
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
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<LV2_Atom*> atomOutputs;
    LV2_URID chunkType = 0;
    std::vector<std::vector<uint64_t>> atomBuffers; // 8-byte aligned, as atoms require
    int latencyPort = -1;
};

} // namespace trv
