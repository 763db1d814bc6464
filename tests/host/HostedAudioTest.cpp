#include "HostFixture.h"

#include "engine/Params.h"

using namespace trv;

namespace
{
int peakPosition(const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = -1;
    float bestValue = 0.0f;
    for (int n = 0; n < buffer.getNumSamples(); ++n)
        if (std::abs(buffer.getSample(channel, n)) > bestValue)
        {
            bestValue = std::abs(buffer.getSample(channel, n));
            best = n;
        }
    return best;
}
} // namespace

// An impulse below the threshold leaves exactly as late as the plug-in reports, whatever the
// look-ahead, sample rate and block pattern.
TEST(HostedAudio, MeasuredDelayEqualsReportedLatency)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setPlainValue("threshold", 10.0f);

    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (int choice = 0; choice <= 6; ++choice)
        {
            plugin->setPlainValue("lookahead", (float)choice);
            const int expected = lookaheadSamples(rate, (float)choice) + 24;
            juce::AudioBuffer<float> impulse(2, expected + 600);
            impulse.clear();
            impulse.setSample(0, 100, 0.5f);
            impulse.setSample(1, 100, -0.25f);

            struct Blocks
            {
                int size;
                bool random;
            };
            for (auto blocks : {Blocks{1, false}, Blocks{7, false}, Blocks{4096, false}, Blocks{512, true}})
            {
                HostedPlugin::RenderOptions options;
                options.sampleRate = rate;
                options.blockSize = blocks.size;
                options.randomBlocks = blocks.random;
                options.randomSeed = choice + 1;
                const auto out = plugin->render(impulse, nullptr, options);
                EXPECT_TRUE(waitFor([&] { return plugin->instance().getLatencySamples() == expected; }));
                EXPECT_EQ(plugin->instance().getLatencySamples(), expected)
                    << rate << " Hz, choice " << choice;
                EXPECT_EQ(peakPosition(out, 0) - 100, expected)
                    << rate << " Hz, choice " << choice << ", block " << blocks.size;
                EXPECT_EQ(peakPosition(out, 1) - 100, expected);
                EXPECT_NEAR(out.getSample(0, 100 + expected), 0.5f, 1e-6);
                if (HasFailure())
                    return;
            }
        }
}

// Conformance-style stress: every parameter jumps to random values between blocks of random size,
// with and without a sidechain, in single and double precision; the output must stay finite and
// bounded (clip and trim limit it to a few times full scale).
TEST(HostedAudio, RandomAutomationKeepsTheOutputFinite)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    juce::Random random(20261220);

    for (int sidechain : {0, 2})
        for (bool useDouble : {false, true})
            for (double rate : {44100.0, 96000.0})
            {
                SCOPED_TRACE(testing::Message() << "sidechain " << sidechain << ", double " << useDouble
                                                << ", " << rate << " Hz");
                ASSERT_TRUE(plugin->applyLayout(2, sidechain));
                instance.setProcessingPrecision(useDouble ? juce::AudioProcessor::doublePrecision
                                                          : juce::AudioProcessor::singlePrecision);
                instance.prepareToPlay(rate, 512);

                juce::AudioBuffer<float> floats(4, 512);
                juce::AudioBuffer<double> doubles(4, 512);
                juce::MidiBuffer midi;
                float largest = 0.0f;
                bool finite = true;
                for (int block = 0; block < 300; ++block)
                {
                    for (auto* param : instance.getParameters())
                        if (random.nextInt(4) == 0)
                            param->setValue(random.nextFloat());
                    const int length = 1 + random.nextInt(512);
                    floats.setSize(4, length, false, false, true);
                    for (int ch = 0; ch < 4; ++ch)
                        for (int n = 0; n < length; ++n)
                            floats.setSample(ch, n, (random.nextFloat() * 2.0f - 1.0f) * 1.5f);
                    if (useDouble)
                    {
                        doubles.makeCopyOf(floats, true);
                        instance.processBlock(doubles, midi);
                        floats.makeCopyOf(doubles, true);
                    }
                    else
                    {
                        instance.processBlock(floats, midi);
                    }
                    for (int ch = 0; ch < 2; ++ch)
                        for (int n = 0; n < length; ++n)
                        {
                            const float v = floats.getSample(ch, n);
                            finite = finite && std::isfinite(v);
                            largest = std::max(largest, std::abs(v));
                        }
                }
                instance.releaseResources();
                EXPECT_TRUE(finite);
                EXPECT_LT(largest, 100.0f);
            }
}

