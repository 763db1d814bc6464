#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace trv
{

// The painting primitives every paint routine of the editor shares. They keep no state; each one
// leaves the graphics context's colour, fill, font or transform changed, so callers set what they
// need before every call. Angles are radians clockwise from 12 o'clock.

// The editor's one typeface at a height in the caller's units, style flags (juce::Font::plain, bold,
// ...) and an extra kerning factor. Uses "Segoe UI" where it is installed and the typeface the
// plug-in carries otherwise, so labels keep the same proportions on every machine.
juce::Font makeFont(float height, int styleFlags, float kerning);

// Draws one line of text in the area with the justification, clipped (never ellipsised) when too wide.
void drawLabel(juce::Graphics& g, juce::String text, juce::Rectangle<float> area, float height,
               juce::Colour colour, int styleFlags, float kerning, juce::Justification justification);

// Fills a rounded rectangle with a vertical gradient from the top edge to the bottom edge.
void fillGradientRoundedRect(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                             juce::Colour topColour, juce::Colour bottomColour);

// The point at angle (clockwise from 12 o'clock) and radius around (cx, cy).
juce::Point<float> pointOnCircle(float cx, float cy, float angle, float radius);

// Strokes one circular arc with rounded ends.
void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle,
               float thickness, juce::Colour colour);

void strokeLine(juce::Graphics& g, juce::Point<float> start, juce::Point<float> end, float thickness,
                juce::Colour colour);

void fillCircle(juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour);

// A circle shaded from its upper left (topColour) to its lower right (bottomColour): a lit dome.
void fillShadedCircle(juce::Graphics& g, float cx, float cy, float radius, juce::Colour topColour,
                      juce::Colour bottomColour);

// A soft drop shadow of ten translucent black layers, offset 2 right and spread / 2 down. Draw the
// object itself afterwards.
void softShadow(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, float spread);

// A slotted screw head centred at (x, y); size 20 draws it at its design size. Its slot angle is a
// fixed function of the position, so every screw on the panel keeps its own angle.
void drawScrew(juce::Graphics& g, float x, float y, float size);

// The slot angle drawScrew uses for a screw at (x, y).
float screwAngle(float x, float y);

// The maker's emblem, followed by the word-mark unless markOnly: the full logo's reference point
// lands on (796, 36), the emblem's alone on (60.5, 40), on top of the caller's transform.
void drawLogo(juce::Graphics& g, bool lightSkin, bool markOnly);

// The context's transform from the caller's units to device pixels, when it is JUCE's software
// renderer drawing upright (a scale and a shift): pictures cached at those pixels can then be
// blitted at whole pixels and give what painting directly gives. False for any other context.
bool deviceTransform(juce::Graphics& g, juce::AffineTransform& result);

// The device transform without its whole pixels: the grid pictures cached at device pixels are
// drawn on. `previous` (the grid the caches were drawn on) when the device differs from it by whole
// pixels alone, within 1/256 of a pixel: the window's backing image moves by whole pixels from one
// paint to the next, and the float sums of the offsets down to a child do not cancel exactly, so
// comparing the fractions exactly would find a new grid, and redraw every cache, on most frames.
juce::AffineTransform devicePixelGrid(const juce::AffineTransform& device,
                                      const juce::AffineTransform& previous);

// The image the software renderer draws into and the device pixels its clip lets through, when it
// draws into an ARGB image through a clip of rectangles: pixels written there straight give what
// painting them gives. False for any other context or clip.
bool deviceTarget(juce::Graphics& g, juce::Image& image, const juce::RectangleList<int>*& clip);

// A premultiplied pixel laid over another at full opacity, with the software renderer's own
// arithmetic. A clear pixel leaves what is under it and an opaque one replaces it, as that
// arithmetic gives, without the sums.
inline std::uint32_t overPixel(std::uint32_t under, std::uint32_t pixel)
{
    const auto opacity = pixel >> 24;
    if (opacity == 0)
        return under;
    if (opacity == 0xff)
        return pixel;
    auto rb = pixel & 0x00ff00ffu;
    auto ag = (pixel >> 8) & 0x00ff00ffu;
    const auto alpha = 0x100u - (ag >> 16);
    rb += juce::maskPixelComponents((under & 0x00ff00ffu) * alpha);
    ag += juce::maskPixelComponents(((under >> 8) & 0x00ff00ffu) * alpha);
    return juce::clampPixelComponents(rb) | (juce::clampPixelComponents(ag) << 8);
}

// overPixel for `count` pixels: out[i] = overPixel(under[i], pixels[i]), four at a time where the
// processor has SSE2, with the same arithmetic. `out` may be `under`.
inline void overPixels(const std::uint32_t* under, const std::uint32_t* pixels, std::uint32_t* out, int count)
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const __m128i components = _mm_set1_epi32(0x00ff00ff);
    const __m128i full = _mm_set1_epi32(0x01000100);
    const __m128i top = _mm_set1_epi16(0xff);
    for (; i + 4 <= count; i += 4)
    {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i opacity = _mm_srli_epi32(p, 24);
        // 0x100 - opacity in both 16-bit halves of each pixel; every product below fits in 16 bits.
        const __m128i alpha = _mm_sub_epi16(full, _mm_or_si128(opacity, _mm_slli_epi32(opacity, 16)));
        __m128i rb = _mm_and_si128(p, components);
        __m128i ag = _mm_and_si128(_mm_srli_epi32(p, 8), components);
        rb = _mm_add_epi16(rb, _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(u, components), alpha), 8));
        ag = _mm_add_epi16(
            ag, _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(u, 8), components), alpha), 8));
        const __m128i blended =
            _mm_or_si128(_mm_min_epi16(rb, top), _mm_slli_epi32(_mm_min_epi16(ag, top), 8));
        const __m128i clear = _mm_cmpeq_epi32(opacity, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(clear, u), _mm_andnot_si128(clear, blended)));
    }
#endif
    for (; i < count; ++i)
        out[i] = overPixel(under[i], pixels[i]);
}

// Draws a picture cached at device pixels on `grid` (from devicePixelGrid) at full opacity: `area`
// is where it lies relative to the grid's origin.
void blitDevicePicture(juce::Graphics& g, const juce::AffineTransform& device,
                       const juce::AffineTransform& grid, const juce::Image& picture,
                       juce::Rectangle<int> area);

// The same for a picture whose every pixel is opaque: where the software renderer draws into an
// ARGB image through a clip of rectangles, the pixels are copied row by row, which gives what
// drawing them gives at a fraction of the cost. The device pixels `covered`, which the caller
// paints over opaquely afterwards, may then be left out; drawn any other way, the whole picture is.
void blitOpaqueDevicePicture(juce::Graphics& g, const juce::AffineTransform& device,
                             const juce::AffineTransform& grid, const juce::Image& picture,
                             juce::Rectangle<int> area, const juce::RectangleList<int>& covered = {});

} // namespace trv
