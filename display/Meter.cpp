/*
 * Draws a needle meter for gain reduction and moves its needle. follow turns a frame's peaks into
 * a smoothed value and asks for a repaint of just the strips the needle leaves and enters; paint
 * then draws face, needle and glass in that order. The face is rendered into an oversized image,
 * and from it a picture at device pixels is made, which paint copies while face and pixel grid
 * stay the same. lastDrawnValue ties both halves together: paint sets it, and follow measures
 * movement and the area to clear from it.
 */
#include "Meter.h"

#include "DrawingKit.h"

#include <array>
#include <cmath>

namespace trv
{

namespace
{

// The pivot lies below the window, whose bottom edge is at y = 55, so the lower end of the needle
// is cut off by the clip. The scale, paint and the repaint bands share these values, which keeps
// the needle on its tick marks.
constexpr float pivotX = 60.5f;
constexpr float pivotY = 59.0f;
constexpr float needleLength = 37.2f;
constexpr float radiansPerDb = 0.113f;
const juce::Colour scaleInk{0xff13100d};

// The visible face inside the bezel.
const juce::Rectangle<float> window{2.0f, 2.0f, 117.0f, 53.0f};
constexpr float windowCorner = 0.8f;

void clipToWindow(juce::Graphics& g)
{
    juce::Path shape;
    shape.addRoundedRectangle(window, windowCorner);
    g.reduceClipRegion(shape);
}

// A radial gradient of one colour fading from alpha `centreAlpha` at (x, y) to 0 at the radius.
void fillStain(juce::Graphics& g, float x, float y, float radius, juce::Colour colour, float centreAlpha)
{
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(centreAlpha), x, y, colour.withAlpha(0.0f),
                                           x + radius, y, true));
    g.fillEllipse(x - radius, y - radius, 2.0f * radius, 2.0f * radius);
}

// Stains, specks and fibres from one fixed-seed generator, so every face is the same paper.
void drawAgedPaper(juce::Graphics& g)
{
    // The order and number of draws from r are part of the picture: one call more or less shifts
    // every later value and changes the marks that follow.
    juce::Random random(197609);
    const auto r = [&random] { return random.nextFloat(); };

    for (int i = 0; i < 75; ++i)
    {
        const float x = 2.0f + 117.0f * r();
        const float y = 2.0f + 53.0f * r();
        const float radius = 1.0f + 7.0f * r();
        const juce::Colour colour(i % 3 != 0 ? 0xff844819 : 0xfffff1cb);
        fillStain(g, x, y, radius, colour, 0.047f + 0.072f * r());
    }

    for (int i = 0; i < 4500; ++i)
    {
        const float x = 2.0f + 117.0f * r();
        const float y = 2.0f + 53.0f * r();
        const bool central = x >= 11.0f && x <= 110.0f && y >= 8.0f && y <= 48.0f;
        const float weight = central ? 0.62f : 1.0f; // fewer specks where the scale is read
        const float r3 = r();
        const float size = 0.095f + 0.36f * r3 * r();
        const juce::Colour colour(i % 3 != 0 ? 0xff6d3811 : 0xfffff7dd);
        // weight lowers the opacity of specks in the central area to 62 %; their number and size
        // stay the same there.
        g.setColour(colour.withAlpha((0.105f + 0.29f * r()) * weight));
        g.fillEllipse(x, y, (1.0f + r()) * size, size);
    }

    for (int i = 0; i < 115; ++i)
    {
        float x = 2.0f + 117.0f * r();
        float y = 2.0f + 53.0f * r();
        const float r3 = r();
        // Every fourth fibre may point anywhere in half a turn; the others stay within 0.13
        // radians, about 7 degrees, of the horizontal.
        const float direction = i % 4 == 0 ? 3.14f * r3 : 0.26f * r3 - 0.13f;
        const juce::Colour colour(i % 2 != 0 ? 0xff884818 : 0xfffff7da);
        const float dx = std::cos(direction);
        const float dy = std::sin(direction);
        for (int step = 0; step < 14; ++step)
        {
            const float length = 1.25f * r();
            if (r() > 0.26f)
            {
                const float alpha = 0.08f + 0.18f * r();
                const float thickness = 0.055f + 0.105f * r();
                strokeLine(g, {x, y}, {x + length * dx, y + length * dy}, thickness, colour.withAlpha(alpha));
            }
            x += length * dx;
            y += length * dy + 0.12f * r() - 0.06f; // the fibre wanders while it keeps its direction
        }
    }
}

