#include "display/DrawingKit.h"
#include "display/Colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

juce::Image blankImage(int w, int h, juce::Colour background = juce::Colours::white)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), background);
    return image;
}

bool sameImages(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The bounding box of every pixel that differs from the background.
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Colour background)
{
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) != background)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < left ? juce::Rectangle<int>()
                        : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

bool segoeInstalled()
{
    return juce::Font::findAllTypefaceNames().contains("Segoe UI");
}

// Windows without Segoe UI (that is Wine: Windows itself always has it) gets the carried faces too,
// but the framework's Windows loader names a face loaded from memory by its full name ("Open Sans
// Bold") and gives it no style, so fonts made from the bold face do not report themselves bold.
bool facesReportTheirStyle()
{
#if JUCE_WINDOWS
    return segoeInstalled();
#else
    return true;
#endif
}

} // namespace

TEST(MakeFont, ClampsHeightAndKeepsStyleAndKerning)
{
    EXPECT_FLOAT_EQ(trv::makeFont(0.0f, juce::Font::bold, 0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ(trv::makeFont(-5.0f, juce::Font::plain, 0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ(trv::makeFont(20000.0f, juce::Font::plain, 0.0f).getHeight(), 10000.0f);

    const auto caption = trv::makeFont(40.0f, juce::Font::bold, 0.018f);
    EXPECT_FLOAT_EQ(caption.getHeight(), 40.0f);
    EXPECT_FLOAT_EQ(caption.getExtraKerningFactor(), 0.018f);
    if (facesReportTheirStyle())
    {
        EXPECT_TRUE(caption.isBold());
    }
    EXPECT_FALSE(trv::makeFont(13.0f, juce::Font::plain, 0.0f).isBold());
}

TEST(MakeFont, UsesTheCarriedFacesWithoutSegoeUI)
{
    if (segoeInstalled())
        GTEST_SKIP() << "Segoe UI is installed; makeFont uses it";
    const auto plain = trv::makeFont(29.0f, juce::Font::plain, 0.0f);
    const auto bold = trv::makeFont(29.0f, juce::Font::bold, 0.0f);
    if (facesReportTheirStyle())
    {
        EXPECT_EQ(plain.getTypefacePtr()->getName(), "Open Sans");
        EXPECT_EQ(bold.getTypefacePtr()->getName(), "Open Sans");
        EXPECT_EQ(plain.getTypefacePtr()->getStyle(), "Regular");
        EXPECT_EQ(bold.getTypefacePtr()->getStyle(), "Bold");
    }
    else
    {
        EXPECT_TRUE(plain.getTypefacePtr()->getName().startsWith("Open Sans"));
        EXPECT_TRUE(bold.getTypefacePtr()->getName().startsWith("Open Sans"));
    }
    // The bold face is really heavier: the same text is wider.
    EXPECT_GT(bold.getStringWidthFloat("THRESHOLD"), plain.getStringWidthFloat("THRESHOLD") * 1.03f);
    // A knob caption fits its 264-unit box without squeezing.
    EXPECT_LT(trv::makeFont(40.0f, juce::Font::bold, 0.018f).getStringWidthFloat("THRESHOLD"), 264.0f);
}

TEST(PointOnCircle, MeasuresClockwiseFromTwelveOClock)
{
    struct Case
    {
        float angle;
        float x, y;
    };
    const float pi = juce::MathConstants<float>::pi;
    for (auto c : {Case{0.0f, 10.0f, 15.0f}, Case{pi / 2, 15.0f, 20.0f}, Case{pi, 10.0f, 25.0f},
                   Case{-pi / 2, 5.0f, 20.0f}})
    {
        const auto p = trv::pointOnCircle(10.0f, 20.0f, c.angle, 5.0f);
        EXPECT_NEAR(p.x, c.x, 1e-5f) << c.angle;
        EXPECT_NEAR(p.y, c.y, 1e-5f) << c.angle;
    }
}

// An empty area still gets ten concentric layers: along a ray from the shadow's centre, ring k
// (between the radii of layers k - 1 and k) is covered by layers k..10.
TEST(SoftShadow, EmptyAreaPaintsTenLayers)
{
    constexpr float spread = 40.0f, step = spread * 0.085f; // 3.4 units between layers
    auto image = blankImage(120, 120);
    {
        juce::Graphics g(image);
        trv::softShadow(g, {40.0f, 40.0f, 0.0f, 0.0f}, 0.0f, spread);
    }
    const float cx = 42.0f, cy = 40.0f + spread * 0.5f;
    int rings = 0;
    for (int k = 1; k <= 10; ++k)
    {
        const auto x = (int)std::floor(cx + step * ((float)k - 0.5f));
        const auto grey = image.getPixelAt(x, (int)cy).getFloatRed();
        const auto expected = std::pow(1.0f - 0.075f, (float)(11 - k));
        EXPECT_NEAR(grey, expected, 0.02f) << "ring " << k;
        rings += std::abs(grey - expected) < 0.02f ? 1 : 0;
    }
    EXPECT_EQ(rings, 10);
    EXPECT_EQ(image.getPixelAt((int)(cx + step * 10.0f + 2.0f), (int)cy), juce::Colours::white);
}

TEST(SoftShadow, SitsRightAndBelowTheObject)
{
    auto image = blankImage(100, 100);
    {
        juce::Graphics g(image);
        trv::softShadow(g, {30.0f, 30.0f, 40.0f, 40.0f}, 4.0f, 5.0f);
    }
    // Offset 2 right and 2.5 down: the lower right edge is darker than the upper left one.
    EXPECT_LT(image.getPixelAt(71, 50).getBrightness(), image.getPixelAt(28, 50).getBrightness());
    EXPECT_LT(image.getPixelAt(50, 72).getBrightness(), image.getPixelAt(50, 28).getBrightness());
}

// Screws drawn at two positions, each moved back to the same spot on the image.
juce::Image screwAt(float x, float y)
{
    auto image = blankImage(40, 40);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::translation(20.0f - x, 20.0f - y));
    trv::drawScrew(g, x, y, 30.0f);
    return image;
}

TEST(DrawScrew, SlotAngleFollowsThePositionAndNeverChanges)
{
    EXPECT_NE(trv::screwAngle(10.0f, 34.0f), trv::screwAngle(740.0f, 34.0f));
    EXPECT_NE(trv::screwAngle(10.0f, 34.0f), trv::screwAngle(10.0f, 254.0f));
    EXPECT_EQ(trv::screwAngle(729.0f, 254.0f), trv::screwAngle(729.0f, 254.0f));
    for (auto [x, y] : {std::pair{10.0f, 34.0f}, {740.0f, 34.0f}, {729.0f, 254.0f}, {0.0f, 0.0f}})
    {
        const auto a = trv::screwAngle(x, y);
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 1.53f);
    }

    EXPECT_TRUE(sameImages(screwAt(10.0f, 34.0f), screwAt(10.0f, 34.0f)));
    EXPECT_FALSE(sameImages(screwAt(10.0f, 34.0f), screwAt(740.0f, 34.0f)));
    // The centre is nearBlack whatever the angle.
    EXPECT_EQ(screwAt(740.0f, 34.0f).getPixelAt(20, 20).withAlpha(1.0f), trv::nearBlack);
}

// The full logo stays inside its design box (logo x 15..141, y 12..36 mapped to the panel) and the
// word-mark reaches the right end of it, in the skin's ink.
TEST(DrawLogo, StaysInItsPlaceAndUsesTheSkinColours)
{
    constexpr float scale = 4.0f;
    const auto toImage = [](float lx, float ly)
    {
        return juce::Point<float>(((lx - 78.7f) * 0.67f + 796.0f - 700.0f) * scale,
                                  ((ly - 23.5f) * 0.67f + 36.0f) * scale);
    };
    for (bool light : {false, true})
    {
        auto image = blankImage(160 * (int)scale, 60 * (int)scale, juce::Colours::transparentBlack);
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::translation(-700.0f, 0.0f).scaled(scale));
            trv::drawLogo(g, light, false);
        }
        const auto ink = inkBounds(image, juce::Colours::transparentBlack).toFloat();
        const auto topLeft = toImage(15.0f, 11.5f), bottomRight = toImage(142.0f, 36.5f);
        EXPECT_GE(ink.getX(), topLeft.x - 1.0f);
        EXPECT_GE(ink.getY(), topLeft.y - 1.0f);
        EXPECT_LE(ink.getRight(), bottomRight.x + 1.0f);
        EXPECT_LE(ink.getBottom(), bottomRight.y + 1.0f);
        EXPECT_GT(ink.getRight(), toImage(139.0f, 0.0f).x);

        // Fully covered pixels carry exactly the skin's colours: the word-mark's ink and the emblem's.
        const auto wordInk = trv::inkFor(light);
        const juce::Colour emblem(light ? 0xff73552c : 0xffe6d3ac);
        int wordPixels = 0, emblemPixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                if (p.getAlpha() == 255)
                {
                    const bool inWordMark = (float)x > toImage(58.0f, 0.0f).x;
                    EXPECT_EQ(p, inWordMark ? wordInk : emblem) << x << "," << y;
                    ++(inWordMark ? wordPixels : emblemPixels);
                }
            }
        EXPECT_GT(wordPixels, 100);
        EXPECT_GT(emblemPixels, 50);
    }
}