namespace
{
juce::AudioBuffer<float> sineBurst(int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        const float v = 0.5f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * n / rate);
        buffer.setSample(0, n, v);
        buffer.setSample(1, n, -0.8f * v);
    }
    return buffer;
}
} // namespace

// Bypass, by the host or by the user, gives the input delayed by the reported latency, bit for bit
// once the cross-fade has settled, and switching it mid-stream never jumps.
TEST(HostedAudio, BypassIsTheDelayedInputWithoutClicks)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    for (const auto& setting : {std::pair<const char*, float>{"threshold", -30.0f},
                                {"ratio", 10.0f},
                                {"drive", 60.0f},
                                {"clip", 2.0f},
                                {"lookahead", 2.0f}})
        plugin->setPlainValue(setting.first, setting.second);

    const double rate = 48000.0;
    const int latency = 48 + 24;
    const auto input = sineBurst(48000, rate);

    for (bool hostBypass : {false, true})
    {
        SCOPED_TRACE(hostBypass ? "host bypass" : "user bypass");
        plugin->setPlainValue("bypass", hostBypass ? 0.0f : 1.0f);
        HostedPlugin::RenderOptions options;
        options.sampleRate = rate;
        options.blockSize = 256;
        options.hostBypass = hostBypass;
        const auto out = plugin->render(input, nullptr, options);
        ASSERT_TRUE(waitFor([&] { return instance.getLatencySamples() == latency; }));
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 2000; n < input.getNumSamples(); ++n)
                mismatches += out.getSample(ch, n) != input.getSample(ch, n - latency);
        EXPECT_EQ(mismatches, 0);
    }

    // Switch the host bypass on and off in the middle of the compressed, saturated signal.
    plugin->setPlainValue("bypass", 0.0f);
    ASSERT_TRUE(plugin->applyLayout(2, 0));
    instance.prepareToPlay(rate, 256);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    float previous = 0.0f, largestStep = 0.0f;
    for (int b = 0; b < input.getNumSamples() / 256; ++b)
    {
        block.copyFrom(0, 0, input, 0, b * 256, 256);
        block.copyFrom(1, 0, input, 1, b * 256, 256);
        const bool bypassed = (b / 40) % 2 == 1;
        if (bypassed)
            instance.processBlockBypassed(block, midi);
        else
            instance.processBlock(block, midi);
        for (int n = 0; n < 256; ++n)
        {
            if (b > 10)
                largestStep = std::max(largestStep, std::abs(block.getSample(0, n) - previous));
            previous = block.getSample(0, n);
        }
    }
    instance.releaseResources();
    // A 1 kHz sine of amplitude 0.5 moves at most 0.066 per sample at 48 kHz; a hard switch between
    // the compressed and the dry signal would jump by several tenths.
    EXPECT_LT(largestStep, 0.09f);
}

// The oversampling factor lives in the state document, not in the host's parameter list: the host
// tool sets it through a state round trip, and it reaches the signal path.
TEST(HostedAudio, StateSettingsReachTheProcessor)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setPlainValue("drive", 100.0f);
    plugin->setPlainValue("clip", 2.0f);
    plugin->setPlainValue("makeup", 12.0f);
    // A loud high tone, driven hard into the clipper: its harmonics alias unless oversampled.
    juce::AudioBuffer<float> input(2, 9600);
    for (int n = 0; n < input.getNumSamples(); ++n)
        for (int c = 0; c < 2; ++c)
            input.setSample(
                c, n, 0.9f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 7000.0 * n / 48000.0));

    auto renderAt = [&](const char* oversampling)
    {
        EXPECT_TRUE(plugin->setStateSetting("oversampling", oversampling));
        return plugin->render(input, nullptr, {});
    };
    const auto at1x = renderAt("0");
    const auto at8x = renderAt("3");
    // The drive stays as it was set: only the document's own attribute changed.
    EXPECT_FLOAT_EQ(*plugin->plainValue("drive"), 100.0f);

    double difference = 0.0;
    for (int n = 0; n < input.getNumSamples(); ++n)
        difference = std::max(difference, (double)std::abs(at1x.getSample(0, n) - at8x.getSample(0, n)));
    EXPECT_GT(difference, 1e-3) << "the oversampling setting did not reach the output stage";

    // A second round trip reads the setting back from the saved document.
    auto reloaded = loadBuiltPlugin();
    ASSERT_NE(reloaded, nullptr);
    reloaded->loadState(plugin->saveState());
    const auto again = reloaded->render(input, nullptr, {});
    for (int n = 0; n < input.getNumSamples(); ++n)
        ASSERT_EQ(again.getSample(0, n), at8x.getSample(0, n)) << n;
}
