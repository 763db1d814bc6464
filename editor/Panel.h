#pragma once

#include "Rotary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trv
{

class Processor;

// The single surface that carries the editor's controls. It is drawn in its own coordinate system,
// 750 units wide and 265 high (391 with the advanced section open), plus the 16-unit help strip when
// it is shown; the editor or the full-screen window scales it as a whole through its transform.
struct Panel : juce::Component, juce::Timer
{
    static constexpr int naturalWidth = 750;
    static constexpr int normalHeight = 265;
    static constexpr int advancedHeight = 391;
    static constexpr int helpHeight = 16;

    explicit Panel(Processor& processor);
    ~Panel() override;

    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // The panel height the current layout and help setting call for: 265, 281, 391 or 407.
    int layoutHeight() const;
    void setAdvanced(int mode);
    // Shows a short text in the status area for 1750 ms (localised when Spanish is on).
    void flashMessage(const juce::String& text);
    // Brings language, theme and layout in line with the processor's settings.
    void refresh();
    // One frame: animates the knobs and refreshes at most every 16 ms.
    void tick(double now);

    // Shows a child drawn in its natural size (naturalW x naturalH) in the rectangle (x, y, w, h).
    static void placeScaled(juce::Component& child, float x, float y, float w, float h, float naturalW,
                            float naturalH);

    Processor& processor;
    juce::Image knobTexture;
    int advancedMode = 0;
    std::function<void(int)> onApplyWidth;
    std::function<void()> onToggleFullScreen;
    bool fullScreen = false;
    juce::OwnedArray<Rotary> knobs;
    bool lastSpanish = false;
    bool lastLight = false;
    juce::String statusText;
    double statusUntil = 0.0;
    double lastTick = 0.0;
    double lastVBlank = 0.0;
    double lastRefresh = 0.0;

private:
    void addKnob(int paramIndex, int cx, int cy, int radius, bool isCompact);
    juce::Rectangle<int> statusArea() const { return {9, 220, 217, 27}; }

    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};

} // namespace trv
