#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trv
{

// The panel's background grain: a 384 x 384 ARGB image of faint dark and light specks from a
// fixed seed, so the panel looks the same every time an editor opens.
juce::Image makeNoiseTexture();

// Where the clip LED sits on the panel; the panel repaints only this region when the LED changes.
inline const juce::Rectangle<int> clipLampArea{639, 160, 99, 26};

// Everything of the panel that is not a child component, in panel units (750 wide): the textured
// background, frame, screws, column grooves, the meter's plate with the product name, the logo, the
// CLIP legend and LED, the advanced section's backdrop (advanced != 0) and the top bar. The header
// block is skipped when the graphics context's clip does not reach it.
void paintPanel(juce::Graphics& g, const juce::Image& noiseTexture, bool clipLit, bool lightSkin,
                int advanced, bool spanish);

// The two halves of paintPanel: everything that changes only with the skin, the language and the
// layout, and the clip LED, which changes up to every frame.
void paintPanelBackdrop(juce::Graphics& g, const juce::Image& noiseTexture, bool lightSkin, int advanced,
                        bool spanish);
void paintClipLamp(juce::Graphics& g, bool clipLit);

// A recessed plate with a brushed face and a dark window of windowHeight at its top, at (x, y).
void drawSectionPlate(juce::Graphics& g, bool lightSkin, const juce::Image& noiseTexture, float x, float y,
                      float width, float height, float windowHeight);

// An engraved vertical cut with a lit edge, from top to bottom at x.
void drawGroove(juce::Graphics& g, float x, float top, float bottom);

// Fills a rounded rectangle with a horizontal gradient through evenly spaced colours, first at the
// left edge and last at the right edge.
void fillBandedRoundedRect(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                           std::initializer_list<juce::uint32> colours);

} // namespace trv
