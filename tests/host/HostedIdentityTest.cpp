/*
 * Loads the built VST3 module into a JUCE host and checks what a host can see: identity, buses,
 * parameter names and texts, accepted layouts, latency, tail and bypass. Each test loads its own
 * instance, so no values or bus states carry over between tests, and stops early if loading fails,
 * since later lines dereference the pointer. The tests that run audio prepare the instance first
 * and release it at the end. Expected parameter counts, order and defaults come from the engine's
 * own tables, while the names and texts are spelled out here, so renaming a parameter means
 * changing both places.
 */
#include "HostFixture.h"

#include "engine/Params.h"

#include <thread>

using namespace trv;

TEST(HostedPlugin, IdentityAsTheFactoryReportsIt)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    const auto& desc = plugin->description();
    EXPECT_EQ(desc.name, "TORVIK");
    EXPECT_EQ(desc.manufacturerName, "Tesselworks");
    EXPECT_EQ(desc.version, "3.9.3");
    EXPECT_EQ(desc.category, "Fx|Dynamics");
    EXPECT_EQ(desc.pluginFormatName, "VST3");
    // Hosts find the plug-in of a saved session by these hashes of its VST3 class id.
    EXPECT_EQ((juce::uint32)desc.uniqueId, 0xdcd5fdeau);
    // The older hash runs over the raw class id, whose bytes the Windows SDK keeps in COM order.
#if JUCE_WINDOWS
    EXPECT_EQ((juce::uint32)desc.deprecatedUid, 0x87817a10u);
#else
    EXPECT_EQ((juce::uint32)desc.deprecatedUid, 0x4b2321fcu);
#endif
    EXPECT_FALSE(desc.isInstrument);
    EXPECT_EQ(juce::File(TRV_VST3_PATH).getFileName(), "TORVIK.vst3");

    auto& instance = plugin->instance();
    EXPECT_TRUE(instance.supportsDoublePrecisionProcessing());
    EXPECT_FALSE(instance.acceptsMidi());
    EXPECT_FALSE(instance.producesMidi());
    EXPECT_TRUE(instance.hasEditor());
    // The ASSERT forms here and at the bus count end the test before a null pointer or an absent
    // bus is used, while EXPECT lets the remaining checks run.
    ASSERT_NE(instance.getBypassParameter(), nullptr);
    EXPECT_EQ(instance.getBypassParameter()->getName(100), "Bypass");

    ASSERT_EQ(instance.getBusCount(true), 2);
    EXPECT_EQ(instance.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(instance.getBus(true, 1)->getName(), "Sidechain");
    // The sidechain exists from the start but stays off until a host enables it.
    EXPECT_FALSE(instance.getBus(true, 1)->isEnabled());
    EXPECT_EQ(instance.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance.getMainBusNumInputChannels(), 2);
}

TEST(HostedPlugin, TwentyOneParametersWithTheirTexts)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    const auto& params = plugin->instance().getParameters();
    ASSERT_EQ(params.size(), numHostParams);

    // The names a host shows, in its order.
    const char* const names[]{"Threshold", "Makeup", "Ratio",     "Attack",       "Release",
                              "Knee",      "Range",  "Mix",       "SC High Pass", "Stereo Link",
                              "RMS Blend", "Colour", "Analog",    "Clip",         "External Sidechain",
                              "SC Listen", "Bypass", "Lookahead", "Trim",         "Rate-S",
                              "Fade Out"};
    // Two indices run side by side: i walks all engine values, including those the host doesn't
    // see, while hostIndex advances only for host parameters. Reordering the engine table
    // therefore changes the order that hosts see and fails here.
    int hostIndex = 0;
    for (int i = 0; i < numValues; ++i)
    {
        if (!isHostParam(i))
            continue;
        const auto& row = paramSpecs[(size_t)i];
        auto* p = params[hostIndex];
        // The increment sits in this check, so p has to be fetched before it; the lines below use
        // p and row rather than the index.
        EXPECT_EQ(p->getName(100), names[hostIndex++]);
        EXPECT_TRUE(p->isAutomatable()) << row.id;
        EXPECT_NEAR(*plugin->plainValue(row.id), paramDefaults[(size_t)i], 1e-4) << row.id;
    }

    struct TextCase
    {
        const char* id;
        float normalised;
        const char* text;
    };
    // These go from normalised value to text without setting the parameter. Stepped parameters
    // show a detent even between steps: ratio has four, and 0.4 reads "4" while 0.5 reads "6". The
    // ends can carry words instead of numbers, as with release at 1.0, which reads "Auto".
    const TextCase texts[]{
        {"threshold", 0.0f, "-60.0"}, {"threshold", 1.0f, "10.0"}, {"ratio", 0.5f, "6"},
        {"ratio", 0.4f, "4"},         {"attack", 0.0f, "0.01"},    {"release", 1.0f, "Auto"},
        {"release", 0.5f, "0.6"},     {"hp", 0.0f, "Off"},         {"rms", 0.0f, "Peak"},
        {"rms", 1.0f, "RMS"},         {"drive", 0.0f, "Clean"},    {"mix", 1.0f, "100.0"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(plugin->parameter(t.id)->getText(t.normalised, 100), t.text)
            << t.id << " @ " << t.normalised;

    EXPECT_EQ(plugin->parameter("ratio")->getNumSteps(), 4);
    EXPECT_EQ(plugin->parameter("release")->getNumSteps(), 7);
    EXPECT_EQ(plugin->parameter("threshold")->getLabel(), "dB");
    EXPECT_EQ(plugin->parameter("release")->getLabel(), "s");
}

TEST(HostedPlugin, TypedTextReachesThePlugInsParser)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // A comma counts as a decimal point, case doesn't matter for "auto", and a number off the
    // steps still lands on one: "250" comes back as 0.2 and "2" as Auto.
    const Case cases[]{
        {"release", "auto", "Auto"}, {"release", "0,4", "0.4"}, {"release", "2", "Auto"},
        {"release", "250", "0.2"},   {"hp", "Off", "Off"},      {"threshold", "-12,5", "-12.5"},
    };
    for (const auto& c : cases)
    {
        auto* p = plugin->parameter(c.id);
        // Text goes to a normalised value and back to text, so a parser that lost the typed value
        // would show up as different text. The parameter's held value is not touched.
        EXPECT_EQ(p->getText(p->getValueForText(c.typed), 100), c.shown) << c.id << " <- " << c.typed;
    }
}

