#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// The dark strip along the bottom of the panel that explains the control under the mouse. The panel
// resolves the control's name (helpNameAt) on its refresh and passes it in; the strip handles no mouse
// events itself.
struct HelpStrip : juce::Component
{
    static constexpr int naturalWidth = 750;
    static constexpr int naturalHeight = 16;

    HelpStrip();

    // Shows the help text of a control name in a language, repainting only on a change.
    void setHelp(const juce::String& name, bool spanish);

    void paint(juce::Graphics& g) override;

    bool spanish = false;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpStrip)
};

// The help name of what lies under `position` (panel units; (-1, -1) when the panel has no window):
// the id of the panel's child there (a knob's id is its parameter id), "VU" for the meter, "Library"
// while the mouse is over the preset library's window (when one is given), the part of the history
// graph under the mouse, "Clip" around the clip lamp, and with the advanced section open the section
// under the mouse below its top edge. Empty when nothing matches.
juce::String helpNameAt(juce::Component& panel, juce::Point<float> position, bool advancedOpen,
                        const juce::Component* library = nullptr);

// The help name inside the history graph, at a point in the graph's own units.
juce::String historyHelpName(juce::Point<float> position);

} // namespace trv
