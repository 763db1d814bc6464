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
TEST(HostedAudio, DISABLED_MeasuredDelayEqualsReportedLatency)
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