void drawVignettes(juce::Graphics& g, juce::Rectangle<float> everything)
{
    // One radial shade per window corner. Each fills the whole face, but its colour reaches alpha
    // 0 at 23 units, so it darkens only the area near its own corner.
    for (float x : {2.0f, 119.0f})
        for (float y : {2.0f, 55.0f})
        {
            juce::ColourGradient shade(juce::Colour(0x35281306), x, y, juce::Colour(0x00281306), x + 23.0f, y,
                                       true);
            shade.addColour(0.52, juce::Colour(0x13281306));
            g.setGradientFill(shade);
            g.fillRect(everything);
        }
}

void drawInnerShadow(juce::Graphics& g)
{
    // Twenty nested outlines, each 0.21 units further in and fainter than the one before. A stroke
    // is 0.72 wide, so neighbours overlap and blend into one soft edge about 4 units deep.
    for (int i = 0; i < 20; ++i)
    {
        const float g2 = 0.21f * (float)i;
        g.setColour(juce::Colours::black.withAlpha((float)(20 - i) * 0.086f / 20.0f));
        g.drawRoundedRectangle(2.0f + g2, 2.0f + g2, juce::jmax(0.0f, 117.0f - 2.0f * g2),
                               juce::jmax(0.0f, 53.0f - 2.0f * g2), 0.7f, 0.72f);
    }
}

void drawScale(juce::Graphics& g)
{
    strokeArc(g, pivotX, pivotY, 37.0f, -1.13f, 1.13f, 0.59f, scaleInk);
    for (int i = 0; i <= 20; ++i)
    {
        // The same formula as in needleAngle, so tick i stands where the needle points at i dB;
        // change one without the other and the scale no longer reads true.
        const float angle = (float)(i - 10) * radiansPerDb;
        const bool major = i % 5 == 0;
        strokeLine(g, pointOnCircle(pivotX, pivotY, angle, 37.0f),
                   pointOnCircle(pivotX, pivotY, angle, major ? 31.9f : 35.15f), major ? 0.96f : 0.42f,
                   scaleInk);
        if (major)
        {
            // Moves from the label's centre to the corner of its 16 x 10 box: for i = 10 from
            // (60.5, 16.75) to (52.5, 11.75).
            const auto corner = pointOnCircle(pivotX, pivotY, angle, 42.25f) - juce::Point<float>(8.0f, 5.0f);
            drawLabel(g, juce::String(i), {corner.x, corner.y, 16.0f, 10.0f}, 9.95f, scaleInk,
                      juce::Font::bold, 0.0f, juce::Justification::centred);
        }
    }
}

} // namespace

Meter::Meter()
{
    setSize(naturalWidth, naturalHeight);
    setOpaque(false);
}

float Meter::needleAngle(float shown, bool isLit)
{
    // Written as !(shown >= 0) so that a NaN fails the comparison and rests at 0 like a negative
    // value; shown < 0 would let it through.
    const float v = (!isLit || !(shown >= 0.0f)) ? 0.0f : juce::jmin(shown, fullScale);
    return (v - 10.0f) * radiansPerDb;
}

juce::RectangleList<int> Meter::needleArea(float shown, bool isLit)
{
    return needleArea(shown, shown, isLit);
}

juce::RectangleList<int> Meter::needleArea(float from, float to, bool isLit)
{
    NeedleBands bands;
    const int count = needleBands(from, to, isLit, bands);
    juce::RectangleList<int> area;
    for (int i = 0; i < count; ++i)
        area.add(bands[(size_t)i]);
    return area;
}