TEST(HostedPlugin, BusLayouts)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    struct Case
    {
        int in, out, sidechain;
        bool accepted;
    };
    // Main input and output must have the same width, mono or stereo. The sidechain may be absent,
    // mono or stereo whatever the main width, so a mono track can take a stereo key.
    const Case cases[]{
        {1, 1, 0, true}, {2, 2, 0, true},  {1, 1, 1, true},  {1, 1, 2, true},   {2, 2, 1, true},
        {2, 2, 2, true}, {2, 1, 0, false}, {1, 2, 0, false}, {2, 2, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugin->supportsLayout(c.in, c.out, c.sidechain), c.accepted)
            << c.in << " in, " << c.out << " out, sidechain " << c.sidechain;
}

TEST(HostedPlugin, LatencyAndTailFollowLookahead)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    instance.prepareToPlay(48000.0, 512);
    // With look-ahead at its default, 24 samples remain as the fixed part of the latency; later
    // expectations add the look-ahead to it.
    EXPECT_EQ(instance.getLatencySamples(), 24);
    // 3 ms at 48 kHz is exactly 144 samples, so the tight tolerance holds here. At 44.1 kHz, 8 ms
    // is 352.8 samples, hence the one-sample tolerance further down.
    EXPECT_NEAR(instance.getTailLengthSeconds(), 0.003, 1e-9);

    plugin->setPlainValue("lookahead", 5.0f);
    instance.releaseResources();
    instance.prepareToPlay(44100.0, 512);
    // 5 ms at 44.1 kHz is 220.5 samples, counted as 221, plus the fixed 24 gives 245. The check
    // polls because the new figure may reach the host after prepareToPlay has returned.
    EXPECT_TRUE(waitFor([&] { return instance.getLatencySamples() == 245; })) << instance.getLatencySamples();
    EXPECT_NEAR(instance.getTailLengthSeconds(), 0.008, 1.0 / 44100.0); // VST3 reports whole samples

    // Automation arriving with the audio, on the audio thread, reaches the reported latency.
    std::thread audio(
        [&]
        {
            plugin->parameter("lookahead")->setValue(1.0f); // "10 ms"
            juce::AudioBuffer<float> block(4, 64);
            block.clear();
            juce::MidiBuffer midi;
            instance.processBlock(block, midi);
        });
    // The lambda captures plugin and instance by reference, so the thread must finish before this
    // one reads the latency or releases the instance.
    audio.join();
    EXPECT_TRUE(waitFor([&] { return instance.getLatencySamples() == 441 + 24; }))
        << instance.getLatencySamples();
    // The tail is the look-ahead plus 3 ms: 5 ms gave 0.008 and 10 ms gives 0.013.
    EXPECT_NEAR(instance.getTailLengthSeconds(), 0.013, 1.0 / 44100.0);
    instance.releaseResources();
}

TEST(HostedPlugin, HostBypassDrivesTheBypassParameter)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    instance.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    juce::MidiBuffer midi;
    // The order matters: a bypassed block must switch the parameter on, and the next normal block
    // must switch it off again, without the test ever setting it.
    instance.processBlockBypassed(block, midi);
    EXPECT_FLOAT_EQ(*plugin->plainValue("bypass"), 1.0f);
    instance.processBlock(block, midi);
    EXPECT_FLOAT_EQ(*plugin->plainValue("bypass"), 0.0f);
    instance.releaseResources();
}
