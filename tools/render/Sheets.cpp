/*
 * Gathers the sheets of all areas into one list, built on the first call and shared afterwards,
 * and gives their builders a canvas and a scaling helper. A builder fills a SheetCanvas with
 * children and captions. Its paint then lays down the background, the top bar, paintExtra and the
 * captions in that order, and the children come on top, so a child hides any caption it covers.
 */
#include "Sheets.h"

#include "display/Colours.h"
#include "display/DrawingKit.h"

namespace trv::render
{

const std::vector<Sheet>& allSheets()
{
    static const std::vector<Sheet> sheets = []
    {
        std::vector<Sheet> s;
        addKitSheets(s);
        addButtonSheets(s);
        addDisplaySheets(s);
        addEditorSheets(s);
        addLibrarySheets(s);
        return s;
    }();
    return sheets;
}

void placeScaled(juce::Component& child, float x, float y, float w, float h, int naturalWidth,
                 int naturalHeight)
{
    // The bounds keep the natural size and the transform does the scaling: a 100 x 50 child shown
    // at 50 x 25 in (10, 20) is scaled by 0.5, then moved. Neither natural size may be 0.
    child.setBounds(0, 0, naturalWidth, naturalHeight);
    child.setTransform(
        juce::AffineTransform::scale(w / (float)naturalWidth, h / (float)naturalHeight).translated(x, y));
}

SheetCanvas::SheetCanvas(int width, int height, bool light, float topBar)
    : lightSkin(light), topBarHeight(topBar)
{
    setSize(width, height);
    // An opaque component must cover its whole area, which fillAll in paint does.
    setOpaque(true);
}

void SheetCanvas::addCaption(const juce::String& text, juce::Rectangle<float> area)
{
    captions.emplace_back(text, area);
}

void SheetCanvas::paint(juce::Graphics& g)
{
    // The panel's background gradient of the skin.
    g.setGradientFill(juce::ColourGradient(
        skinColour(lightSkin, juce::Colour(0xfff3f0e8), juce::Colour(0xff424244)), 143.0f, -50.0f,
        skinColour(lightSkin, juce::Colour(0xffc4c3bf), juce::Colour(0xff232326)), 598.0f, 285.0f, true));
    g.fillAll();
    if (topBarHeight > 0.0f)
    {
        g.setColour(juce::Colour(0xff323436));
        g.fillRect(0.0f, 0.0f, (float)getWidth(), topBarHeight);
    }
    if (paintExtra)
        paintExtra(g);
    for (const auto& [text, area] : captions)
        drawLabel(g, text, area, 7.0f, inkFor(lightSkin), juce::Font::plain, 0.0f,
                  juce::Justification::centred);
}

} // namespace trv::render
