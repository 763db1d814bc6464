#pragma once

#include "ScreenInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct _XDisplay; // Xlib's Display

namespace trv::test
{

// Real input through the X server's test extension (XTEST), the pointer through the host tools'
// ScreenInput: the pointer moves, buttons and keys go
// down and up as if a person used them, and the framework reads the events from the server like any
// other, with its own hit testing, focus handling and modal rules. Also makes plain X windows of
// "another program" (a host's own window), which the framework knows nothing about.
//
// Every call waits until the server has the events and then runs the message loop for a moment, so
// the framework has handled them when it returns.
class XInput
{
public:
    XInput();
    ~XInput();

    // False when the display or its test extension is missing.
    bool available() const { return screen.available(); }

    void moveTo(juce::Point<int> screen);
    void moveTo(const juce::Component& target, juce::Point<int> local);
    void press(int button = 1);
    void release(int button = 1);
    void click(const juce::Component& target, juce::Point<int> local);
    // Drags with the left button from one point of target to another, in a few steps.
    void drag(const juce::Component& target, juce::Point<int> from, juce::Point<int> to);
    // One notch of the wheel (X buttons 4 and 5).
    void wheel(const juce::Component& target, juce::Point<int> local, bool down);

    // Types text (letters, digits, space and common punctuation), with Shift where needed.
    void type(const juce::String& text);
    void pressEscape();
    void selectAllAndDelete();

    // A plain X window of another client at the given screen area, mapped; returns its id.
    unsigned long openForeignWindow(juce::Rectangle<int> screenArea);
    // Gives the keyboard focus to a window, as a window manager does when it is clicked.
    void focusWindow(unsigned long window);
    unsigned long focusedWindow() const;

    // Runs the message loop for ms milliseconds.
    static void settle(int ms = 40);

    // While a Burst lives, events go to the server without running the message loop in between, so
    // the framework later handles them all at once, as it does with a quick user: timers that are
    // due later than that cannot run in between. The loop runs when the burst ends.
    struct Burst
    {
        explicit Burst(XInput& x) : input(x) { input.pumpEach = false; }
        ~Burst()
        {
            input.pumpEach = true;
            settle();
        }
        XInput& input;
    };

private:
    void key(unsigned long keysym, bool shift = false, bool control = false);
    void flush();

    ScreenInput screen; // the pointer, and the connection the keys and windows use too
    ::_XDisplay* display = nullptr;
    bool pumpEach = true;
    std::vector<unsigned long> foreignWindows;
};

} // namespace trv::test
