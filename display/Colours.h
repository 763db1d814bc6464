#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trv
{

// Colours shared by several paint routines. Everything else that depends on the theme is written as
// a light / dark pair where it is painted (see skinColour).
inline const juce::Colour inkOnLight{0xff111418}; // text and lines on the light skin, menu text
inline const juce::Colour inkOnDark{0xfff0eadc};  // text and lines on the dark skin
inline const juce::Colour nearBlack{0xff0a0a0c};  // screw centres, LED bezels, knob details
inline const juce::Colour amber{0xffffb460};      // readouts on the dark skin, compressed value
inline const juce::Colour paperWhite{0xfff0eee7}; // help strip, graph texts, hover box, titles

// The two skins: lightSkin true is the light skin (light grey panel, dark plates), false the dark
// skin (dark panel, light plates), the default.
inline juce::Colour skinColour(bool lightSkin, juce::Colour onLightSkin, juce::Colour onDarkSkin)
{
    return lightSkin ? onLightSkin : onDarkSkin;
}

// Text and line ink of the panel in a skin.
inline juce::Colour inkFor(bool lightSkin)
{
    return skinColour(lightSkin, inkOnLight, inkOnDark);
}

} // namespace trv
