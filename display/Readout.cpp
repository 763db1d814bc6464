/*
 * Paints one centred string whose font size, colour and line limit follow the public flags at
 * paint time; changing a flag does not itself repaint.
 */
#include "Readout.h"

#include "Colours.h"
#include "DrawingKit.h"

namespace trv
{

Readout::Readout()
{
    setOpaque(false);
}

bool Readout::show(const juce::String& newText)
{
    if (newText == text)
        return false;
    text = newText;
    repaint();
    return true;
}

int Readout::maximumLines() const
{
    // The space counts: in the large readout "GR 3.2" gets one line, "GRAIN" two.
    return large && text.startsWith("GR ") ? 1 : 2;
}

void Readout::paint(juce::Graphics& g)
{
    g.setFont(makeFont(large ? 14.1f : 11.9f, juce::Font::bold, 0.0f));
    g.setColour(lightSkin ? (large ? juce::Colours::black : inkOnLight) : amber);
    g.drawFittedText(text, getLocalBounds(), juce::Justification::centred, maximumLines(), narrowestSqueeze);
}

} // namespace trv
