// The audio thread never allocates: every allocation made during processBlock is counted through
// replaced global operator new/delete (and, on glibc without sanitizers, malloc itself).
#include "AllocationHook.h"
#include "engine/Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace trv;

namespace
{

using Watch = allocationHook::ThreadWatch;

// Proves that the counter works before the other test relies on a count of zero, which a dead hook
// would also give.
TEST(RealTime, TheAllocationHookSeesAllocations)
{
    const int before = allocationHook::count();
    {
        Watch watch;
        // The volatile pointers stop the compiler from removing an allocation whose result is
        // never used.
        static int* volatile sink = nullptr;
        sink = new int(3);
        delete sink;
        static void* volatile rawSink = nullptr;
        rawSink = std::malloc(16);
        std::free(rawSink);
    }
    // The new counts once either way and the malloc adds one only where malloc is watched.
    // Releasing memory adds nothing.
    EXPECT_EQ(allocationHook::count() - before, allocationHook::watchesMalloc() ? 2 : 1);
}

struct Layout
{
    const char* what;
    juce::AudioChannelSet main;
    juce::AudioChannelSet sidechain;
};

// Runs 400 random blocks and returns how many allocations happened inside the processing calls
// alone.
template <typename Sample>
int allocationsWhileProcessing(const Layout& layout)
{
    Processor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout.main);
    buses.inputBuses.add(layout.sidechain);
    buses.outputBuses.add(layout.main);
    EXPECT_TRUE(processor.setBusesLayout(buses)) << layout.what;
    // Set before prepareToPlay so that preparation already knows which sample type will be
    // processed.
    processor.setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<Sample> buffer(processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    // A fixed seed gives the same blocks and settings on each run, so a failure can be repeated.
    juce::Random random(7);
    const int before = allocationHook::count();

    for (int block = 0; block < 400; ++block)
    {
        // Parameter jumps, oversampling and look-ahead changes happen between blocks, as the host's
        // and the editor's threads would make them.
        if (block % 37 == 0)
        {
            processor.setValue(idx::threshold, random.nextFloat() * -40.0f);
            processor.setValue(idx::drive, random.nextBool() ? 80.0f : 0.0f);
            processor.setValue(idx::analog, random.nextBool() ? 1.0f : 0.0f);
            processor.setValue(idx::clip, (float)random.nextInt(3));
            processor.setValue(idx::external, random.nextBool() ? 1.0f : 0.0f);
            // 111 and 74 are multiples of 37, so listen is on at every third change and the fade
            // at every second, which runs both through on and off.
            processor.setValue(idx::listen, block % 111 == 0 ? 1.0f : 0.0f);
            processor.setValue(idx::fadeOut, block % 74 == 0 ? 1.0f : 0.0f);
            processor.setValue(idx::release, random.nextBool() ? 1600.0f : 400.0f);
        }
        // Blocks 0, 50, 100 and 150 select settings 0 to 3, and the next 200 blocks go through
        // them again.
        if (block % 50 == 0)
            processor.oversampling.exchange((block / 50) % 4);
        if (block % 90 == 0)
            processor.setValue(idx::lookahead, (float)((block / 90) % 7));

        const int numSamples = 1 + random.nextInt(512);
        // Block sizes vary from 1 to 512, the prepared maximum. The last argument keeps the
        // existing storage when the buffer shrinks.
        buffer.setSize(buffer.getNumChannels(), numSamples, true, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample(c, n, (Sample)(random.nextFloat() * 2.0f - 1.0f));

        // Created only now, so setting parameters and filling the buffer go uncounted. It lasts to
        // the end of the loop body and covers either call.
        Watch watch;
        if (block % 5 == 4)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
    }
    return allocationHook::count() - before;
}

TEST(RealTime, ProcessingNeverAllocates)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo(),
               off = juce::AudioChannelSet::disabled();
    // Mono main with a stereo key matters on its own: two key channels then steer a single audio
    // channel.
    const Layout layouts[] = {{"stereo", stereo, off},
                              {"stereo with stereo key", stereo, stereo},
                              {"stereo with mono key", stereo, mono},
                              {"mono", mono, off},
                              {"mono with stereo key", mono, stereo}};
    for (const auto& layout : layouts)
    {
        EXPECT_EQ(allocationsWhileProcessing<float>(layout), 0) << layout.what << " (float)";
        EXPECT_EQ(allocationsWhileProcessing<double>(layout), 0) << layout.what << " (double)";
    }
}

} // namespace
