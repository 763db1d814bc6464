#include "PanelCache.h"

#include "../display/DrawingKit.h"

#include <algorithm>

namespace trv
{

PanelCache::PanelCache(juce::Component& panel, std::vector<juce::Component*> liveChildren)
    : owner(panel), live(std::move(liveChildren)), stale(panel.getLocalBounds())
{
}

void PanelCache::paint(juce::Graphics& g)
{
    juce::AffineTransform device;
    if (!deviceTransform(g, device))
    {
        owner.paintEntireComponent(g, false);
        return;
    }

    const auto newGrid = devicePixelGrid(device, grid);
    const auto newArea =
        owner.getLocalBounds().toFloat().transformedBy(newGrid).getSmallestIntegerContainer();
    if (!picture.isValid() || !(newGrid == grid) || newArea != pictureArea)
    {
        grid = newGrid;
        pictureArea = newArea;
        // Opaque, as the panel is, so that it reaches the window by a plain copy. The pixels on its
        // edge that the panel covers only in part show black under it, as the editor does.
        picture = juce::Image(juce::Image::ARGB, std::max(1, newArea.getWidth()),
                              std::max(1, newArea.getHeight()), false, juce::SoftwareImageType());
        stale = owner.getLocalBounds();
    }

    auto needed = stale;
    needed.clipTo(g.getClipBounds());
    if (!needed.isEmpty())
    {
        update(needed);
        stale.subtract(needed);
    }

    coverOpaqueChildren(device);
    blitOpaqueDevicePicture(g, device, grid, picture, pictureArea, covered);
    for (auto* child : owner.getChildren())
        if (child->isVisible() && std::find(live.begin(), live.end(), child) != live.end())
            paintChild(g, *child);
    const juce::Graphics::ScopedSaveState saved(g);
    owner.paintOverChildren(g);
}

void PanelCache::setOpaqueArea(juce::Component& liveChild, juce::Rectangle<float> area)
{
    jassert(std::find(live.begin(), live.end(), &liveChild) != live.end());
    opaqueAreas.emplace_back(&liveChild, area);
}

void PanelCache::coverOpaqueChildren(const juce::AffineTransform& device)
{
    covered.clear();
    for (const auto& [child, area] : opaqueAreas)
    {
        if (!child->isVisible())
            continue;
        const auto toPanel = child->isTransformed()
                                 ? child->getTransform()
                                 : juce::AffineTransform::translation(child->getPosition().toFloat());
        // A pixel in from every edge: the child draws on a pixel grid that may differ from this one by
        // a fraction of a pixel, and the pixels its paint only partly covers come from the picture.
        covered.add(area.transformedBy(toPanel.followedBy(device)).getSmallestIntegerContainer().reduced(1));
    }
}

void PanelCache::update(const juce::RectangleList<int>& area)
{
    ++updateCount;
    // The pixels that show any of the area are cleared and drawn again whole, background first and
    // then every cached child in the panel's order, as the panel paints itself.
    juce::RectangleList<int> pixels;
    for (const auto& r : area)
        pixels.add((r.toFloat().transformedBy(grid).getSmallestIntegerContainer() - pictureArea.getPosition())
                       .getIntersection(picture.getBounds()));
    for (const auto& r : pixels)
        picture.clear(r, juce::Colours::black);

    juce::Graphics canvas(picture);
    canvas.reduceClipRegion(pixels);
    canvas.addTransform(grid.translated((float)-pictureArea.getX(), (float)-pictureArea.getY()));
    {
        const juce::Graphics::ScopedSaveState saved(canvas);
        owner.paint(canvas);
    }
    for (auto* child : owner.getChildren())
        if (child->isVisible() && std::find(live.begin(), live.end(), child) == live.end())
            paintChild(canvas, *child);
}

void PanelCache::paintChild(juce::Graphics& g, juce::Component& child)
{
    // As the framework paints a child inside its parent.
    const juce::Graphics::ScopedSaveState saved(g);
    if (child.isTransformed())
        g.addTransform(child.getTransform());
    else if (!g.getClipBounds().intersects(child.getBounds()))
        return;
    if (!g.reduceClipRegion(child.getBounds()))
        return;
    g.setOrigin(child.getPosition());
    if (auto* cache = child.getCachedComponentImage())
        cache->paint(g);
    else
        child.paintEntireComponent(g, false);
}

bool PanelCache::liesInLiveChild(juce::Rectangle<int> area) const
{
    return std::any_of(live.begin(), live.end(),
                       [area](const juce::Component* child)
                       { return child->isVisible() && child->getBoundsInParent().contains(area); });
}

bool PanelCache::invalidateAll()
{
    stale = owner.getLocalBounds();
    return true;
}

bool PanelCache::invalidate(const juce::Rectangle<int>& area)
{
    // A live child's repaint changes nothing the picture shows: only the background lies under it,
    // and the background changes with whole repaints alone.
    if (!liesInLiveChild(area))
        stale.add(area);
    return true;
}

void PanelCache::releaseResources()
{
    picture = {};
    stale = owner.getLocalBounds();
}

} // namespace trv
