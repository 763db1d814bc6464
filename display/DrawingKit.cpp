#include "DrawingKit.h"

#include "Colours.h"

#include <TrvFonts.h>

#include <cmath>
#include <cstring>

namespace trv
{

namespace
{

const juce::String systemTypefaceName{"Segoe UI"};

// The embedded faces, made once and kept until JUCE shuts down (a plug-in host may start JUCE
// again later; the singleton is then made anew).
struct EmbeddedTypefaces : juce::DeletedAtShutdown
{
    EmbeddedTypefaces()
        : regular(juce::Typeface::createSystemTypefaceFor(trvFonts::OpenSansRegular_ttf,
                                                          (size_t)trvFonts::OpenSansRegular_ttfSize)),
          bold(juce::Typeface::createSystemTypefaceFor(trvFonts::OpenSansBold_ttf,
                                                       (size_t)trvFonts::OpenSansBold_ttfSize)),
          systemHasSegoe(juce::Font::findAllTypefaceNames().contains(systemTypefaceName))
    {
    }

    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular, bold;
    const bool systemHasSegoe;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON(EmbeddedTypefaces)

} // namespace

juce::Font makeFont(float height, int styleFlags, float kerning)
{
    const auto clampedHeight = juce::jlimit(0.1f, 10000.0f, height);
    auto* faces = EmbeddedTypefaces::getInstance();
    if (faces->systemHasSegoe || faces->regular == nullptr || faces->bold == nullptr)
        return juce::Font(systemTypefaceName, clampedHeight, styleFlags).withExtraKerningFactor(kerning);

    // The carried typeface has a regular and a bold face only; underlining is applied on top.
    auto font = juce::Font((styleFlags & juce::Font::bold) != 0 ? faces->bold : faces->regular)
                    .withHeight(clampedHeight)
                    .withExtraKerningFactor(kerning);
    font.setUnderline((styleFlags & juce::Font::underlined) != 0);
    return font;
}

void drawLabel(juce::Graphics& g, juce::String text, juce::Rectangle<float> area, float height,
               juce::Colour colour, int styleFlags, float kerning, juce::Justification justification)
{
    g.setColour(colour);
    g.setFont(makeFont(height, styleFlags, kerning));
    g.drawText(text, area, justification, false);
}

void fillGradientRoundedRect(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                             juce::Colour topColour, juce::Colour bottomColour)
{
    g.setGradientFill(juce::ColourGradient::vertical(topColour, area.getY(), bottomColour, area.getBottom()));
    g.fillRoundedRectangle(area, cornerSize);
}

juce::Point<float> pointOnCircle(float cx, float cy, float angle, float radius)
{
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle,
               float thickness, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour(colour);
    g.strokePath(
        arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void strokeLine(juce::Graphics& g, juce::Point<float> start, juce::Point<float> end, float thickness,
                juce::Colour colour)
{
    g.setColour(colour);
    g.drawLine({start, end}, thickness);
}

void fillCircle(juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour)
{
    g.setColour(colour);
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void fillShadedCircle(juce::Graphics& g, float cx, float cy, float radius, juce::Colour topColour,
                      juce::Colour bottomColour)
{
    g.setGradientFill(juce::ColourGradient(topColour, cx - 0.3f * radius, cy - radius, bottomColour,
                                           cx + 0.25f * radius, cy + 0.95f * radius, false));
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void softShadow(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, float spread)
{
    g.setColour(juce::Colours::black.withAlpha(0.075f));
    for (int i = 1; i <= 10; ++i)
    {
        const auto d = (float)i * spread * 0.085f;
        g.fillRoundedRectangle(area.getX() + 2.0f - d, area.getY() + 0.5f * spread - d,
                               juce::jmax(0.0f, area.getWidth() + 2.0f * d),
                               juce::jmax(0.0f, area.getHeight() + 2.0f * d), cornerSize + d);
    }
}

float screwAngle(float x, float y)
{
    return std::fmod(x * 0.03f + y * 0.055f, 1.53f);
}

void drawScrew(juce::Graphics& g, float x, float y, float size)
{
    const juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::scale(size / 20.0f).translated(x, y));

    fillShadedCircle(g, 0.0f, 1.0f, 21.0f, nearBlack, juce::Colour(0xff939391));                // countersink
    fillCircle(g, 0.0f, 0.0f, 18.0f, juce::Colour(0xff050507));                                 // hole
    fillShadedCircle(g, 0.0f, 0.0f, 16.3f, juce::Colour(0xfff8f5e9), juce::Colour(0xff454346)); // rim
    // The face is shaded the other way round, so it reads as concave.
    fillShadedCircle(g, 0.0f, 0.0f, 13.7f, juce::Colour(0xff7c7b7d), juce::Colour(0xffe6e5de));
    for (float r = 8.0f; r < 14.0f; r += 1.3f) // machining rings
        strokeArc(g, 0.0f, 0.0f, r, -juce::MathConstants<float>::pi, juce::MathConstants<float>::pi, 0.45f,
                  juce::Colour(0x39000000));

    g.addTransform(juce::AffineTransform::rotation(screwAngle(x, y)));

    juce::Path slot;
    slot.startNewSubPath(-2.6f, -10.0f);
    const juce::Point<float> arm[] = {{2.6f, -10.0f}, {2.7f, -5.0f}, {5.0f, -2.7f}, {10.0f, -2.6f}};
    for (int k = 0; k < 4; ++k)
    {
        const auto quarterTurn =
            juce::AffineTransform::rotation((float)k * juce::MathConstants<float>::halfPi);
        for (auto p : arm)
            slot.lineTo(p.transformedBy(quarterTurn));
    }
    slot.closeSubPath();
    g.setColour(juce::Colour(0xfffdfbf4)); // highlight edge around the slot
    g.strokePath(slot, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setGradientFill(
        juce::ColourGradient::vertical(juce::Colour(0xff040303), -9.0f, juce::Colour(0xff393839), 11.0f));
    g.fillPath(slot);

    fillCircle(g, 0.0f, 0.0f, 4.0f, nearBlack);
}

namespace
{

// The emblem in logo units around (33.5, 24): two diamond tiles flanked by chevrons, with a third
// chevron cradling them from below and a dot above, a small tessellation.
void drawEmblem(juce::Graphics& g, juce::Colour colour)
{
    const juce::PathStrokeType stroke(1.16f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path lines;
    const auto chevron = [&lines](juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        lines.startNewSubPath(a);
        lines.lineTo(b);
        lines.lineTo(c);
    };
    chevron({22.0f, 14.0f}, {16.0f, 24.0f}, {22.0f, 34.0f});
    chevron({45.0f, 14.0f}, {51.0f, 24.0f}, {45.0f, 34.0f});
    chevron({26.5f, 30.5f}, {33.5f, 36.0f}, {40.5f, 30.5f});
    for (auto centreX : {28.0f, 39.0f})
    {
        juce::Path tile;
        tile.addRoundedRectangle(-3.3f, -3.95f, 6.6f, 7.9f, 1.3f);
        tile.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * 0.25f)
                                .translated(centreX, 23.0f));
        lines.addPath(tile);
    }
    g.setColour(colour);
    g.strokePath(lines, stroke);
    g.fillEllipse(33.5f - 1.45f, 13.5f - 1.45f, 2.9f, 2.9f);
}

// One capital of the word-mark as single strokes in a box of the given width, top at y = 0 and
// baseline at y = height.
void addLetter(juce::Path& p, juce::juce_wchar letter, float x, float w, float top, float h)
{
    const auto at = [&](float fx, float fy) { return juce::Point<float>(x + fx * w, top + fy * h); };
    switch (letter)
    {
        case 'T':
            p.startNewSubPath(at(0, 0));
            p.lineTo(at(1, 0));
            p.startNewSubPath(at(0.5f, 0));
            p.lineTo(at(0.5f, 1));
            break;
        case 'E':
            p.startNewSubPath(at(1, 0));
            p.lineTo(at(0, 0));
            p.lineTo(at(0, 1));
            p.lineTo(at(1, 1));
            p.startNewSubPath(at(0, 0.5f));
            p.lineTo(at(0.82f, 0.5f));
            break;
        case 'L':
            p.startNewSubPath(at(0, 0));
            p.lineTo(at(0, 1));
            p.lineTo(at(1, 1));
            break;
        case 'W':
            p.startNewSubPath(at(0, 0));
            p.lineTo(at(0.24f, 1));
            p.lineTo(at(0.5f, 0.28f));
            p.lineTo(at(0.76f, 1));
            p.lineTo(at(1, 0));
            break;
        case 'O':
            p.addEllipse(x, top, w, h);
            break;
        case 'R':
            p.startNewSubPath(at(0, 1));
            p.lineTo(at(0, 0));
            p.lineTo(at(0.58f, 0));
            p.cubicTo(at(1.02f, 0), at(1.02f, 0.52f), at(0.58f, 0.52f));
            p.lineTo(at(0, 0.52f));
            p.startNewSubPath(at(0.5f, 0.52f));
            p.lineTo(at(1, 1));
            break;
        case 'K':
            p.startNewSubPath(at(0, 0));
            p.lineTo(at(0, 1));
            p.startNewSubPath(at(1, 0));
            p.lineTo(at(0, 0.62f));
            p.startNewSubPath(at(0.3f, 0.43f));
            p.lineTo(at(1, 1));
            break;
        case 'S':
            p.startNewSubPath(at(0.96f, 0.16f));
            p.cubicTo(at(0.8f, -0.03f), at(0.02f, -0.05f), at(0.03f, 0.25f));
            p.cubicTo(at(0.05f, 0.5f), at(0.98f, 0.44f), at(0.98f, 0.73f));
            p.cubicTo(at(0.98f, 1.05f), at(0.16f, 1.04f), at(0.0f, 0.84f));
            break;
        default:
            break;
    }
}

// "TESSELWORKS" as stroked outlines filling x 59..141, y 17.5..29 in logo units.
void drawWordMark(juce::Graphics& g, juce::Colour colour)
{
    struct Glyph
    {
        juce::juce_wchar letter;
        float width;
        float kern; // added to the space after the letter: L's open side takes W closer
    };
    static constexpr Glyph glyphs[] = {{'T', 6.0f, 0.0f}, {'E', 5.0f, 0.0f}, {'S', 5.4f, 0.0f},
                                       {'S', 5.4f, 0.0f}, {'E', 5.0f, 0.0f}, {'L', 4.8f, -1.4f},
                                       {'W', 9.0f, 0.0f}, {'O', 7.4f, 0.0f}, {'R', 5.6f, 0.0f},
                                       {'K', 5.6f, 0.0f}, {'S', 5.4f, 0.0f}};
    constexpr float left = 59.0f, right = 141.0f, top = 17.5f, bottom = 29.0f;
    constexpr auto count = (int)(sizeof(glyphs) / sizeof(glyphs[0]));
    float fixedWidth = 0.0f;
    for (int i = 0; i < count; ++i)
        fixedWidth += glyphs[i].width + (i < count - 1 ? glyphs[i].kern : 0.0f);
    // The stroke extends half its thickness beyond the outline, so the letters sit that far inside.
    constexpr float thickness = 1.42f, inset = thickness * 0.5f;
    const float gap = (right - left - 2.0f * inset - fixedWidth) / (float)(count - 1);

    juce::Path letters;
    float x = left + inset;
    for (auto glyph : glyphs)
    {
        addLetter(letters, glyph.letter, x, glyph.width, top + inset, bottom - top - 2.0f * inset);
        x += glyph.width + glyph.kern + gap;
    }
    g.setColour(colour);
    g.strokePath(letters,
                 juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

} // namespace

void drawLogo(juce::Graphics& g, bool lightSkin, bool markOnly)
{
    const juce::Graphics::ScopedSaveState saved(g);
    const auto reference = markOnly ? juce::Point<float>(33.5f, 24.0f) : juce::Point<float>(78.7f, 23.5f);
    const auto scale = markOnly ? 0.49f : 0.67f;
    const auto place = markOnly ? juce::Point<float>(60.5f, 40.0f) : juce::Point<float>(796.0f, 36.0f);
    g.addTransform(juce::AffineTransform::translation(-reference).scaled(scale).translated(place));

    {
        const juce::Graphics::ScopedSaveState emblem(g);
        g.addTransform(juce::AffineTransform::scale(0.92f, 0.92f, 33.5f, 24.0f));
        drawEmblem(g, skinColour(lightSkin, juce::Colour(0xff73552c), juce::Colour(0xffe6d3ac)));
    }
    if (!markOnly)
        drawWordMark(g, inkFor(lightSkin));
}

namespace
{

// Reads the software renderer's current state through its protected state stack.
struct SoftwareContext : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::RenderingHelpers::SoftwareRendererSavedState&
    stateOf(juce::LowLevelGraphicsSoftwareRenderer& context)
    {
        const auto states = &SoftwareContext::stack;
        return *(context.*states).operator->();
    }

    static const juce::RenderingHelpers::TranslationOrTransform&
    transformOf(juce::LowLevelGraphicsSoftwareRenderer& context)
    {
        return stateOf(context).transform;
    }
};

using RectangleClip = juce::RenderingHelpers::ClipRegions<
    juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

// Where the picture lies in the device's pixels: its grid's origin lies a whole number of device
// pixels from the device's.
juce::Rectangle<int> placedPicture(const juce::AffineTransform& device, const juce::AffineTransform& grid,
                                   const juce::Image& picture, juce::Rectangle<int> area)
{
    return {(int)std::lround(device.getTranslationX() - grid.getTranslationX()) + area.getX(),
            (int)std::lround(device.getTranslationY() - grid.getTranslationY()) + area.getY(),
            picture.getWidth(), picture.getHeight()};
}

// Hands `copy` the part outside the covered rectangles `from` onwards: split around each one it
// meets into the bands above and below it and the pieces left and right of it, without building a
// region.
template <typename Copy>
void copyOutside(juce::Rectangle<int> part, const juce::RectangleList<int>& covered, int from,
                 const Copy& copy)
{
    if (part.isEmpty())
        return;
    if (from == covered.getNumRectangles())
    {
        copy(part);
        return;
    }
    const auto inside = part.getIntersection(covered.getRectangle(from));
    if (inside.isEmpty())
    {
        copyOutside(part, covered, from + 1, copy);
        return;
    }
    copyOutside(part.withBottom(inside.getY()), covered, from + 1, copy);
    copyOutside(part.withTop(inside.getBottom()), covered, from + 1, copy);
    copyOutside(inside.withLeft(part.getX()).withRight(inside.getX()), covered, from + 1, copy);
    copyOutside(inside.withLeft(inside.getRight()).withRight(part.getRight()), covered, from + 1, copy);
}

// Hands `layRow` each row of the picture inside the clip's rectangles, leaving out the pixels
// `covered`, as the target's pixels, the picture's and their count; false, with nothing drawn, when
// the context is not one that allows it.
template <typename LayRow>
bool layPictureRows(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> placed,
                    const juce::RectangleList<int>& covered, const LayRow& layRow)
{
    juce::Image image;
    const juce::RectangleList<int>* clip = nullptr;
    if (picture.getFormat() != juce::Image::ARGB || !deviceTarget(g, image, clip))
        return false;

    const juce::Image::BitmapData source(picture, juce::Image::BitmapData::readOnly);
    const auto lay = [&](juce::Rectangle<int> part)
    {
        juce::Image::BitmapData target(image, part.getX(), part.getY(), part.getWidth(), part.getHeight(),
                                       juce::Image::BitmapData::readWrite);
        for (int y = 0; y < part.getHeight(); ++y)
            layRow(reinterpret_cast<std::uint32_t*>(target.getLinePointer(y)),
                   reinterpret_cast<const std::uint32_t*>(
                       source.getPixelPointer(part.getX() - placed.getX(), part.getY() - placed.getY() + y)),
                   part.getWidth());
    };
    const auto targetArea = placed.getIntersection(image.getBounds());
    for (const auto& r : *clip)
        copyOutside(r.getIntersection(targetArea), covered, 0, lay);
    return true;
}

// Copies the picture's rows into the target image inside the clip's rectangles, leaving out the
// pixels `covered`.
bool copyPictureRows(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> placed,
                     const juce::RectangleList<int>& covered)
{
    return layPictureRows(g, picture, placed, covered,
                          [](std::uint32_t* out, const std::uint32_t* in, int width)
                          { std::memcpy(out, in, (size_t)width * sizeof(std::uint32_t)); });
}

// Lays the picture's rows over the target image inside the clip's rectangles.
bool blendPictureRows(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> placed)
{
    return layPictureRows(g, picture, placed, {},
                          [](std::uint32_t* out, const std::uint32_t* in, int width)
                          { overPixels(out, in, out, width); });
}

} // namespace

bool deviceTarget(juce::Graphics& g, juce::Image& image, const juce::RectangleList<int>*& clip)
{
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (software == nullptr)
        return false;
    auto& state = SoftwareContext::stateOf(*software);
    const auto* rectangles = dynamic_cast<const RectangleClip*>(state.clip.get());
    if (rectangles == nullptr || state.image.getFormat() != juce::Image::ARGB)
        return false;
    image = state.image;
    clip = &rectangles->clip;
    return true;
}

bool deviceTransform(juce::Graphics& g, juce::AffineTransform& result)
{
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (software == nullptr)
        return false;
    result = SoftwareContext::transformOf(*software).getTransform();
    // Only an upright scale and a shift keep the pixel grid the caches are drawn on.
    return result.mat01 == 0.0f && result.mat10 == 0.0f && result.mat00 > 0.0f && result.mat11 > 0.0f;
}

juce::AffineTransform devicePixelGrid(const juce::AffineTransform& device,
                                      const juce::AffineTransform& previous)
{
    const auto fractionOf = [](float offset) { return offset - std::floor(offset); };
    const auto sameFraction = [&](float offset, float fraction)
    {
        const float d = fractionOf(offset) - fraction;
        return std::abs(d - std::round(d)) < 1.0f / 256.0f;
    };
    const auto sameScale = [](float a, float b) { return std::abs(a - b) <= 1.0e-6f * std::abs(a); };
    if (sameScale(device.mat00, previous.mat00) && sameScale(device.mat11, previous.mat11) &&
        device.mat01 == previous.mat01 && device.mat10 == previous.mat10 &&
        sameFraction(device.getTranslationX(), previous.getTranslationX()) &&
        sameFraction(device.getTranslationY(), previous.getTranslationY()))
        return previous;
    return device.translated(-std::floor(device.getTranslationX()), -std::floor(device.getTranslationY()));
}

void blitDevicePicture(juce::Graphics& g, const juce::AffineTransform& device,
                       const juce::AffineTransform& grid, const juce::Image& picture,
                       juce::Rectangle<int> area)
{
    if (!picture.isValid())
        return;
    // Through a clip of rectangles each pixel lies wholly inside or outside, and laying the rows
    // over the target gives what the renderer gives without the edge table it would build.
    if (blendPictureRows(g, picture, placedPicture(device, grid, picture, area)))
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(device.inverted());
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setColour(juce::Colours::black); // at full opacity
    const auto placed = placedPicture(device, grid, picture, area);
    // Only the part inside the clip's bounds (with a pixel to spare for the rounding of an inverted
    // transform): the renderer would otherwise cut the whole picture's area to the clip's shape.
    const auto part = g.getClipBounds().expanded(1).getIntersection(placed);
    if (part == placed)
        g.drawImageAt(picture, placed.getX(), placed.getY());
    else if (!part.isEmpty())
        g.drawImage(picture, part.getX(), part.getY(), part.getWidth(), part.getHeight(),
                    part.getX() - placed.getX(), part.getY() - placed.getY(), part.getWidth(),
                    part.getHeight());
}

void blitOpaqueDevicePicture(juce::Graphics& g, const juce::AffineTransform& device,
                             const juce::AffineTransform& grid, const juce::Image& picture,
                             juce::Rectangle<int> area, const juce::RectangleList<int>& covered)
{
    if (picture.isValid() &&
        !copyPictureRows(g, picture, placedPicture(device, grid, picture, area), covered))
        blitDevicePicture(g, device, grid, picture, area);
}

} // namespace trv
