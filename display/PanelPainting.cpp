/*
 * Paints the panel behind the controls, in fixed units 750 wide and 265 high, or 391 with the
 * advanced area open. paintPanelBackdrop layers background, frame, header plate, right column and
 * the optional lower area, and finishes with the strip at the top; paintClipLamp adds the clip
 * light afterwards, and paintPanel runs both. The grain comes from the texture passed in, which
 * makeNoiseTexture can build once for many paints.
 */
#include "PanelPainting.h"

#include "Colours.h"
#include "DrawingKit.h"

#include <cmath>

namespace trv
{

namespace
{

// Negative sizes become 0, so the insets in drawSectionPlate can't turn a small plate's rectangles
// inside out: a width of 4 less 5 gives 0, not -1.
juce::Rectangle<float> clampedRect(float x, float y, float w, float h)
{
    return {x, y, juce::jmax(0.0f, w), juce::jmax(0.0f, h)};
}

juce::Colour lineColourFor(bool lightSkin)
{
    return skinColour(lightSkin, juce::Colour(0xff656261), juce::Colour(0xffa4a19a));
}

// The right column's logo, legend and LED are drawn in coordinates 116 units to the right of where
// they land on the panel.
constexpr float rightColumnShift = -116.0f;

void paintBackground(juce::Graphics& g, const juce::Image& noiseTexture, bool lightSkin, float height)
{
    const juce::Rectangle<float> all(0.0f, 0.0f, 750.0f, height);
    g.setGradientFill(juce::ColourGradient(
        skinColour(lightSkin, juce::Colour(0xfff3f0e8), juce::Colour(0xff424244)), 143.0f, -50.0f,
        skinColour(lightSkin, juce::Colour(0xffc4c3bf), juce::Colour(0xff232326)), 598.0f, 285.0f, true));
    g.fillRect(all);
    // The texture repeats as tiles; at 0.29 its 384 pixels span about 111 units. Its pixels are
    // nearly transparent, so the gradient shows through.
    g.setFillType(juce::FillType(noiseTexture, juce::AffineTransform::scale(0.29f)));
    g.fillRect(all);
}

void paintFrameAndScrews(juce::Graphics& g)
{
    juce::Path frame;
    // The half-unit offsets put a 1-unit stroke on whole units, so the top edge fills y = 23 to
    // 24, just below the strip that paintPanelBackdrop draws last.
    frame.addRectangle(0.5f, 23.5f, 749.0f, 241.0f);
    g.setColour(juce::Colour(0x8a111113));
    g.strokePath(frame, juce::PathStrokeType(1.0f));

    drawScrew(g, 10.0f, 34.0f, 6.6f);
    drawScrew(g, 10.0f, 254.0f, 6.6f);
    drawScrew(g, 740.0f, 34.0f, 6.6f);
    drawScrew(g, 729.0f, 254.0f, 6.6f);

    drawGroove(g, 230.0f, 38.0f, 250.0f);
    drawGroove(g, 625.0f, 38.0f, 250.0f);
}

void paintHeaderBlock(juce::Graphics& g, const juce::Image& noiseTexture, bool lightSkin)
{
    // Skips the block when the region being repainted doesn't touch it. What is drawn below has to
    // stay inside this rectangle, or a partial repaint beside it would leave that part out.
    if (!g.getClipBounds().intersects(juce::Rectangle<int>(8, 26, 222, 228)))
        return;

    drawSectionPlate(g, lightSkin, noiseTexture, 17.0f, 38.0f, 201.0f, 121.0f, 94.0f);
    drawScrew(g, 27.0f, 150.0f, 5.55f);
    drawScrew(g, 208.0f, 150.0f, 5.55f);
    const auto ink = inkFor(lightSkin);
    drawLabel(g, "TORVIK", {10.0f, 168.0f, 215.0f, 31.0f}, 28.0f, ink, juce::Font::bold, 0.075f,
              juce::Justification::centred);
    drawLabel(g, "VANTREL DYNAMICS", {10.0f, 196.0f, 215.0f, 21.0f}, 16.6f, ink, juce::Font::bold, 0.076f,
              juce::Justification::centred);
}

void paintRightColumn(juce::Graphics& g, bool lightSkin)
{
    juce::Graphics::ScopedSaveState saved(g);
    // Comes after the state is saved, so the shift ends with this function. The CLIP label's box,
    // for example, starts at x = 777 here and lands at 661.
    g.addTransform(juce::AffineTransform::translation(rightColumnShift, 0.0f));

    drawLogo(g, lightSkin, false);
    drawLabel(g, "CLIP", {777.0f, 163.0f, 36.0f, 19.0f}, 13.2f, inkFor(lightSkin), juce::Font::bold, 0.09f,
              juce::Justification::centred);
    const auto lines = lineColourFor(lightSkin);
    strokeLine(g, {758.0f, 172.5f}, {775.0f, 172.5f}, 0.9f, lines);
    strokeLine(g, {833.0f, 172.5f}, {850.0f, 172.5f}, 0.9f, lines);
}

void paintAdvancedBackdrop(juce::Graphics& g, const juce::Image& noiseTexture, bool lightSkin, bool spanish)
{
    g.setColour(juce::Colour(0x1b000000));
    // Runs from 265, the panel's height without this area, for 126 units down to 391.
    // paintPanelBackdrop uses the same heights, so they have to change together.
    g.fillRect(0.0f, 265.0f, 750.0f, 126.0f);
    strokeLine(g, {0.0f, 265.5f}, {750.0f, 265.5f}, 1.0f, juce::Colour(0xff0c0c0c));
    strokeLine(g, {0.0f, 266.5f}, {750.0f, 266.5f}, 1.0f, juce::Colour(0x55ffffff));

    drawSectionPlate(g, lightSkin, noiseTexture, 13.0f, 270.0f, 314.0f, 116.0f, 102.0f);
    drawGroove(g, 338.0f, 274.0f, 382.0f);
    drawGroove(g, 537.0f, 274.0f, 382.0f);

    const auto lines = lineColourFor(lightSkin);
    drawLabel(g, spanish ? juce::String::fromUTF8("ANTICIPACIÓN") : juce::String("LOOKAHEAD"),
              {363.0f, 281.0f, 125.0f, 24.0f}, 14.0f, inkFor(lightSkin), juce::Font::bold, 0.05f,
              juce::Justification::centred);
    drawLabel(g, "ms", {481.0f, 281.0f, 24.0f, 24.0f}, 12.0f, lines, juce::Font::bold, 0.0f,
              juce::Justification::centred);
    const auto rule = lines.withAlpha(0.66f);
    strokeLine(g, {348.0f, 360.5f}, {363.0f, 360.5f}, 0.6f, rule);
    strokeLine(g, {511.0f, 360.5f}, {526.0f, 360.5f}, 0.6f, rule);
}

} // namespace

juce::Image makeNoiseTexture()
{
    constexpr int size = 384;
    juce::Image image(juce::Image::ARGB, size, size, true);
    // The fixed seed gives the same grain on each call.
    juce::Random random(17);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            const float v = r1 + r2 - 1.0f; // triangular on -1..1
            // Values near 0 are the most common, so strong grains are rare. Draws of 0.2 and 0.3
            // make v = -0.5, a black pixel at alpha 0.085; v = +0.5 gives white at 0.03.
            const auto colour = v < 0.0f ? juce::Colours::black.withAlpha(std::abs(v) * 0.17f)
                                         : juce::Colours::white.withAlpha(std::abs(v) * 0.06f);
            pixels.setPixelColour(x, y, colour);
        }
    return image;
}

