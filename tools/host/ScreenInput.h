#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trv
{

// The real pointer and the real pixels of the X display: pointer moves and clicks go through the
// XTest extension, so they reach whatever window lies under them exactly as a user's would, and
// captures read the screen's pixels. The editor command, the hosted editor's tests and the window
// tests all drive the pointer through it. Needs an X display (prepareXDisplay) first.
class ScreenInput
{
public:
    ScreenInput();
    ~ScreenInput();

    bool available() const { return connection != nullptr; }
    // The connection (an Xlib Display*), for callers that do more with the server than this does.
    void* nativeDisplay() const { return connection; }
    // Waits until the server has handled everything sent so far.
    void sync();
    // Pointer positions are the server's own (physical) pixels.
    void moveTo(juce::Point<int> screen);
    juce::Point<int> pointer() const;
    void press(int button = 1);
    void release(int button = 1);
    // The pixels of a screen area as they are shown now.
    juce::Image capture(juce::Rectangle<int> screenArea);
    juce::Rectangle<int> screenBounds() const;

private:
    void* connection = nullptr; // Display*
};

} // namespace trv
