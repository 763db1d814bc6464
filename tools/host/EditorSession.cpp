/*
 * Shows a plug-in's editor in a host window, plays pointer gestures on it and takes pictures of
 * it, while a second thread feeds audio through the same plug-in. Gestures are built as lists of
 * steps, each an action and a pause, and panel points become screen pixels only when a step runs.
 * Opening the editor and playing steps here block the caller while the message loop runs. The
 * audio thread shares the plug-in instance and two atomic counters with the rest, so the layout
 * and preparation must be settled before it starts and resources released after it ends.
 */
#include "EditorSession.h"

namespace trv
{

// --- playback ------------------------------------------------------------------------------------

class EditorSession::Player : public juce::Thread
{
public:
    // The source is copied, so the caller's buffer may go away during playback; it must hold at
    // least one channel and one sample. The work buffer has at least two channels because run()
    // writes two, and more if the plug-in has more inputs or outputs, since processing is in
    // place.
    Player(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source, double rate,
           int block)
        : juce::Thread("trv-host audio"), plugin(instance), loop(source), sampleRate(rate), blockSize(block),
          buffer(std::max(
                     2, std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels())),
                 block)
    {
    }

    ~Player() override { stopThread(2000); }

    void run() override
    {
        juce::MidiBuffer midi;
        const double blockMs = 1000.0 * blockSize / sampleRate;
        double due = juce::Time::getMillisecondCounterHiRes();
        int position = 0;
        while (!threadShouldExit())
        {
            // The buffer still holds the last block's output; without this, channels past the
            // first two would feed it back in.
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                // A mono source is read for both channels. The position wraps per sample, so the
                // loop need not be a multiple of the block: with 1000 samples and blocks of 512,
                // the second block reads 512 to 999, then 0 to 23.
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i,
                                     loop.getSample(std::min(ch, loop.getNumChannels() - 1), position));
                position = (position + 1) % loop.getNumSamples();
            }
            plugin.processBlock(buffer, midi);
            ++blocks;

            // The deadline advances by the exact block length, so waits cut to whole milliseconds
            // don't add up to drift. At 512 samples and 48000 Hz a block is 10.67 ms: finishing at
            // 15 ms goes straight on to catch up, finishing at 22 ms counts as late.
            due += blockMs;
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now > due + blockMs)
            {
                // A block finished more than a block late: count it and start the clock anew.
                ++late;
                due = now;
            }
            else if (due > now)
                wait(juce::jmax(1,
                                (int)(due - now))); // sleeps, as an audio thread waiting for its device does
        }
    }

    std::atomic<juce::int64> blocks{0};
    std::atomic<juce::int64> late{0};

private:
    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float> loop;
    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> buffer;
};

// --- session -------------------------------------------------------------------------------------

EditorSession::EditorSession(HostedPlugin& hosted) : plugin(hosted) {}

EditorSession::~EditorSession()
{
    stopPlayback();
    close();
}

juce::AudioProcessorEditor& EditorSession::open()
{
    // JUCE hands back an editor that is already active instead of a new one, so the old one has to
    // go first.
    close();
    hostEditor.reset(plugin.instance().createEditorIfNeeded());
    jassert(hostEditor != nullptr);
    window = std::make_unique<juce::DocumentWindow>("TORVIK", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(hostEditor.get(), true);
    window->setTopLeftPosition(0, 0);
    window->setVisible(true);

    // The plug-in's own window is embedded and painted on its own schedule: wait until the panel
    // shows (its top bar is not black), so that pictures and clicks find it in place.
    const double end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    // After ten seconds the wait ends and the editor is returned even if it has not painted.
    do
        pump(50);
    while (!editorIsPainted() && juce::Time::getMillisecondCounterHiRes() < end);
    pump(100);
    return *hostEditor;
}

void EditorSession::openWindowOnly()
{
    const auto size = open().getBounds();
    window->clearContentComponent();
    hostEditor.reset();
    emptyContent = std::make_unique<juce::Component>();
    emptyContent->setSize(size.getWidth(), size.getHeight());
    window->setContentNonOwned(emptyContent.get(), true);
    pump(100);
}

// The content is detached before it is deleted, as the window does not own it. Calling this with
// nothing open does nothing.
void EditorSession::close()
{
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    hostEditor.reset();
    emptyContent.reset();
}

bool EditorSession::editorIsPainted()
{
    const auto shot = captureEditor();
    if (!shot.isValid() || shot.getWidth() < 100)
        return false;
    // The bar is sampled two panel units down: y = 4 when the editor is 1500 pixels wide.
    const auto topBar =
        shot.getPixelAt(shot.getWidth() / 2, juce::roundToInt(shot.getWidth() * 2.0f / 750.0f));
    const auto body = shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2);
    return topBar.getBrightness() > 0.05f && body.getBrightness() > 0.05f;
}