void paintPanelBackdrop(juce::Graphics& g, const juce::Image& noiseTexture, bool lightSkin, int advanced,
                        bool spanish)
{
    paintBackground(g, noiseTexture, lightSkin, advanced != 0 ? 391.0f : 265.0f);
    paintFrameAndScrews(g);
    paintHeaderBlock(g, noiseTexture, lightSkin);
    paintRightColumn(g, lightSkin);
    if (advanced != 0)
        paintAdvancedBackdrop(g, noiseTexture, lightSkin, spanish);

    // The strip is opaque and comes last, so it hides the background and grain beneath it.
    g.setColour(juce::Colour(0xff323436));
    g.fillRect(0.0f, 0.0f, 750.0f, 23.0f);
}

// Needs a fresh backdrop beneath: the glow is translucent and would build up over itself, and an
// unlit lamp is smaller than the glow and would leave a ring of it.
void paintClipLamp(juce::Graphics& g, bool clipLit)
{
    juce::Graphics::ScopedSaveState saved(g);
    // Scales about the lamp's own centre first and then shifts, so the centre (822, 172.5) lands
    // at (706, 172.5) and the glow's radius of 12 shrinks to about 11.
    g.addTransform(juce::AffineTransform::scale(0.92f, 0.92f, 822.0f, 172.5f)
                       .followedBy(juce::AffineTransform::translation(rightColumnShift, 0.0f)));

    if (clipLit)
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xccff3220), 822.0f, 172.5f,
                                               juce::Colour(0x00ff1800), 834.0f, 172.5f, true));
        g.fillEllipse(810.0f, 160.5f, 24.0f, 24.0f);
    }

    fillShadedCircle(g, 822.0f, 172.5f, 6.6f, juce::Colour(0xff171619), juce::Colour(0xff918e89));
    g.setColour(nearBlack);
    g.fillEllipse(816.45f, 166.95f, 11.1f, 11.1f);

    const juce::Colour c1(clipLit ? 0xffffefc3 : 0xff752f2b);
    const juce::Colour c2(clipLit ? 0xffbe0300 : 0xff260c0b);
    const juce::Colour c3(clipLit ? 0xffff2410 : 0xff4c1512);
    // The gradient's centre sits 1 unit up and 1 left of the lens's, as if lit from there. Its
    // radius of about 6.2 still covers the lens, whose farthest point is about 6.1 away.
    juce::ColourGradient lens(c1, 821.0f, 171.5f, c2, 826.4f, 174.5f, true);
    lens.addColour(0.52, c3);
    g.setGradientFill(lens);
    g.fillEllipse(817.3f, 167.8f, 9.4f, 9.4f);

    g.setColour(juce::Colour(clipLit ? 0xfffffff1 : 0x73ffffff));
    g.fillEllipse(819.35f, 169.45f, 2.1f, 2.1f);
}