int Meter::needleBands(float from, float to, bool isLit, NeedleBands& bands)
{
    // The needle and its shadow are two straight lines from below the face's bottom edge up to the
    // tip; each band covers all four lines of both positions between its top and bottom, widened by
    // their half thickness and a little anti-aliasing. One rectangle per band keeps the region's
    // rectangles few: every picture painted under a clip pays for each of them.
    constexpr float bandHeight = 3.0f;
    constexpr float margin = 1.6f;
    // These end points have to match the two needle strokes in paint. If one moves without the
    // other, the repainted strips miss part of the needle and leave traces behind.
    const auto lineSet = [isLit](float shown)
    {
        const auto tip = pointOnCircle(pivotX, pivotY, needleAngle(shown, isLit), needleLength);
        return std::array<juce::Line<float>, 2>{
            juce::Line<float>{{pivotX, pivotY}, tip},
            juce::Line<float>{{61.2f, 59.4f}, tip + juce::Point<float>(0.7f, 0.4f)}};
    };
    const auto a = lineSet(from), b = lineSet(to);
    const juce::Line<float> lines[]{a[0], a[1], b[0], b[1]};
    const auto xAt = [](const juce::Line<float>& line, float y)
    {
        const auto start = line.getStart(), end = line.getEnd();
        // The clamp keeps a line from running on past its ends: above the tip it gives the tip's
        // x. The tip stays more than 15 units above the start at any angle, so the divisor is
        // never 0.
        const float t = juce::jlimit(0.0f, 1.0f, (y - start.y) / (end.y - start.y));
        return start.x + t * (end.x - start.x);
    };

    int count = 0;
    const float highestTip = std::min(a[0].getEndY(), b[0].getEndY());
    const float bottom = window.getBottom();
    // Starts on a whole unit, so bands meet without overlapping. At 10 dB the tip is at y = 21.8;
    // less the margin that is 20.2, so the tops run 20, 23 and so on to 53 and make 12 bands, the
    // last cut short at 55.
    for (float top = std::floor(highestTip - margin); top < bottom && count < (int)bands.size();
         top += bandHeight)
    {
        const float bandBottom = std::min(top + bandHeight, bottom);
        float left = 1.0e9f, right = -1.0e9f;
        // A straight line has its extreme x at the edges of a band, so testing top and bottom
        // covers everything between; a tip that ends inside the band is met by the clamp in xAt.
        for (const auto& line : lines)
            for (float y : {top, bandBottom})
            {
                const float x = xAt(line, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        bands[(size_t)count++] =
            juce::Rectangle<float>(left - margin, top, right - left + 2.0f * margin, bandBottom - top)
                .getSmallestIntegerContainer();
    }
    return count;
}

void Meter::repaintNeedle()
{
    // Straight from a fixed array: this runs on every frame the needle moves, and a frame allocates
    // nothing.
    NeedleBands bands;
    // Starts from the value last painted, not the last frame's: if frames pass without a paint,
    // the strips still include the needle that is on the screen.
    const int count = needleBands(lastDrawnValue, value, lit, bands);
    for (int i = 0; i < count; ++i)
        repaint(bands[(size_t)i]);
}

float Meter::faceScaleFor(float physicalScale)
{
    const float clamped = juce::jlimit(4.0f, 10.0f, std::isfinite(physicalScale) ? physicalScale : 4.0f);
    // Rounds up to the next half step: 4.2 becomes 8.4, then 9, then 4.5. Nearby scales thus share
    // one cached face.
    return std::ceil(clamped * 2.0f) / 2.0f;
}

bool Meter::needsRepaint() const
{
    // Small steps add up, since the comparison is with the last painted value. The second test
    // makes sure that a needle at exactly 0 is drawn there even when less than 0.002 dB remain.
    return std::abs(lastDrawnValue - value) > 0.002f || (value == 0.0f && lastDrawnValue != 0.0f);
}

bool Meter::follow(double now, double dt, bool bypassed, float inPeakL, float inPeakR, float grPeak,
                   float& target, double& lastSignalTime)
{
    // Bypass clears the target but not value, so the needle still glides back.
    if (bypassed)
        target = 0.0f;
    else if (inPeakL > 0.0f || inPeakR > 0.0f || grPeak > 0.0f)
    {
        // Any positive peak counts as signal, so input without reduction sets the target to 0 at
        // once, with no hold.
        target = grPeak;
        lastSignalTime = now;
    }
    else if (now - lastSignalTime >= 80.0)
        target = 0.0f;

    // The exponential makes the glide independent of the frame rate: one 16 ms frame covers 18 %
    // of the gap, and two of 8 ms cover the same. From 0 towards 10 dB, the first 16 ms reach 1.8.
    value += (float)(1.0 - std::exp(-dt / 80.0)) * (target - value);
    if (value < 0.005f)
        value = 0.0f;

    if (!needsRepaint())
        return false;
    repaintNeedle();
    return true;
}

void Meter::drawFace(juce::Graphics& g, bool isLit, bool isSpanish)
{
    const juce::Rectangle<float> everything{0.0f, 0.0f, (float)naturalWidth, (float)naturalHeight};

    fillGradientRoundedRect(g, everything, 1.15f, juce::Colour(0xff515053), juce::Colour(0xff080808));
    fillGradientRoundedRect(g, {0.45f, 0.45f, 120.1f, 56.1f}, 1.05f, juce::Colour(0xff070708),
                            juce::Colour(0xff333230));
    fillGradientRoundedRect(g, {1.55f, 1.55f, 117.9f, 53.9f}, 0.84f, juce::Colour(0xff060606),
                            juce::Colour(0xff716957));

    const juce::Graphics::ScopedSaveState saved(g);
    clipToWindow(g);

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xffdab47b), window.getY(),
                                                     juce::Colour(0xffc9a065), window.getBottom()));
    g.fillRect(window);

    if (isLit)
    {
        juce::ColourGradient backlight(juce::Colour(0xfffff1b2), pivotX, 47.0f, juce::Colour(0x00fff1b2),
                                       125.0f, 47.0f, true);
        backlight.addColour(0.55, juce::Colour(0xabfff1b2));
        g.setGradientFill(backlight);
    }
    else
        g.setColour(juce::Colour(0x6a2c2a28)); // the lamp is off: a dim veil
    g.fillRect(everything);

    drawAgedPaper(g);
    drawVignettes(g, everything);
    drawInnerShadow(g);

    const juce::String title = isSpanish ? juce::String::fromUTF8("COMPRESIÓN") : juce::String("COMPRESSION");
    drawLabel(g, title, {3.0f, 4.0f, 115.0f, 8.0f}, 8.6f, scaleInk, juce::Font::bold, 0.035f,
              juce::Justification::centred);
    drawScale(g);
    drawLogo(g, true, true);
    drawLabel(g, "dB", {99.0f, 44.0f, 17.0f, 8.0f}, 8.0f, scaleInk, juce::Font::bold, 0.0f,
              juce::Justification::centred);
}

