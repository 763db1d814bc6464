// The editor's frames allocate nothing: every allocation the message thread makes during a frame of
// the panel's clock is counted through the replaced global operator new/delete (and, on glibc
// without sanitizers, malloc itself). The framework's software renderer allocates inside paint (its
// saved states, clip regions and stroked paths), so only the frame clock's own work is counted here.
#include "AllocationHook.h"
#include "editor/Panel.h"
#include "engine/Params.h"
#include "engine/Processor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{

using Watch = allocationHook::ThreadWatch;

constexpr double sampleRate = 48000.0;
constexpr double framePeriodMs = 1000.0 / 60.0;
constexpr int blockSize = 800; // one frame of audio at 60 frames a second

// A stereo tone through the processor, one block per frame, as the audio thread would feed the
// telemetry the panel's frames take.
struct TonePlayer
{
    explicit TonePlayer(Processor& p) : processor(p)
    {
        processor.prepareToPlay(sampleRate, blockSize);
        buffer.setSize(processor.getTotalNumInputChannels(), blockSize);
        processor.setValue(idx::threshold, -22.0f);
        processor.setValue(idx::ratio, 4.0f);
    }

    void playFrame(float amplitude)
    {
        for (int n = 0; n < blockSize; ++n, ++sampleIndex)
        {
            const float s = amplitude * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 *
                                                        (double)sampleIndex / sampleRate);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, n, s);
        }
        processor.processBlock(buffer, midi);
    }

    Processor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::int64_t sampleIndex = 0;
};

TEST(FrameAllocation, SteadyFramesOfThePanelAllocateNothing)
{
    struct Case
    {
        const char* what;
        int advanced;
        bool bypassed;
        bool help;
    };
    for (const Case& c : {Case{"normal", 0, false, false}, Case{"advanced", 1, false, false},
                          Case{"advanced with help", 1, false, true}, Case{"bypassed", 0, true, false}})
    {
        Processor processor;
        processor.showHelp.store(c.help);
        TonePlayer player(processor);
        processor.setValue(idx::bypass, c.bypassed ? 1.0f : 0.0f);
        Panel panel(processor);
        panel.setAdvanced(c.advanced);
        panel.setSize(Panel::naturalWidth, panel.layoutHeight());

        // Long enough for the needle, the holds and the status readout to settle on the tone.
        double time = 1000.0;
        for (int frame = 0; frame < 600; ++frame, time += framePeriodMs)
        {
            player.playFrame(0.5f);
            panel.tick(time);
        }

        // The frames below show a settled status readout: the tone's levels, or the bypass text.
        EXPECT_EQ(panel.statusShown().startsWith("GR "), !c.bypassed)
            << c.what << ": " << panel.statusShown();

        const int before = allocationHook::count();
        for (int frame = 0; frame < 120; ++frame, time += framePeriodMs)
        {
            player.playFrame(0.5f);
            Watch watch;
            // As a display's blank brings the frame, with the watch timer set back.
            panel.verticalBlank(time, true);
        }
        EXPECT_EQ(allocationHook::count() - before, 0) << c.what;
    }
}

TEST(FrameAllocation, AMovingNeedleAllocatesNothing)
{
    Meter meter;
    float target = 0.0f;
    double lastSignal = 0.0;
    int repaints = 0;
    const int before = allocationHook::count();
    for (int frame = 0; frame < 240; ++frame)
    {
        const float gr = 10.0f + 9.0f * std::sin((float)frame * 0.1f);
        Watch watch;
        if (meter.follow(frame * framePeriodMs, framePeriodMs, false, 0.5f, 0.5f, gr, target, lastSignal))
            ++repaints;
        meter.lastDrawnValue = meter.value; // as the paint that follows would
    }
    EXPECT_EQ(allocationHook::count() - before, 0);
    EXPECT_GT(repaints, 200); // the needle really moved on those frames
}

} // namespace
} // namespace trv
