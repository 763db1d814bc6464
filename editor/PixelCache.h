#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// Keeps a component's drawing in an image at the pixel scale it is shown at, along each axis,
// redrawing only what the component invalidated, and copies it to the screen pixel for pixel. The
// framework's own cache makes its image at one average scale and filters every copy, which for the
// panel's many scaled controls costs more than drawing them; this one's copy is a plain blit.
class PixelCache : public juce::CachedComponentImage
{
public:
    explicit PixelCache(juce::Component& owner);

    // Gives the component a cache of this kind.
    static void attachTo(juce::Component& component);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    juce::Point<float> scale; // image pixels per component unit, along x and y
};

} // namespace trv