void Meter::updateFace(float physicalScale)
{
    const float s = faceScaleFor(physicalScale);
    const int width = juce::roundToInt((float)naturalWidth * s);
    const int height = juce::roundToInt((float)naturalHeight * s);
    if (faceImage.isValid() && faceImage.getWidth() == width && faceImage.getHeight() == height &&
        faceLit == lit && faceSpanish == spanish)
        return;

    faceLit = lit;
    faceSpanish = spanish;
    // Tells updateDevicePictures that its copies come from an older face.
    ++faceBuilds;
    faceImage = juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics face(faceImage);
    // Uses the rounded size over the natural one, not s, so the face fills the image exactly.
    face.addTransform(juce::AffineTransform::scale((float)width / (float)naturalWidth,
                                                   (float)height / (float)naturalHeight));
    drawFace(face, lit, spanish);
}

void Meter::drawGlass(juce::Graphics& g)
{
    // Two sharp diagonal reflection bands and a broad sheen across the top, then the glass's edges.
    juce::ColourGradient glass(juce::Colour(0x0affffff), 15.0f, 4.0f, juce::Colour(0x00ffffff), 107.0f, 46.0f,
                               false);
    // Stops 0.01 apart make the sharp edges: between 0.17 and 0.18 the alpha jumps from 0x05 to
    // 0x34, then it fades slowly up to 0.34.
    glass.addColour(0.17, juce::Colour(0x05ffffff));
    glass.addColour(0.18, juce::Colour(0x34ffffff));
    glass.addColour(0.34, juce::Colour(0x0effffff));
    glass.addColour(0.35, juce::Colour(0x00ffffff));
    glass.addColour(0.40, juce::Colour(0x00ffffff));
    glass.addColour(0.41, juce::Colour(0x19ffffff));
    glass.addColour(0.445, juce::Colour(0x00ffffff));
    glass.addColour(0.94, juce::Colour(0x0effffff));
    g.setGradientFill(glass);
    g.fillRect(window);
    g.setColour(juce::Colour(0x14ffffff));
    // Only the lower part of this ellipse, down to y = 26, falls in the window. The rest reaches
    // beyond it, so callers have to clip to the window first.
    g.fillEllipse(-34.0f, -43.0f, 185.0f, 69.0f);

    strokeLine(g, {3.0f, 3.0f}, {117.0f, 3.0f}, 0.52f, juce::Colour(0x89ffffff));
    strokeLine(g, {3.0f, 3.0f}, {3.0f, 52.0f}, 0.48f, juce::Colour(0x59ffffff));
    strokeLine(g, {4.0f, 54.0f}, {117.0f, 54.0f}, 0.55f, juce::Colour(0x6effffff));
}