TEST(DrawLabel, CurtailsTooWideTextWithoutAnEllipsis)
{
    const auto render = [](const juce::String& text)
    {
        auto image = blankImage(200, 30);
        juce::Graphics g(image);
        trv::drawLabel(g, text, {10.0f, 5.0f, 60.0f, 20.0f}, 16.0f, juce::Colours::black, juce::Font::bold,
                       0.0f, juce::Justification::centredLeft);
        return image;
    };
    const auto wide = render("MMMMMMMMMMMMMMMM");
    EXPECT_LE(inkBounds(wide, juce::Colours::white).getRight(), 71);
    // What is drawn is the text's own beginning: the same as drawing only the letters that fit.
    bool samePrefix = false;
    for (int n = 1; n < 16 && !samePrefix; ++n)
        samePrefix = sameImages(wide, render(juce::String::repeatedString("M", n)));
    EXPECT_TRUE(samePrefix);
}

TEST(BlitDevicePicture, LaysItsRowsOverAClipOfRectanglesAsTheRendererDrawsThem)
{
    // A picture with clear, opaque and translucent pixels over a picture-like background, through
    // rectangles that cut it and one that misses it; the renderer's own drawImageAt is the reference.
    juce::Image picture(juce::Image::ARGB, 37, 23, true);
    {
        juce::Graphics g(picture);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe0a040), 0.0f, 0.0f, juce::Colour(0x103060c0),
                                               37.0f, 23.0f, false));
        g.fillEllipse(2.0f, 1.0f, 33.0f, 21.0f);
        g.setColour(juce::Colours::black);
        g.fillRect(10, 8, 6, 5);
    }
    const auto background = []
    {
        auto image = blankImage(64, 48);
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff204080), 0.0f, 0.0f, juce::Colour(0xfff0e0d0),
                                               64.0f, 48.0f, false));
        g.fillAll();
        return image;
    };
    juce::RectangleList<int> clip;
    for (const auto& r : {juce::Rectangle<int>(0, 0, 20, 15), juce::Rectangle<int>(25, 10, 30, 30),
                          juce::Rectangle<int>(3, 30, 10, 4), juce::Rectangle<int>(60, 0, 4, 4)})
        clip.add(r);
    const auto device = juce::AffineTransform::scale(2.5f).translated(7.0f, 5.0f);

    auto fast = background();
    {
        juce::Graphics g(fast);
        g.reduceClipRegion(clip);
        g.addTransform(device);
        trv::blitDevicePicture(g, device, trv::devicePixelGrid(device, {}), picture, {4, 3, 37, 23});
    }
    auto reference = background();
    {
        juce::Graphics g(reference);
        g.reduceClipRegion(clip);
        g.drawImageAt(picture, 7 + 4, 5 + 3);
    }
    EXPECT_TRUE(sameImages(fast, reference));
    EXPECT_FALSE(sameImages(fast, background()));
}

