/*
 * Feeds the synthesised groove through a Processor block by block, calling back after each one.
 * playDemo sets no parameters itself, so applyDemoSetting has to be called separately to get the
 * demo sound. The audio is processed in place and then overwritten by the next block, so it is not
 * handed to the callback.
 */
#include "DemoPlayback.h"

#include "DemoSignal.h"
#include "engine/Params.h"
#include "engine/Processor.h"

namespace trv
{

void applyDemoSetting(Processor& processor)
{
    const std::pair<int, float> setting[]{
        {idx::threshold, -22.0f}, {idx::makeup, 2.0f}, {idx::ratio, 4.0f}, {idx::attack, 30.0f},
        {idx::release, 100.0f},   {idx::knee, 3.0f},   {idx::mix, 90.0f},  {idx::hp, 70.0f},
        {idx::rms, 10.0f},        {idx::drive, 18.0f}};
    for (const auto& [index, value] : setting)
        processor.setValue(index, value);
}

void playDemo(Processor& processor, double sampleRate, double seconds, int blockFrames,
              const std::function<void(double)>& afterBlock)
{
    const auto groove = synthesiseDemoSignal(sampleRate, seconds);
    processor.setRateAndBufferSizeDetails(sampleRate, blockFrames);
    processor.prepareToPlay(sampleRate, blockFrames);
    processor.getTelemetry().recording.exchange(true);

    juce::AudioBuffer<float> block(processor.getTotalNumInputChannels(), blockFrames);
    juce::MidiBuffer midi;
    for (int start = 0; start < groove.getNumSamples(); start += blockFrames)
    {
        const int frames = std::min(blockFrames, groove.getNumSamples() - start);
        // The last block may be shorter; the final true lets setSize keep the memory it already
        // has.
        block.setSize(block.getNumChannels(), frames, false, false, true);
        // Wipes the previous pass's output and leaves any channels beyond the groove's two silent.
        block.clear();
        for (int channel = 0; channel < std::min(2, block.getNumChannels()); ++channel)
            block.copyFrom(channel, 0, groove, channel, start, frames);
        processor.processBlock(block, midi);
        // 480 frames at 48000 Hz give 10 ms.
        if (afterBlock)
            afterBlock(1000.0 * frames / sampleRate);
    }
}

} // namespace trv
