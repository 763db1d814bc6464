#pragma once

#include "FullView.h"
#include "Panel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace trv
{

class Processor;

// The plug-in's window content. It shows the panel scaled to the window at the panel's fixed aspect
// ratio (letter-boxed in black when a host forces another shape), remembers its width in the
// processor, keeps the software renderer, and can move the panel into a full-screen window. On
// Windows it also watches the host's floating plug-in window, so that a double-click on that
// window's title bar enters full screen instead of maximising it.
class Editor : public juce::AudioProcessorEditor, private juce::AsyncUpdater, private juce::Timer
{
public:
    explicit Editor(Processor& processor);
    ~Editor() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Sizes the window to width w at the panel's aspect ratio and re-applies the size limits.
    void applyWidth(int w);
    // Enters full screen when windowed, leaves it when in full screen.
    void toggleFullScreen();

    Panel& getPanel() { return panel; }
    FullView& getFullView() { return fullView; }

    static constexpr int minimumWidth = 630;
    static constexpr int maximumWidth = 3840;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void scalePanel();
    void removeWindowSubclass();

    Processor& owner;
    void* subclassedWindow = nullptr; // the host window (HWND) our caption hook is installed on
    Panel panel;
    FullView fullView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};

} // namespace trv
