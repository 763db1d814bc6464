#include "PixelCache.h"

#include <cmath>

namespace trv
{

PixelCache::PixelCache(juce::Component& component) : owner(component) {}

void PixelCache::attachTo(juce::Component& component)
{
    component.setCachedComponentImage(new PixelCache(component));
}

namespace
{
// The component's scale to its window's pixels along each axis, from its own and its parents'
// transforms and the window's scale.
juce::Point<float> windowScaleOf(const juce::Component& component)
{
    juce::AffineTransform chain;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        chain = chain.followedBy(c->getTransform());
    float peerScale = 1.0f;
    if (auto* peer = component.getPeer())
        peerScale = (float)peer->getPlatformScaleFactor();
    return {std::hypot(chain.mat00, chain.mat10) * peerScale,
            std::hypot(chain.mat01, chain.mat11) * peerScale};
}
} // namespace

void PixelCache::paint(juce::Graphics& g)
{
    // The image is drawn at the exact scale it is shown at, so that it reaches the screen by a plain
    // copy. Where the context's scale is not the window's (a snapshot at another scale), the
    // context's own scale is used on both axes and the copy is resampled.
    const float contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto axes = windowScaleOf(owner);
    if (std::abs((axes.x + axes.y) / 2.0f - contextScale) > 0.01f * contextScale)
        axes = {contextScale, contextScale};

    const auto bounds = owner.getLocalBounds();
    const int width = juce::jmax(1, (int)std::ceil((float)bounds.getWidth() * axes.x));
    const int height = juce::jmax(1, (int)std::ceil((float)bounds.getHeight() * axes.y));
    if (image.isNull() || image.getWidth() != width || image.getHeight() != height || axes != scale)
    {
        image = juce::Image(juce::Image::ARGB, width, height, true);
        validArea.clear();
        scale = axes;
    }

    if (!validArea.containsRectangle(bounds))
    {
        juce::Graphics canvas(image);
        auto& context = canvas.getInternalContext();
        context.addTransform(juce::AffineTransform::scale(scale.x, scale.y));
        for (const auto& valid : validArea)
            context.excludeClipRectangle(valid);
        // What is drawn again starts from transparent, so old pixels never show through.
        context.setFill(juce::Colours::transparentBlack);
        context.fillRect(bounds, true);
        context.setFill(juce::Colours::black);
        owner.paintEntireComponent(canvas, true);
    }
    validArea = bounds;

    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale.x, 1.0f / scale.y), false);
}

bool PixelCache::invalidateAll()
{
    validArea.clear();
    return true;
}

bool PixelCache::invalidate(const juce::Rectangle<int>& area)
{
    validArea.subtract(area);
    return true;
}

void PixelCache::releaseResources()
{
    image = {};
    validArea.clear();
}

} // namespace trv
