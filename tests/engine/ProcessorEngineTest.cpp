// The engine behind the processor: the reported latency is the delay a bypassed block really has,
// and switching bypass on and off glides without a click.
#include "engine/Processor.h"

#include <gtest/gtest.h>

using namespace trv;

namespace
{

// The look-ahead is a choice index, not milliseconds. The expected latency is its length in
// samples plus a fixed 24: index 6 at 96 kHz is 960 + 24 = 984.
struct BypassCase
{
    double rate;
    float lookahead;
    int expectedLatency;
};

TEST(ProcessorEngine, BypassedBlocksAreTheInputDelayedByTheReportedLatency)
{
    for (const auto& bc : {BypassCase{44100, 5, 245}, BypassCase{48000, 0, 24}, BypassCase{96000, 6, 984}})
    {
        SCOPED_TRACE(bc.expectedLatency);
        Processor processor;
        processor.setValue(idx::lookahead, bc.lookahead);
        // Strong compression, gain and drive make any processed signal left in the bypassed output
        // show up as a difference.
        processor.setValue(idx::threshold, -30.0f);
        processor.setValue(idx::makeup, 9.0f);
        processor.setValue(idx::drive, 60.0f);
        processor.prepareToPlay(bc.rate, 512);
        ASSERT_EQ(processor.getLatencySamples(), bc.expectedLatency);

        const int blockSize = 256, blocks = 80, length = blockSize * blocks;
        std::vector<float> input((size_t)length), output((size_t)length);
        for (int n = 0; n < length; ++n)
            input[(size_t)n] =
                0.5f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * n / bc.rate);

        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const int bypassFrom = 20, bypassUntil = 60; // in blocks
        for (int b = 0; b < blocks; ++b)
        {
            // Processing is in place, so the buffer is refilled for each block. Both channels get
            // the same signal and only the first is examined.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input.data() + b * blockSize, blockSize);
            if (b >= bypassFrom && b < bypassUntil)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
            std::copy_n(buffer.getReadPointer(0), blockSize, output.begin() + b * blockSize);
        }

        const int latency = processor.getLatencySamples();
        // Leaves 15 ms for the glide into bypass. At 44.1 kHz that is 5120 + 661 + 1, so checking
        // starts at sample 5782.
        const int settled = bypassFrom * blockSize + (int)(bc.rate * 0.015) + 1;
        // The comparison is exact: once settled, the bypass must pass the delayed samples
        // unchanged.
        for (int n = settled; n < bypassUntil * blockSize; ++n)
            ASSERT_EQ(output[(size_t)n], input[(size_t)(n - latency)]) << n;

        // No click either way: the output never steps much further than the sine itself does.
        const double sineStep = 0.5 * 2.0 * juce::MathConstants<double>::pi * 100.0 / bc.rate;
        double largestStep = 0.0;
        // Starts after the engine's initial settling and runs to the end, so both switches are
        // covered.
        for (int n = bypassFrom * blockSize - 2000; n < length; ++n)
            largestStep = std::max(largestStep, (double)std::abs(output[(size_t)n] - output[(size_t)n - 1]));
        EXPECT_LT(largestStep, 2.0 * sineStep + 0.002);
    }
}

} // namespace
