// A sheet of the drawing kit: screws, the logo, shadows, labels, circles and arcs.

#include "Sheets.h"

#include "display/Colours.h"
#include "display/DrawingKit.h"
#include "display/Translations.h"

namespace trv::render
{

namespace
{

// Translucent red, so a label's text stays readable where it meets its box.
void outline(juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour(juce::Colours::red.withAlpha(0.6f));
    g.drawRect(box, 0.3f);
}

struct KitView : juce::Component
{
    // The same 560 x 400 as the canvas made in buildKit. The view sits at the canvas's top left,
    // so numbers in paint are sheet coordinates until the origin is moved.
    explicit KitView(const SheetOptions& o) : options(o) { setSize(560, 400); }

    void paint(juce::Graphics& g) override
    {
        const auto ink = inkFor(options.lightSkin);
        // x is the left edge of a box w wide with the text centred in it, so a caption under
        // something at x starts at x - w / 2.
        const auto caption = [&](const juce::String& text, float x, float y, float w) {
            drawLabel(g, text, {x, y, w, 9.0f}, 7.0f, ink, juce::Font::plain, 0.0f,
                      juce::Justification::centred);
        };

        // Screws at the panel's corner positions, a header pair and one enlarged.
        const juce::Point<float> screws[] = {{10, 34}, {10, 254}, {740, 34}, {729, 254}};
        // Centre of the next screw: the four land at 14, 42, 70 and 98, short of the fixed pair at
        // 130 and 150.
        float x = 14.0f;
        for (auto p : screws)
        {
            {
                // Restores the transform when this inner block ends. Without it each pass would
                // add its translation to the earlier ones, and the caption below would move as
                // well. The third screw, (740, 34) with x = 70, is shifted by (-670, -18) and
                // appears at (70, 16).
                const juce::Graphics::ScopedSaveState saved(g);
                // Draw each at its panel position (so its angle is the panel's), shown here.
                g.addTransform(juce::AffineTransform::translation(x - p.x, 16.0f - p.y));
                drawScrew(g, p.x, p.y, 6.6f);
            }
            caption(juce::String((int)p.x) + "," + juce::String((int)p.y), x - 12.0f, 24.0f, 24.0f);
            x += 28.0f;
        }
        drawScrew(g, 130.0f, 16.0f, 5.55f);
        drawScrew(g, 150.0f, 16.0f, 5.55f);
        caption("5.55", 128.0f, 24.0f, 24.0f);
        drawScrew(g, 200.0f, 45.0f, 40.0f);
        caption("size 40", 226.0f, 60.0f, 40.0f);

        // The full logo where the panel puts it (moved into view) and the emblem alone at the
        // meter's position, then both enlarged.
        {
            const juce::Graphics::ScopedSaveState saved(g);
            // Each sum reads as minus the panel position plus the sheet position: the point (796,
            // 36) ends at (300, 20).
            g.addTransform(juce::AffineTransform::translation(-796.0f + 300.0f, -36.0f + 20.0f));
            drawLogo(g, options.lightSkin, false);
        }
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.addTransform(juce::AffineTransform::translation(-60.5f + 400.0f, -40.0f + 20.0f));
            drawLogo(g, options.lightSkin, true);
        }
        caption("logo, emblem (panel size)", 250.0f, 34.0f, 200.0f);
        {
            const juce::Graphics::ScopedSaveState saved(g);
            // The order matters: (796, 36) goes to the origin first, so scaling leaves it there,
            // and only then to (200, 118). A point 10 units to its right goes from 806 to 10, 40
            // and 240. Scaled first, 796 would become 3184, far off the sheet.
            g.addTransform(
                juce::AffineTransform::translation(-796.0f, -36.0f).scaled(4.0f).translated(200.0f, 118.0f));
            drawLogo(g, options.lightSkin, false);
        }
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.addTransform(
                juce::AffineTransform::translation(-60.5f, -40.0f).scaled(4.0f).translated(470.0f, 118.0f));
            drawLogo(g, options.lightSkin, true);
        }

        caption("enlarged 4x", 20.0f, 152.0f, 520.0f);
        // No saved state surrounds this one, so it lasts to the end of paint: everything below
        // appears 70 units lower than its numbers say. The lowest box ends at 311 + 70 = 381,
        // within the sheet's 400.
        g.addTransform(juce::AffineTransform::translation(0.0f, 70.0f));

