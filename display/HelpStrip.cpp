/*
 * Turns a point on the panel into a help name and shows that name's text on one line. helpNameAt
 * tries the library window first, then the panel's child under the point, then fixed regions of
 * the panel. setHelp looks the name up in the current language and stores the text, which paint
 * draws.
 */
#include "HelpStrip.h"

#include "Colours.h"
#include "DrawingKit.h"
#include "HelpTexts.h"
#include "Meter.h"
#include "Recorder.h"

namespace trv
{

HelpStrip::HelpStrip()
{
    // Holds because paint fills the whole strip with a fully opaque colour; a translucent fill
    // there would need this removed.
    setOpaque(true);
    setSize(naturalWidth, naturalHeight);
}

void HelpStrip::setHelp(const juce::String& name, bool newSpanish)
{
    if (newSpanish != spanish)
    {
        // Must be stored before the lookup below, which reads the member.
        spanish = newSpanish;
        repaint();
    }
    const auto candidate = helpTextFor(name, spanish);
    if (candidate != text)
    {
        text = candidate;
        repaint();
    }
}

void HelpStrip::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff171819));
    // One line: a text longer than the box is cut off at its edge, never wrapped.
    drawLabel(g, text, {13.0f, 0.0f, 600.0f, 16.0f}, 13.0f, paperWhite, juce::Font::plain, 0.0f,
              juce::Justification::centredLeft);
}

juce::String historyHelpName(juce::Point<float> position)
{
    // Height is tested first, so (800, 70) gives "History" while (800, 30) gives "Freeze".
    if (position.y >= 60.0f)
        return "History";
    if (position.x >= 779.0f)
        return "Freeze";
    if (position.x < 171.0f)
        return "Input";
    return "Compressed";
}

namespace
{

// The panel's direct child that contains the deepest component under the point.
juce::Component* childUnder(juce::Component& panel, juce::Point<float> position)
{
    // The hit can be null or the panel itself; both come back as null.
    auto* hit = panel.getComponentAt(position);
    while (hit != nullptr && hit != &panel && hit->getParentComponent() != &panel)
        hit = hit->getParentComponent();
    return hit == &panel ? nullptr : hit;
}

bool libraryUnderMouse(const juce::Component& panel, juce::Point<float> position,
                       const juce::Component* library)
{
    // A negative x covers the (-1, -1) passed when the panel has no window.
    if (library == nullptr || !library->isShowing() || position.x < 0.0f)
        return false;
    const auto onScreen = panel.localPointToGlobal(position);
    return library->getScreenBounds().toFloat().contains(onScreen);
}

} // namespace

juce::String helpNameAt(juce::Component& panel, juce::Point<float> position, bool advancedOpen,
                        const juce::Component* library)
{
    if (libraryUnderMouse(panel, position, library))
        return "Library";

    juce::String name;
    if (auto* child = childUnder(panel, position))
    {
        if (library != nullptr && (child == library || library->isParentOf(child)))
            return "Library";
        if (dynamic_cast<Meter*>(child) != nullptr)
            return "VU";
        if (dynamic_cast<Recorder*>(child) != nullptr)
            return historyHelpName(child->getLocalPoint(&panel, position));
        // A child with neither id nor name leaves this empty, so the regions below still apply.
        name = child->getComponentID().isNotEmpty() ? child->getComponentID() : child->getName();
    }

    const float x = position.x, y = position.y;
    if (name.isEmpty() && x >= 638.0f && y >= 154.0f && y <= 190.0f)
        name = "Clip";
    // For example, (400, 300) gives "Lookahead"; x = 538 already gives "Advanced".
    if (name.isEmpty() && advancedOpen && y >= 265.0f)
        name = x < 339.0f ? "History" : x < 538.0f ? "Lookahead" : "Advanced";
    return name;
}

} // namespace trv