void paintPanel(juce::Graphics& g, const juce::Image& noiseTexture, bool clipLit, bool lightSkin,
                int advanced, bool spanish)
{
    paintPanelBackdrop(g, noiseTexture, lightSkin, advanced, spanish);
    paintClipLamp(g, clipLit);
}

void drawGroove(juce::Graphics& g, float x, float top, float bottom)
{
    // A dark line with a faint light one to its right reads as a cut in the panel.
    strokeLine(g, {x, top}, {x, bottom}, 1.0f, juce::Colour(0x73070605));
    strokeLine(g, {x + 1.0f, top}, {x + 1.0f, bottom}, 1.0f, juce::Colour(0x35ffffff));
}

void fillBandedRoundedRect(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                           std::initializer_list<juce::uint32> colours)
{
    // Reading the first and last colour needs at least one; a single colour gives a plain fill.
    if (colours.size() == 0)
        return;
    const auto first = juce::Colour(*colours.begin());
    const auto last = juce::Colour(*(colours.end() - 1));
    juce::ColourGradient bands(first, area.getX(), 0.0f, last, area.getRight(), 0.0f, false);
    const auto n = (double)colours.size();
    int i = 0;
    for (const auto argb : colours)
    {
        // The first and last stops were set by the constructor, at 0 and 1. Those between are
        // spaced evenly: with 7 colours, i = 1 lies at 1/6 and i = 3 at 0.5.
        if (i > 0 && i < (int)colours.size() - 1)
            bands.addColour((double)i / (n - 1.0), juce::Colour(argb));
        ++i;
    }
    g.setGradientFill(bands);
    g.fillRoundedRectangle(area, cornerSize);
}