TEST(OverPixels, EqualsOverPixelForEveryOpacityAndRunLength)
{
    // Premultiplied pixels of every opacity (clear and opaque among them) over random backgrounds, in
    // runs of every length up to two vector widths and a tail, written in place and apart.
    juce::Random random(11);
    std::vector<std::uint32_t> under(256), pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        under[i] = (std::uint32_t)random.nextInt();
        const auto opacity = (std::uint8_t)i;
        pixels[i] =
            juce::Colour((std::uint32_t)random.nextInt()).withAlpha(opacity).getPixelARGB().getNativeARGB();
        if (i % 7 == 0)
            pixels[i] = i % 2 == 0 ? 0u : pixels[i] | 0xff000000u;
    }
    for (int count : {0, 1, 3, 4, 5, 8, 9, 256})
        for (int start = 0; start + count <= 256; start += 37)
        {
            std::vector<std::uint32_t> apart(256, 0), inPlace(under);
            trv::overPixels(under.data() + start, pixels.data() + start, apart.data() + start, count);
            trv::overPixels(inPlace.data() + start, pixels.data() + start, inPlace.data() + start, count);
            for (int i = start; i < start + count; ++i)
            {
                const auto expected = trv::overPixel(under[(size_t)i], pixels[(size_t)i]);
                ASSERT_EQ(apart[(size_t)i], expected) << "pixel " << i << ", run of " << count;
                ASSERT_EQ(inPlace[(size_t)i], expected) << "pixel " << i << ", run of " << count;
            }
        }
}

