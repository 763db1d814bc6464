/*
 * Colours the popup menu, picks its font and replaces the tick of a ticked item with a small dot,
 * leaving the rest of each item to the stock JUCE drawing.
 */
#include "MenuTheme.h"

#include "Colours.h"
#include "DrawingKit.h"

namespace trv
{

MenuTheme::MenuTheme()
{
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xfffafafa));
    setColour(juce::PopupMenu::textColourId, inkOnLight);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xffe6e6e6));
    setColour(juce::PopupMenu::highlightedTextColourId, inkOnLight);
}

juce::Font MenuTheme::getPopupMenuFont()
{
    return makeFont(15.5f, juce::Font::plain, 0.0f);
}

void MenuTheme::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                  bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                  const juce::String& text, const juce::String& shortcutKeyText,
                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Passes false for the tick so that the base class draws no tick mark of its own; the dot
    // below then takes its place.
    juce::LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, false, hasSubMenu,
                                            text, shortcutKeyText, icon, textColour);
    if (!isTicked)
        return;
    constexpr float diameter = 4.5f;
    // The dot's centre lies 13 units in from the item's left edge, whatever the item's width.
    const float cx = (float)area.getX() + 13.0f;
    const float cy = (float)area.getY() + (float)(area.getHeight() / 2);
    g.setColour(inkOnLight);
    g.fillEllipse(cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
}

} // namespace trv
