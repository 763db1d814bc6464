// The LV2 build, hosted through lilv the way an LV2 host runs it, checked against what a host reads of
// its description and against the VST3 build of the same code.
#include "HostFixture.h"
#include "Lv2Plugin.h"

#include "DemoSignal.h"
#include "engine/Params.h"
#include "engine/Processor.h"

#include <cstdio>

using namespace trv;

namespace
{
const juce::String pluginUri = "https://tesselworks.com/plugins/TORVIK";

std::unique_ptr<Lv2Plugin> loadBuiltLv2(double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = Lv2Plugin::load(TRV_LV2_PATH, error, sampleRate, blockSize);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Runs one of the LV2 command-line tools on the built bundle and returns what it prints.
std::string runLv2Tool(const std::string& command)
{
    const auto folder = juce::File(TRV_LV2_PATH).getParentDirectory().getFullPathName().toStdString();
    std::string output;
    if (FILE* pipe = popen(("LV2_PATH='" + folder + "' " + command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The plug-in's own parameter objects, which say what a value means.
Processor& reference()
{
    static Processor processor;
    return processor;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest =
        a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples() ? 0.0f : 1e9f;
    for (int ch = 0; ch < std::min(a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int n = 0; n < std::min(a.getNumSamples(), b.getNumSamples()); ++n)
            largest = std::max(largest, std::abs(a.getSample(ch, n) - b.getSample(ch, n)));
    return largest;
}

juce::AudioBuffer<float> tail(const juce::AudioBuffer<float>& buffer, int from)
{
    juce::AudioBuffer<float> result(buffer.getNumChannels(), buffer.getNumSamples() - from);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result.copyFrom(ch, 0, buffer, ch, from, result.getNumSamples());
    return result;
}

// The current document with these root attributes changed, as a saved project would carry them.
std::unique_ptr<juce::XmlElement> documentWith(PluginHost& plugin, const juce::StringPairArray& settings)
{
    auto document = plugin.stateDocument();
    if (document != nullptr)
        for (const auto& key : settings.getAllKeys())
            document->setAttribute(key, settings[key]);
    return document;
}
} // namespace

TEST(Lv2Description, ListedUnderItsUriWithItsPortsAndParameters)
{
    EXPECT_EQ(runLv2Tool("lv2ls"), pluginUri + "\n");
    const auto info = runLv2Tool("lv2info " + pluginUri.toStdString());
    for (const char* expected :
         {"Name:              TORVIK", "Author:            Tesselworks", "audio_in_3", "lv2core#isSideChain",
          "lv2core#reportsLatency", "lv2core#enabled", "state#interface"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " missing from\n" << info;
    EXPECT_EQ(info.find("Author Homepage"), std::string::npos) << "no empty links to the description file";

    auto plugin = loadBuiltLv2();
    ASSERT_NE(plugin, nullptr);
    auto vst3 = loadBuiltPlugin();
    ASSERT_NE(vst3, nullptr);
    EXPECT_EQ(plugin->parameterIds(), vst3->parameterIds());
    ASSERT_EQ((int)plugin->parameters().size(), numHostParams);
    for (const auto& p : plugin->parameters())
    {
        auto* param = reference().getTree().getParameter(p.id);
        ASSERT_NE(param, nullptr) << p.id;
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ(p.uri, pluginUri + ":" + p.id);
        EXPECT_EQ(p.name, param->getName(100));
        EXPECT_FLOAT_EQ(p.minimum, range.start) << p.id;
        EXPECT_FLOAT_EQ(p.maximum, range.end) << p.id;
        EXPECT_FLOAT_EQ(p.defaultValue, paramDefaults[(size_t)indexOfId(p.id)]) << p.id;
    }

    // Main pair, sidechain pair (which the host must connect), outputs, and the designated controls.
    const auto described = plugin->describe();
    EXPECT_EQ(described["vendor"].toString(), "Tesselworks");
    EXPECT_EQ(described["version"].toString(), "3.9.3");
    EXPECT_EQ((int)described["latency"], 24);
    EXPECT_EQ(described["bypassParameter"].toString(), "enabled");
    const auto layout = plugin->layouts();
    EXPECT_EQ((int)layout["main inputs"], 2);
    EXPECT_EQ((int)layout["sidechain inputs"], 2);
    EXPECT_EQ((int)layout["main outputs"], 2);
    for (const auto& port : *described["ports"].getArray())
        if (port["type"].toString() == "audio")
        {
            EXPECT_FALSE((bool)port["optional"]) << port["symbol"].toString();
            const char* group = port["direction"].toString() == "output" ? "Output"
                                : (bool)port["sidechain"]                ? "Sidechain"
                                                                         : "Input";
            EXPECT_EQ(port["group"].toString(), group);
        }
}

// A host that offers the scale points as a menu sends the point's value; the plug-in must then hold the
// value the label names, in the same units as the parameter's range.
TEST(Lv2Description, EveryScalePointLandsOnItsLabelledValue)
{
    auto plugin = loadBuiltLv2();
    ASSERT_NE(plugin, nullptr);
    int checked = 0;
    for (const auto& p : plugin->parameters())
    {
        auto* param = reference().getTree().getParameter(p.id);
        if (!param->isDiscrete())
        {
            EXPECT_TRUE(p.scalePoints.empty()) << p.id;
            continue;
        }
        EXPECT_TRUE(p.enumeration) << p.id;
        ASSERT_EQ((int)p.scalePoints.size(), param->getNumSteps()) << p.id;
        for (const auto& [label, value] : p.scalePoints)
        {
            if (p.id == "bypass")
                continue; // follows the host's enable control, checked with the audio
            ASSERT_TRUE(plugin->setPlainValue(p.id, value));
            const auto held = plugin->plainValue(p.id);
            ASSERT_TRUE(held.has_value());
            EXPECT_FLOAT_EQ(*held, value) << p.id << " " << label;
            EXPECT_EQ(param->getText(param->convertTo0to1(*held), 100), label) << p.id << " " << value;
            ++checked;
        }
    }
    EXPECT_EQ(checked,
              4 + 7 + 7 + 2 + 3 + 2 + 2 + 7 + 2); // ratio attack release analog clip ext listen la fade

    // Pinned: the choices' points are their item indices, the stepped ones their detents.
    EXPECT_FLOAT_EQ(plugin->parameter("clip")->scalePoints[2].second, 2.0f);
    EXPECT_EQ(plugin->parameter("clip")->scalePoints[2].first, "Soft");
    EXPECT_FLOAT_EQ(plugin->parameter("lookahead")->scalePoints[5].second, 5.0f);
    EXPECT_EQ(plugin->parameter("lookahead")->scalePoints[5].first, "5 ms");
    EXPECT_FLOAT_EQ(plugin->parameter("ratio")->scalePoints[3].second, 10.0f);
    EXPECT_FLOAT_EQ(plugin->parameter("attack")->scalePoints[2].second, 0.3f);
    EXPECT_EQ(plugin->parameter("release")->scalePoints[6].first, "Auto");
    EXPECT_FLOAT_EQ(plugin->parameter("release")->scalePoints[6].second, 1600.0f);
}

// The demo programme through both builds, from a fresh instance with the same settings, comes out the
// same, with the same reported latency.
TEST(Lv2Render, EqualsTheVst3Build)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    const Settings drumBus{{"threshold", -22.0f}, {"makeup", 2.0f}, {"ratio", 4.0f}, {"attack", 30.0f},
                           {"release", 100.0f},   {"knee", 3.0f},   {"mix", 90.0f},  {"hp", 70.0f},
                           {"rms", 10.0f},        {"drive", 18.0f}};
    struct Case
    {
        const char* name;
        Settings settings;
        int oversampling; // the setting's index: 2 is 4x, 3 is 8x
        bool key, hostBypass;
        int latency;
        double rate = 48000.0;
    };
    auto with = [](Settings base, const Settings& more)
    {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const Case cases[]{
        {"default", {}, 2, false, false, 24},
        {"drum bus with colour", drumBus, 2, false, false, 24},
        {"look-ahead 5 ms", with(drumBus, {{"lookahead", 5.0f}}), 2, false, false, 240 + 24},
        {"look-ahead 5 ms at 44.1 kHz", with(drumBus, {{"lookahead", 5.0f}}), 2, false, false, 221 + 24,
         44100.0},
        {"8x, analog, soft clip", with(drumBus, {{"analog", 1.0f}, {"clip", 2.0f}, {"drive", 60.0f}}), 3,
         false, false, 24},
        {"sidechain key", with(drumBus, {{"external", 1.0f}, {"threshold", -30.0f}}), 2, true, false, 24},
        {"host bypass", with(drumBus, {{"lookahead", 2.0f}}), 2, false, true, 48 + 24},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto programme = synthesiseDemoSignal(c.rate, 3.0);
        juce::AudioBuffer<float> key(1, programme.getNumSamples());
        for (int n = 0; n < key.getNumSamples(); ++n)
            key.setSample(0, n, 0.7f * (float)std::sin(0.01 * n) * ((n / 6000) % 2 == 0 ? 1.0f : 0.05f));

        auto lv2 = loadBuiltLv2();
        auto vst3 = loadBuiltPlugin();
        ASSERT_TRUE(lv2 != nullptr && vst3 != nullptr);
        for (PluginHost* plugin : {(PluginHost*)lv2.get(), (PluginHost*)vst3.get()})
        {
            auto document = documentWith(*plugin, {});
            ASSERT_NE(document, nullptr);
            document->setAttribute("oversampling", c.oversampling);
            plugin->loadDocument(*document);
            for (const auto& [id, value] : c.settings)
                ASSERT_TRUE(plugin->setPlainValue(id, value)) << id;
        }
        PluginHost::RenderOptions options;
        options.sampleRate = c.rate;
        options.blockSize = 512;
        options.hostBypass = c.hostBypass;
        const auto fromLv2 = lv2->render(programme, c.key ? &key : nullptr, options);
        const auto fromVst3 = vst3->render(programme, c.key ? &key : nullptr, options);

        // The LV2 enable control is off from the first block on, while the VST3 host's bypass reaches
        // the plug-in with its first bypassed block and then fades over 15 ms: compare past the fade.
        const int from = c.hostBypass ? 2000 : 0;
        EXPECT_LE(largestDifference(tail(fromLv2, from), tail(fromVst3, from)), 1e-6f);
        EXPECT_GT(largestDifference(fromLv2, programme), 0.01f) << "the settings must change the sound";
        EXPECT_EQ(lv2->latencySamples(), c.latency);
        EXPECT_TRUE(waitFor([&] { return vst3->latencySamples() == c.latency; }));
        if (c.hostBypass)
        {
            float largest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 4000; n < programme.getNumSamples(); ++n)
                    largest = std::max(
                        largest, std::abs(fromLv2.getSample(ch, n) - programme.getSample(ch, n - c.latency)));
            EXPECT_EQ(largest, 0.0f) << "bypassed by the host's enable control: the delayed input";
        }
    }
}

// Blocks of random size through the LV2 wrapper give the output of whole blocks.
TEST(Lv2Render, RandomBlocksEqualWholeBlocks)
{
    auto plugin = loadBuiltLv2();
    ASSERT_NE(plugin, nullptr);
    for (const auto& [id, value] : {std::pair<const char*, float>{"threshold", -25.0f}, {"ratio", 6.0f}})
        plugin->setPlainValue(id, value);
    const auto programme = synthesiseDemoSignal(44100.0, 1.5);
    PluginHost::RenderOptions whole;
    whole.sampleRate = 44100.0;
    whole.blockSize = 1024;
    PluginHost::RenderOptions random = whole;
    random.randomBlocks = true;
    random.randomSeed = 7;
    EXPECT_EQ(largestDifference(plugin->render(programme, nullptr, whole),
                                plugin->render(programme, nullptr, random)),
              0.0f);
}

// A state saved through the LV2 host and restored into a new instance brings back every parameter and
// every setting outside the parameters, and carries the very document the VST3 build saves.
TEST(Lv2State, RoundTripAndTheSameDocumentAsVst3)
{
    const juce::StringPairArray settings = []
    {
        juce::StringPairArray s;
        s.set("width", "1200");
        s.set("bank", "1");
        s.set("preset", "3");
        s.set("otherPreset", "5");
        s.set("spanish", "1");
        s.set("lightSkin", "1");
        s.set("oversampling", "3");
        s.set("legacyKeyLP", "8000");
        s.set("alt_threshold", "-31.5");
        return s;
    }();
    const std::vector<std::pair<const char*, float>> values{
        {"threshold", -12.5f}, {"ratio", 6.0f},      {"attack", 0.3f}, {"release", 1600.0f},
        {"clip", 2.0f},        {"lookahead", 6.0f},  {"analog", 1.0f}, {"hp", 120.0f},
        {"fadeRate", 22.0f},   {"outputTrim", -3.5f}};

    auto lv2 = loadBuiltLv2();
    auto vst3 = loadBuiltPlugin();
    ASSERT_TRUE(lv2 != nullptr && vst3 != nullptr);
    for (PluginHost* plugin : {(PluginHost*)lv2.get(), (PluginHost*)vst3.get()})
    {
        auto document = documentWith(*plugin, settings);
        ASSERT_NE(document, nullptr);
        plugin->loadDocument(*document);
        for (const auto& [id, value] : values)
            plugin->setPlainValue(id, value);
    }

    const auto saved = lv2->saveState();
    ASSERT_GT(saved.getSize(), 0u);
    auto restored = loadBuiltLv2();
    ASSERT_NE(restored, nullptr);
    restored->loadState(saved);

    const auto original = lv2->stateDocument();
    const auto reloaded = restored->stateDocument();
    const auto fromVst3 = vst3->stateDocument();
    ASSERT_TRUE(original != nullptr && reloaded != nullptr && fromVst3 != nullptr);
    EXPECT_EQ(reloaded->toString(), original->toString());
    EXPECT_EQ(original->toString(), fromVst3->toString());
    for (const auto& key : settings.getAllKeys())
        EXPECT_EQ(reloaded->getDoubleAttribute(key), settings[key].getDoubleValue()) << key;
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ(*restored->plainValue(id), *vst3->plainValue(id)) << id;
    EXPECT_FLOAT_EQ(*restored->plainValue("release"), 1600.0f);
    EXPECT_FLOAT_EQ(*restored->plainValue("clip"), 2.0f);

    // Garbage in place of a saved state changes nothing.
    restored->loadState(juce::MemoryBlock("not a state", 11));
    EXPECT_EQ(restored->stateDocument()->toString(), original->toString());
}
