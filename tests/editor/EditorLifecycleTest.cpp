// The editor's life beside running audio, through the processor's public editor interface only: a
// host opens and closes it again and again while its audio thread keeps processing.
#include "XServer.h"

#include "engine/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace trv
{
namespace
{

// The audio thread of a host: blocks of programme, about as often as a 48 kHz device asks for them.
struct AudioThread
{
    explicit AudioThread(Processor& p) : processor(p)
    {
        processor.prepareToPlay(48000.0, 256);
        thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), 256);
        juce::MidiBuffer midi;
        juce::Random random(3);
        while (!stop)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    buffer.setSample(ch, n, random.nextFloat() * 1.6f - 0.8f);
            processor.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    if (!std::isfinite(buffer.getSample(ch, n)))
                        nonFinite = true;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Processor& processor;
    std::atomic<bool> stop{false}, nonFinite{false};
    std::atomic<int> blocks{0};
    std::thread thread;
};

TEST(EditorLifecycle, OpenedAndClosedFiftyTimesWhileAudioRuns)
{
    if (!test::XServer::available() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no X display: " << test::XServer::why();

    Processor processor;
    processor.setValue(idx::threshold, -30.0f); // the meters and the history have reduction to show
    AudioThread audio(processor);
    auto& telemetry = processor.getTelemetry();

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        {
            juce::DocumentWindow window("TORVIK", juce::Colours::darkgrey, 0, true);
            window.setUsingNativeTitleBar(true);
            window.setContentNonOwned(editor.get(), true);
            window.setVisible(true);
            const int blocksBefore = audio.blocks;
            // Long enough for frames to draw and the history to drain audio written meanwhile.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(round % 10 == 0 ? 120 : 25);
            EXPECT_GT(audio.blocks - blocksBefore, 0) << "the audio thread stalled while the editor was open";
            window.clearContentComponent();
        }
        editor.reset();
        EXPECT_FALSE(telemetry.recording.load()) << "a closed editor leaves the history recording";
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    const int blocksAtEnd = audio.blocks;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_GT(audio.blocks, blocksAtEnd) << "the audio thread stopped";
    EXPECT_FALSE(audio.nonFinite.load());
}

} // namespace
} // namespace trv
