#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>

namespace trv::test
{

// The largest difference of any channel of any pixel between two images of the same size. A partial
// repaint may round a level differently at its clip's edges by a step or two; a stale or missing
// detail differs by far more.
inline int worstDifference(const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            worst = std::max({worst, std::abs(p.getAlpha() - q.getAlpha()), std::abs(p.getRed() - q.getRed()),
                              std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())});
        }
    return worst;
}

} // namespace trv::test