// Builds the plate from back to front, with layers inset further and further so that thin rims of
// the lower ones stay visible; another order would hide them. The inner window needs a width above
// 11.2 units and a height of at least windowHeight + 11: the header plate uses 94 + 11 = 105 of
// its 121.
void drawSectionPlate(juce::Graphics& g, bool lightSkin, const juce::Image& noiseTexture, float x, float y,
                      float width, float height, float windowHeight)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(x, y));
    const float w = width, h = height;
    // The plate contrasts with the skin: the light skin gets dark plate colours and the dark skin
    // pale ones.
    const auto pair = [lightSkin](juce::uint32 light, juce::uint32 dark)
    { return juce::Colour(lightSkin ? light : dark); };

    softShadow(g, clampedRect(0.0f, 1.8f, w, h), 3.4f, 5.0f);
    // Lies 2 units lower than the plate, so its bottom edge shows as thickness.
    fillGradientRoundedRect(g, clampedRect(0.0f, 2.0f, w, h), 3.4f, juce::Colour(0xff171619),
                            juce::Colour(0xff080809));
    fillGradientRoundedRect(g, clampedRect(0.0f, 0.0f, w, h), 3.4f, pair(0xff929295, 0xfffffef9),
                            pair(0xff111113, 0xff6a6862));

    // Brushed-metal banding of the bevelled rim.
    const auto rim = clampedRect(0.85f, 0.85f, w - 1.7f, h - 1.7f);
    if (lightSkin)
        fillBandedRoundedRect(
            g, rim, 2.8f,
            {0xff111114, 0xff48494c, 0xff26262a, 0xff3d3e40, 0xff19191d, 0xff303135, 0xff0a0a0b});
    else
        fillBandedRoundedRect(
            g, rim, 2.8f,
            {0xff848077, 0xfffffbef, 0xffb7b3a9, 0xffebe7df, 0xfffaf8f3, 0xffb9b6ae, 0xff888782});

    fillGradientRoundedRect(g, clampedRect(1.0f, 1.0f, w - 2.0f, h - 2.0f), 2.6f, juce::Colour(0x55ffffff),
                            juce::Colour(0x5b000000));
    fillGradientRoundedRect(g, clampedRect(2.4f, 2.4f, w - 4.8f, h - 4.8f), 1.9f,
                            pair(0xff37383b, 0xffedeae2), pair(0xff19191b, 0xffbab8b0));

    // The face's brushing: the grain stretched into streaks, under a faint top light.
    {
        juce::Graphics::ScopedSaveState brushing(g);
        const auto face = clampedRect(2.5f, 2.5f, w - 5.0f, h - 5.0f);
        juce::Path faceOutline;
        faceOutline.addRoundedRectangle(face, 1.8f);
        g.reduceClipRegion(faceOutline);
        // One texture pixel becomes 1.65 wide and 0.26 high, which turns the grain into horizontal
        // streaks. The fill reaches 1 unit beyond the face, so the clip alone shapes the edge.
        g.setFillType(juce::FillType(noiseTexture, juce::AffineTransform::scale(1.65f, 0.26f)));
        g.fillRect(face.expanded(1.0f));
        fillGradientRoundedRect(g, face, 1.8f, juce::Colour(0x16ffffff), juce::Colour(0x12000000));
    }

    g.setColour(juce::Colour(0x82ffffff));
    g.drawRoundedRectangle(clampedRect(1.6f, 1.6f, w - 3.2f, h - 3.2f), 2.2f, 0.46f);
    strokeLine(g, {4.0f, 1.6f}, {w - 4.0f, 1.6f}, 0.84f, juce::Colour(0x96ffffff));
    strokeLine(g, {4.0f, h - 1.5f}, {w - 4.0f, h - 1.5f}, 0.7f, juce::Colour(0x65000000));

    // The dark window at the top of the plate, where the meter or the graph sits.
    fillGradientRoundedRect(g, {3.0f, 3.0f, w - 6.0f, windowHeight + 8.0f}, 2.1f, juce::Colour(0xff0b0a09),
                            pair(0xff646467, 0xfffffdf7));
    // The window's rectangles step inwards to form its frame. With windowHeight 94 their bottoms
    // lie at 105, 104 and 102.4.
    fillGradientRoundedRect(g, {4.0f, 4.0f, w - 8.0f, windowHeight + 6.0f}, 1.8f, juce::Colour(0xff080707),
                            juce::Colour(0xff494543));
    fillGradientRoundedRect(g, {5.6f, 5.6f, w - 11.2f, windowHeight + 2.8f}, 1.6f, juce::Colour(0xff080706),
                            juce::Colour(0xff141313));
}

} // namespace trv
