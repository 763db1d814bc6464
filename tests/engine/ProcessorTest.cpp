/*
 * Exercises the processor from the host's side: bus layouts, fixed properties, starting state,
 * reported latency and tail, and writes to its values. Writes take two routes: setPlain goes
 * through the parameter tree as host automation would, while setValue takes a table index and also
 * reaches values the host cannot see. Each test owns its Processor. The latency test depends on
 * the thread that makes a change, because one made elsewhere is applied only once the message loop
 * runs.
 */
#include "engine/Processor.h"
#include "engine/Params.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trv;

namespace
{
// An absent sidechain and a disabled one are different layouts: nullopt leaves a single input bus,
// while a disabled set still adds a second bus with no channels.
juce::AudioProcessor::BusesLayout makeLayout(juce::AudioChannelSet in, juce::AudioChannelSet out,
                                             std::optional<juce::AudioChannelSet> sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    if (sidechain)
        layout.inputBuses.add(*sidechain);
    layout.outputBuses.add(out);
    return layout;
}

// Takes a plain value and normalises it, since setValueNotifyingHost expects 0 to 1. The id must
// exist in the tree.
void setPlain(Processor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}
} // namespace

TEST(Processor, BusLayouts)
{
    Processor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    struct Case
    {
        juce::AudioChannelSet in, out;
        std::optional<juce::AudioChannelSet> sidechain;
        bool accepted;
    };
    // Input and output must match and be mono or stereo. The sidechain bus must be present but may
    // be off, mono or stereo, whatever the main width, so the nullopt case is refused where the
    // disabled one is accepted.
    const Case cases[]{
        {mono, mono, off, true},
        {stereo, stereo, off, true},
        {mono, mono, stereo, true},
        {mono, mono, mono, true},
        {stereo, stereo, mono, true},
        {stereo, stereo, stereo, true},
        {stereo, mono, off, false},
        {mono, stereo, off, false},
        {stereo, stereo, std::nullopt, false},
        {off, off, off, false},
        {juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), off, false},
        {stereo, stereo, juce::AudioChannelSet::createLCR(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(makeLayout(c.in, c.out, c.sidechain)), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription();

    auto* sidechain = processor.getBus(true, 1);
    EXPECT_EQ(sidechain->getName(), "Sidechain");
    // The sidechain starts off, so a host that ignores it gets a plain insert effect.
    EXPECT_FALSE(sidechain->isEnabledByDefault());
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
}

TEST(Processor, HostContract)
{
    Processor processor;
    EXPECT_EQ(processor.getName(), "TORVIK");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    // An index beyond the single program still gives its name.
    EXPECT_EQ(processor.getProgramName(7), "Default");
    EXPECT_TRUE(processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    // Compares pointers: the host must be given the very parameter held in the tree, not a second
    // one.
    EXPECT_EQ(processor.getBypassParameter(), processor.getTree().getParameter("bypass"));
}

TEST(Processor, InitialSettings)
{
    Processor processor;
    EXPECT_EQ(processor.oversampling.load(), 2);
    EXPECT_EQ(processor.width.load(), 840);
    EXPECT_EQ(processor.preset.load(), 12);
    EXPECT_EQ(processor.otherPreset.load(), 12);
    EXPECT_FALSE(processor.spanish.load());
    EXPECT_TRUE(processor.showHelp.load());
    EXPECT_FALSE(processor.bank.load());
    EXPECT_FALSE(processor.lightSkin.load());
    // lp and keyGain are hidden from the host, so their starting values are read through
    // liveValue.
    EXPECT_FLOAT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_FLOAT_EQ(processor.liveValue(idx::keyGain), 0.0f);
    EXPECT_DOUBLE_EQ(processor.sampleRate.load(), 48000.0);
    // The other bank starts as a copy of the live values, hidden ones included, so switching banks
    // at first changes no value.
    for (int i = 0; i < numValues; ++i)
        EXPECT_FLOAT_EQ(processor.otherBank[(size_t)i].load(), processor.liveValue(i)) << i;
}

TEST(Processor, LatencyAndTailFollowLookahead)
{
    Processor processor;
    // 24 samples remain with look-ahead off; the look-ahead is added on top.
    EXPECT_EQ(processor.getLatencySamples(), 24);
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 0.003);

    setPlain(processor, "lookahead", 5.0f); // "5 ms", on the message thread: immediate
    EXPECT_EQ(processor.getLatencySamples(), 240 + 24);
    processor.prepareToPlay(44100.0, 512);
    // The same 5 ms is counted again at the new rate: 220.5 rounds to 221.
    EXPECT_EQ(processor.getLatencySamples(), 221 + 24);
    // The tail grows by the look-ahead time: 3 ms + 5 ms.
    EXPECT_NEAR(processor.getTailLengthSeconds(), 0.008, 1e-12);

    // Automation from another thread reaches the latency through the message thread.
    std::thread automation([&] { setPlain(processor, "lookahead", 6.0f); });
    automation.join();
    // The other thread has finished, yet the old latency stands because the message loop has not
    // run since.
    EXPECT_EQ(processor.getLatencySamples(), 245);
    // Lets pending messages through in turns of 10 ms, at most 50 of them, and stops as soon as
    // the new latency appears.
    for (int i = 0; i < 50 && processor.getLatencySamples() != 441 + 24; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(processor.getLatencySamples(), 441 + 24);
}

TEST(Processor, HiddenSettingsAreClampedOnWrite)
{
    Processor processor;
    struct Case
    {
        int index;
        float written, stored;
    };
    // Finite values are clamped to the nearest limit, but non-finite ones fall back to the
    // default: infinity gives keyGain 0, not its upper limit.
    const Case cases[]{
        {idx::lp, 100.0f, 500.0f},   {idx::lp, 30000.0f, 20000.0f},  {idx::lp, NAN, 20000.0f},
        {idx::lp, 2200.0f, 2200.0f}, {idx::keyGain, -40.0f, -24.0f}, {idx::keyGain, INFINITY, 0.0f},
        {idx::keyGain, 6.5f, 6.5f},
    };
    for (const auto& c : cases)
    {
        processor.setValue(c.index, c.written);
        EXPECT_FLOAT_EQ(processor.liveValue(c.index), c.stored) << c.index << " " << c.written;
    }
}

TEST(Processor, SetValueMakesOneGesturePerChange)
{
    // Counts what a host listener would receive. A gesture's begin and end are counted apart, so
    // an unbalanced pair would show.
    struct Counter : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    } counter;

    // Declared after the counter, so the listener outlives the processor it is attached to.
    Processor processor;
    processor.addListener(&counter);
    processor.setValue(idx::threshold, -20.0f);
    processor.setValue(idx::threshold, -20.0f); // already there: nothing
    processor.setValue(idx::lp, 1000.0f);       // hidden: never a host gesture
    // Three writes leave one of each: only the first changes a value the host can see.
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_FLOAT_EQ(processor.liveValue(idx::threshold), -20.0f);
    processor.removeListener(&counter);
}