        // Soft shadows under plates, and the ten layers of an empty area.
        const juce::Rectangle<float> plate(20.0f, 110.0f, 80.0f, 40.0f);
        // The shadow comes before its plate, which then covers the middle of it. Both take the
        // same area and corner radius, so the shadow follows the plate's edge.
        softShadow(g, plate, 3.4f, 5.0f);
        fillGradientRoundedRect(g, plate, 3.4f, juce::Colour(0xff929295), juce::Colour(0xff111113));
        const juce::Rectangle<float> key(120.0f, 110.0f, 40.0f, 40.0f);
        softShadow(g, key, 4.0f, 12.0f);
        fillGradientRoundedRect(g, key, 4.0f, juce::Colour(0xff8a8886), juce::Colour(0xff070707));
        softShadow(g, {200.0f, 130.0f, 0.0f, 0.0f}, 0.0f, 5.0f);
        caption("shadow 5, shadow 12, empty area", 20.0f, 156.0f, 200.0f);

        // Circles and arcs.
        fillShadedCircle(g, 260.0f, 130.0f, 16.0f, juce::Colour(0xfff8f5e9), juce::Colour(0xff454346));
        fillCircle(g, 300.0f, 130.0f, 8.0f, amber);
        strokeArc(g, 340.0f, 130.0f, 16.0f, -2.4f, 2.4f, 3.0f, ink);
        strokeArc(g, 340.0f, 130.0f, 10.0f, -2.4f, 0.6f, 2.0f, amber);
        // Uses 0.6, the end angle of the amber arc, and runs from radius 4 to 16 about the same
        // centre, so it passes through the point where that arc stops. Change the three values
        // together.
        strokeLine(g, pointOnCircle(340.0f, 130.0f, 0.6f, 4.0f), pointOnCircle(340.0f, 130.0f, 0.6f, 16.0f),
                   1.5f, nearBlack);
        caption("shaded circle, circle, arcs", 240.0f, 156.0f, 120.0f);

        // The panel's labels in their boxes (outlined), in the sheet's language.
        struct Label
        {
            juce::String text;
            juce::Rectangle<float> box;
            float height, kerning;
            juce::Justification justification;
        };
        // Accented text goes through fromUTF8 because juce::String takes a plain char pointer as
        // ASCII.
        const Label labels[] = {
            {"TORVIK", {10, 175, 215, 31}, 28.0f, 0.075f, juce::Justification::centred},
            {"VANTREL DYNAMICS", {10, 203, 215, 21}, 16.6f, 0.076f, juce::Justification::centred},
            {"CLIP", {240, 175, 36, 19}, 13.2f, 0.09f, juce::Justification::centred},
            {options.spanish ? juce::String::fromUTF8("ANTICIPACIÓN") : juce::String("LOOKAHEAD"),
             {290, 175, 125, 24},
             14.0f,
             0.05f,
             juce::Justification::centred},
            {options.spanish ? juce::String::fromUTF8("COMPRESIÓN") : juce::String("COMPRESSION"),
             {430, 175, 115, 8},
             8.6f,
             0.035f,
             juce::Justification::centred},
            {"too wide for its box, left", {10, 240, 80, 16}, 13.0f, 0.0f, juce::Justification::centredLeft},
            {"too wide for its box, centred", {110, 240, 80, 16}, 13.0f, 0.0f, juce::Justification::centred},
            {"too wide for its box, right",
             {210, 240, 80, 16},
             13.0f,
             0.0f,
             juce::Justification::centredRight},
        };
        for (const auto& label : labels)
        {
            outline(g, label.box);
            drawLabel(g, label.text, label.box, label.height, ink, juce::Font::bold, label.kerning,
                      label.justification);
        }
        caption("labels in their boxes (red); the last three are curtailed, never ellipsised", 10.0f, 258.0f,
                400.0f);

        // Plain text at the help strip's size.
        drawLabel(g,
                  options.spanish
                      ? juce::String::fromUTF8("Umbral: nivel a partir del cual actúa la compresión.")
                      : juce::String("Threshold: the level above which compression starts."),
                  {10, 275, 540, 16}, 13.0f, ink, juce::Font::plain, 0.0f, juce::Justification::centredLeft);
        drawLabel(g, juce::String::fromUTF8("ÁÉÍÓÚÑ áéíóúñ ¿? 0123456789 +-.,%"), {10, 295, 540, 16}, 13.0f,
                  ink, juce::Font::bold, 0.0f, juce::Justification::centredLeft);
    }

    // A copy, not a reference: main passes a temporary to build, and it is gone by the time paint
    // runs.
    const SheetOptions options;
};

// The canvas paints the skin's background before its child, and KitView fills none of its own, so
// the background shows through.
std::unique_ptr<juce::Component> buildKit(const SheetOptions& options)
{
    auto canvas = std::make_unique<SheetCanvas>(560, 400, options.lightSkin);
    canvas->adopt(std::make_unique<KitView>(options));
    return canvas;
}

} // namespace

void addKitSheets(std::vector<Sheet>& sheets)
{
    sheets.push_back({"kit", "screws, logo, shadows, labels, circles and arcs", buildKit});
}

} // namespace trv::render
