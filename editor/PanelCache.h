#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace trv
{

// Keeps the panel's background and every child that does not move with the audio (knobs, buttons)
// in one picture at the window's pixels, so that a full repaint copies that picture once instead of
// blending every control's own image over the background. The live children (the displays that the
// audio repaints on every frame) are left out of it and painted straight to the window over it: they
// overlap no cached child, and a repaint that lies inside one of them never touches the picture.
//
// Where the context is not the software renderer drawing upright (a snapshot through another
// renderer), the panel paints as it would without a cache.
class PanelCache : public juce::CachedComponentImage
{
public:
    PanelCache(juce::Component& panel, std::vector<juce::Component*> liveChildren);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Declares the area, in the live child's own units, that its paint always covers with opaque
    // pixels: the picture is not copied there first.
    void setOpaqueArea(juce::Component& liveChild, juce::Rectangle<float> area);

    // How many times a paint had to bring part of the picture up to date.
    int updates() const { return updateCount; }

private:
    bool liesInLiveChild(juce::Rectangle<int> area) const;
    void update(const juce::RectangleList<int>& area);
    void coverOpaqueChildren(const juce::AffineTransform& device);
    static void paintChild(juce::Graphics& g, juce::Component& child);

    juce::Component& owner;
    std::vector<juce::Component*> live;
    juce::Image picture;
    juce::AffineTransform grid;       // the device transform the picture is drawn on, whole pixels removed
    juce::Rectangle<int> pictureArea; // where the picture lies relative to the grid's origin, in pixels
    juce::RectangleList<int> stale;   // panel units the picture does not show as they are now
    std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> opaqueAreas;
    juce::RectangleList<int> covered; // device pixels the visible live children cover opaquely
    int updateCount = 0;
};

} // namespace trv