juce::Rectangle<int> EditorSession::editorScreenBounds() const
{
    if (hostEditor != nullptr)
        return hostEditor->getScreenBounds();
    return emptyContent != nullptr ? emptyContent->getScreenBounds() : juce::Rectangle<int>();
}

// The width alone sets the scale for both axes: at 1500 pixels, panel point (100, 50) lies 200
// right and 100 down from the editor's corner. With no window open, every point maps to (0, 0).
juce::Point<int> EditorSession::screenPoint(juce::Point<float> panelPoint) const
{
    const auto area = editorScreenBounds();
    const float scale = (float)area.getWidth() / 750.0f;
    return area.getPosition() + (panelPoint * scale).roundToInt();
}

void EditorSession::moveTo(juce::Point<float> panelPoint)
{
    play({{[this, panelPoint] { screen.moveTo(screenPoint(panelPoint)); }, 50}});
}

void EditorSession::click(juce::Point<float> panelPoint, int button)
{
    play(clickSteps(panelPoint, button));
}

void EditorSession::doubleClick(juce::Point<float> panelPoint)
{
    play(doubleClickSteps(panelPoint));
}

void EditorSession::nudge()
{
    play(nudgeSteps());
}

EditorSession::InputSteps EditorSession::nudgeSteps()
{
    // Events the plug-in's X connection has already read into its queue wait there until more
    // arrive: a one-pixel move and back gives its window fresh events to wake it.
    auto at = std::make_shared<juce::Point<int>>();
    // The position is read when the first step runs, not when the list is built, and shared so the
    // second step can return to it.
    return {{[this, at]
             {
                 *at = screen.pointer();
                 screen.moveTo(*at + juce::Point<int>(1, 0));
             },
             20},
            {[this, at] { screen.moveTo(*at); }, 30}};
}

EditorSession::InputSteps EditorSession::clickSteps(juce::Point<float> panelPoint, int button)
{
    InputSteps steps{{[this, panelPoint] { screen.moveTo(screenPoint(panelPoint)); }, 50},
                     {[this, button] { screen.press(button); }, 50},
                     {[this, button] { screen.release(button); }, 50}};
    for (auto& step : nudgeSteps())
        steps.push_back(std::move(step));
    return steps;
}

EditorSession::InputSteps EditorSession::doubleClickSteps(juce::Point<float> panelPoint)
{
    InputSteps steps{{[this, panelPoint] { screen.moveTo(screenPoint(panelPoint)); }, 50}};
    for (int i = 0; i < 2; ++i)
    {
        steps.push_back({[this] { screen.press(); }, 30});
        steps.push_back({[this] { screen.release(); }, 30});
    }
    // Only the last release gets the longer pause, 60 ms; the gap between the two clicks stays at
    // 30.
    steps.back().pauseMs += 30;
    for (auto& step : nudgeSteps())
        steps.push_back(std::move(step));
    return steps;
}

void EditorSession::play(const InputSteps& steps)
{
    for (const auto& step : steps)
    {
        step.act();
        pump(step.pauseMs);
    }
}

juce::Image EditorSession::captureEditor()
{
    return screen.capture(editorScreenBounds());
}

juce::Image EditorSession::captureScreen()
{
    return screen.capture(screen.screenBounds());
}

void EditorSession::startPlayback(const juce::AudioBuffer<float>& loop, double sampleRate, int blockSize)
{
    // The old thread must be gone before the layout changes. The layout then precedes the new
    // Player, which sizes its buffer from the channel counts.
    stopPlayback();
    auto& instance = plugin.instance();
    plugin.applyLayout(2, 0);
    instance.setProcessingPrecision(juce::AudioProcessor::singlePrecision);
    instance.prepareToPlay(sampleRate, blockSize);
    player = std::make_unique<Player>(instance, loop, sampleRate, blockSize);
    player->startThread(juce::Thread::Priority::highest);
}

void EditorSession::stopPlayback()
{
    if (player == nullptr)
        return;
    // Resources are released only once the thread has stopped processing. The counters go with the
    // player, so read them before this call; afterwards they report 0.
    player->stopThread(2000);
    player.reset();
    plugin.instance().releaseResources();
}

juce::int64 EditorSession::blocksPlayed() const
{
    return player != nullptr ? player->blocks.load() : 0;
}

juce::int64 EditorSession::lateBlocks() const
{
    return player != nullptr ? player->late.load() : 0;
}

void EditorSession::pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

} // namespace trv
