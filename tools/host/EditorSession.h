#pragma once

#include "HostedPlugin.h"
#include "ScreenInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace trv
{

// A plug-in's editor in a host window, with audio played through the plug-in at real-time pace on a
// thread of its own, the way a DAW runs both. Panel points are in the editor's 750-unit panel
// coordinates (the editor fills its window at the panel's aspect ratio).
class EditorSession
{
public:
    explicit EditorSession(HostedPlugin& plugin);
    ~EditorSession();

    // Opens the editor in a host window at the top left of the screen.
    juce::AudioProcessorEditor& open();
    // Opens the host window at the size the editor takes, with the editor closed again: what the
    // host's own window costs, for telling the editor's share apart from it.
    void openWindowOnly();
    void close();
    juce::AudioProcessorEditor* editor() const { return hostEditor.get(); }
    juce::Rectangle<int> editorScreenBounds() const;
    // Whether the editor's panel shows on screen yet.
    bool editorIsPainted();

    // One step of pointer input: what it does, then how long the windows get to handle it.
    struct InputStep
    {
        std::function<void()> act;
        int pauseMs = 0;
    };
    using InputSteps = std::vector<InputStep>;

    juce::Point<int> screenPoint(juce::Point<float> panelPoint) const;
    void moveTo(juce::Point<float> panelPoint);
    void click(juce::Point<float> panelPoint, int button = 1);
    void doubleClick(juce::Point<float> panelPoint);
    // Moves the pointer one pixel and back, so the plug-in's window gets events and handles any it
    // has queued.
    void nudge();
    // The same gestures as steps, for a caller that runs the message loop itself and plays them on
    // its own clock. Panel points are placed on the screen when their step comes.
    InputSteps clickSteps(juce::Point<float> panelPoint, int button = 1);
    InputSteps doubleClickSteps(juce::Point<float> panelPoint);
    // Plays steps here, running the message loop through each pause.
    static void play(const InputSteps& steps);
    juce::Image captureEditor();
    juce::Image captureScreen();
    ScreenInput& input() { return screen; }

    // Plays the buffer in a loop through the plug-in in blocks, each handed over when its time
    // comes, until stopped.
    void startPlayback(const juce::AudioBuffer<float>& loop, double sampleRate, int blockSize);
    void stopPlayback();
    juce::int64 blocksPlayed() const;
    juce::int64 lateBlocks() const;

    // Runs the message loop for ms milliseconds.
    static void pump(int ms);

private:
    class Player;

    InputSteps nudgeSteps();

    HostedPlugin& plugin;
    ScreenInput screen;
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<juce::Component> emptyContent;
    std::unique_ptr<Player> player;
};

} // namespace trv