void Meter::updateDevicePictures(const juce::AffineTransform& cacheTransform)
{
    // deviceFaceBuild starts at -1 and faceBuilds at 0, so the first call always draws.
    if (deviceFaceBuild == faceBuilds && deviceGrid == cacheTransform && deviceFace.isValid())
        return;
    deviceFaceBuild = faceBuilds;
    deviceGrid = cacheTransform;
    deviceArea = getLocalBounds().toFloat().transformedBy(cacheTransform).getSmallestIntegerContainer();
    const int w = std::max(1, deviceArea.getWidth()), h = std::max(1, deviceArea.getHeight());
    if (!deviceFace.isValid() || deviceFace.getWidth() != w || deviceFace.getHeight() != h)
    {
        deviceFace = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        deviceGlass = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }
    else
    {
        // Both pictures have transparent parts, so a reused image has to be emptied, or new glass
        // would add to the old.
        deviceFace.clear(deviceFace.getBounds());
        deviceGlass.clear(deviceGlass.getBounds());
    }
    const auto toPixels = cacheTransform.translated((float)-deviceArea.getX(), (float)-deviceArea.getY());
    {
        juce::Graphics g(deviceFace);
        g.addTransform(toPixels);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(faceImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    {
        juce::Graphics g(deviceGlass);
        g.addTransform(toPixels);
        clipToWindow(g);
        drawGlass(g);
    }
}

void Meter::paint(juce::Graphics& g)
{
    // Has to come first: both branches below depend on faceImage, and a rebuild here raises
    // faceBuilds, which makes the device pictures follow.
    updateFace(g.getInternalContext().getPhysicalPixelScaleFactor());
    juce::AffineTransform device;
    const bool cached = deviceTransform(g, device);
    if (cached)
    {
        updateDevicePictures(devicePixelGrid(device, deviceGrid));
        blitDevicePicture(g, device, deviceGrid, deviceFace, deviceArea);
    }
    else
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(faceImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    const auto tip = pointOnCircle(pivotX, pivotY, needleAngle(value, lit), needleLength);
    // Records the position that this paint puts on the screen; needsRepaint and repaintNeedle
    // start from it.
    lastDrawnValue = value;
    {
        const juce::Graphics::ScopedSaveState saved(g);
        clipToWindow(g);
        strokeLine(g, {61.2f, 59.4f}, tip + juce::Point<float>(0.7f, 0.4f), 1.1f, juce::Colour(0x39000000));
        strokeLine(g, {pivotX, pivotY}, tip, 0.85f, juce::Colour(0xff37281b));
        // Without a device picture the glass is drawn here, over the needle and while the window
        // clip is still in force.
        if (!cached)
            drawGlass(g);
    }
    if (cached)
        blitDevicePicture(g, device, deviceGrid, deviceGlass, deviceArea); // drawn inside the window already
}

} // namespace trv