TEST(DevicePixelGrid, KeepsTheCachesGridAcrossWholePixelMovesAndItsFloatNoise)
{
    // A cache drawn on a grid stays valid when the device transform moves by whole pixels, even with
    // the rounding noise of the float sums that place a child in a window's backing image; a new
    // fraction of a pixel or a new scale needs a new grid.
    const auto grid = juce::AffineTransform::scale(3.4587f, 2.25f).translated(0.4f, 0.9999f);
    const struct
    {
        float scale, dx, dy;
        bool keeps;
    } cases[]{{3.4587f, 317.0f, 12.0f, true},   {3.4587f, -41.0f + 1.0e-4f, 7.0f - 2.0e-4f, true},
              {3.4587f, 5.0f, 0.0002f, true},   {3.4587f, 317.3f, 12.0f, false},
              {3.4587f, 317.0f, 12.02f, false}, {3.46f, 317.0f, 12.0f, false}};
    for (const auto& c : cases)
    {
        const auto device =
            juce::AffineTransform::scale(c.scale, 2.25f).translated(0.4f + c.dx, 0.9999f + c.dy);
        const auto kept = trv::devicePixelGrid(device, grid);
        EXPECT_EQ(kept == grid, c.keeps) << c.scale << " " << c.dx << " " << c.dy;
        if (!c.keeps)
        {
            // The device's own fraction of a pixel: what is left after its whole pixels.
            EXPECT_FLOAT_EQ(kept.mat00, c.scale);
            EXPECT_GE(kept.getTranslationX(), 0.0f);
            EXPECT_LT(kept.getTranslationX(), 1.0f);
            EXPECT_NEAR(device.getTranslationX() - kept.getTranslationX(),
                        std::round(device.getTranslationX() - kept.getTranslationX()), 1.0e-4f);
        }
    }

    // A picture cached on the kept grid lands where painting at the moved device puts it: one
    // pixel wide at x = 2 of its grid, blitted 5 pixels right and (through the wrap of 0.9999 to
    // 1.0001) 12 pixels down.
    juce::Image picture(juce::Image::ARGB, 4, 1, true);
    picture.setPixelAt(2, 0, juce::Colours::red);
    auto target = blankImage(20, 20);
    {
        juce::Graphics g(target);
        const auto device = grid.translated(5.0f, 12.0002f);
        g.addTransform(device);
        trv::blitDevicePicture(g, device, trv::devicePixelGrid(device, grid), picture, {0, 0, 4, 1});
    }
    EXPECT_EQ(target.getPixelAt(7, 12), juce::Colour(juce::Colours::red));
    EXPECT_EQ(target.getPixelAt(6, 12), juce::Colour(juce::Colours::white));
    EXPECT_EQ(target.getPixelAt(7, 13), juce::Colour(juce::Colours::white));
}
