#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// A one- or two-line text display: the large status readout under the meter and the small latency
// readout. Its owner sets the text and the theme and listens to its mouse events.
struct Readout : juce::Component
{
    Readout();

    void paint(juce::Graphics& g) override;

    // Sets the text and repaints, only when it differs from the one shown. Returns whether it did.
    bool show(const juce::String& newText);

    // How many lines the text may take: a gain-reduction summary in the large readout stays on one.
    int maximumLines() const;

    static constexpr float narrowestSqueeze = 0.74f; // horizontal squeeze allowed before breaking

    bool lightSkin = false;
    juce::String text;
    bool large = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Readout)
};

} // namespace trv
