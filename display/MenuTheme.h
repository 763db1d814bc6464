#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// The look of the settings menu and of the preset browser: a light popup menu in both skins, set in
// the editor's typeface, with a small dot instead of a tick mark.
class MenuTheme : public juce::LookAndFeel_V4
{
public:
    MenuTheme();

    juce::Font getPopupMenuFont() override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;
};

} // namespace trv
