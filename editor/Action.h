#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// A push button of the panel with a lamp. It never toggles itself: a click only runs onClick, and
// the panel's refresh lights it through setLevel from the value the click changed, so automation,
// bank switches and preset loads keep every lamp in step. The component id selects the special
// drawings ("<", ">", "Brightness", "Menu", "FADE" and the look-ahead keys "ahead0".."ahead6").
struct Action : juce::Button
{
    enum Style
    {
        flatStyle = 0,   // header button, natural height 42
        presetStyle = 3, // the preset selector with its down chevron, natural height 42
        keyStyle = 5     // square LED key, natural size 180 x 180
    };

    Action(const juce::String& buttonText, int lookStyle);
    ~Action() override;

    // Sets the lamp level (0 unlit .. 1 lit; LINK shows partial levels) and repaints on a change only.
    void setLevel(float v);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    bool on = false;
    bool lightSkin = false; // the panel's copy of the theme; only the Brightness icon uses it
    const int style;
    float level = 0.0f;

private:
    void paintFlat(juce::Graphics& g, bool highlighted);
    void paintKey(juce::Graphics& g, bool highlighted, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Action)
};

} // namespace trv
