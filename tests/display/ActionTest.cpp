/*
 * Renders a button into an off-screen image and reads single pixels back to check how lamp level,
 * hover, press, enablement and skin change its look. The key tests build a 180 by 180 button
 * through one helper, while the flat-style tests set their own sizes. Hover and press are passed
 * straight to the paint call, so no mouse events are involved. Sample points are fixed coordinates
 * tied to those sizes, so a changed size or layout means choosing them again. Repaint requests are
 * counted separately, without looking at pixels.
 */
#include "editor/Action.h"
#include "display/Colours.h"

#include <gtest/gtest.h>

namespace
{

// Counts the repaints a component asks for: a component with a cached image hands every repaint to
// it first.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    // A repaint of the full bounds arrives here and a partial one in invalidate, so both must
    // count. Returning true lets the request travel on to the parent or window; false would end it
    // here.
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int count = 0;
};

juce::Image paint(trv::Action& button, bool highlighted = false, bool down = false)
{
    // The image starts cleared, so a pixel the button leaves undrawn reads as transparent black,
    // with brightness and warmth 0.
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    button.paintButton(g, highlighted, down);
    return image;
}

std::unique_ptr<trv::Action> makeKey(const juce::String& id, const juce::String& text, float level)
{
    auto key = std::make_unique<trv::Action>(text, trv::Action::keyStyle);
    key->setComponentID(id);
    key->setSize(180, 180);
    key->setLevel(level);
    return key;
}

// Zero for a pure grey, positive towards orange, negative towards blue.
float warmth(juce::Colour c)
{
    return c.getFloatRed() - c.getFloatBlue();
}

} // namespace

TEST(Action, StartsUnlitWithItsText)
{
    trv::Action button("EXT SC", trv::Action::keyStyle);
    EXPECT_FALSE(button.on);
    EXPECT_FALSE(button.lightSkin);
    EXPECT_EQ(button.level, 0.0f);
    EXPECT_EQ(button.style, 5);
    EXPECT_EQ(button.getButtonText(), "EXT SC");
    EXPECT_EQ(button.getName(), "EXT SC");
}

TEST(Action, SetLevelRepaintsOnlyOnAChange)
{
    trv::Action button("LINK", trv::Action::keyStyle);
    // JUCE drops repaints of an invisible or empty component before they reach the cached image,
    // so without a size and visibility the count would stay 0.
    button.setSize(180, 180);
    button.setVisible(true);
    auto* counter = new RepaintCounter;
    button.setCachedComponentImage(counter); // the button owns it from here
    counter->count = 0;                      // installing it repaints once

    struct Step
    {
        float level;
        bool on;
        int repaints;
    };
    // The repaint counts are running totals: 0.5 raises the count to 1 and a second 0.5 leaves it
    // there. The first step sets the level a new button already has, so it must cost nothing.
    const Step steps[] = {{0.0f, false, 0}, {0.5f, true, 1},  {0.5f, true, 1}, {1.0f, true, 2},
                          {1.0f, true, 2},  {0.0f, false, 3}, {0.0f, false, 3}};
    for (const auto& step : steps)
    {
        button.setLevel(step.level);
        EXPECT_EQ(button.level, step.level);
        EXPECT_EQ(button.on, step.on) << step.level;
        EXPECT_EQ(counter->count, step.repaints) << step.level;
    }
}

// The cap's face below the text: grey when unlit, orange when lit, in between at 0.5 (LINK).
TEST(Action, LampLevelColoursTheCap)
{
    const auto unlit = paint(*makeKey("LINK", "LINK", 0.0f)).getPixelAt(90, 150);
    const auto half = paint(*makeKey("LINK", "LINK", 0.5f)).getPixelAt(90, 150);
    const auto lit = paint(*makeKey("LINK", "LINK", 1.0f)).getPixelAt(90, 150);
    EXPECT_LT(std::abs(warmth(unlit)), 0.03f);
    EXPECT_GT(warmth(lit), 0.3f);
    // The margins on both sides make a lamp that merely switches between two colours fail.
    EXPECT_GT(warmth(half), warmth(unlit) + 0.1f);
    EXPECT_LT(warmth(half), warmth(lit) - 0.1f);
}

TEST(Action, HaloSurroundsOnlyALitCap)
{
    // Between the cap rim (ends 18 units in) and the well's edge lies the halo's ring.
    const auto ring = [](float level) { return paint(*makeKey("SOFT", "SOFT", level)).getPixelAt(90, 14); };
    EXPECT_GT(warmth(ring(1.0f)), warmth(ring(0.5f)));
    EXPECT_GT(warmth(ring(0.5f)), warmth(ring(0.0f)));
}

TEST(Action, PressedCapShrinksByThreeUnits)
{
    auto key = makeKey("NORMAL", "NORMAL", 0.0f);
    // Column 19 lies on the rim of the resting cap (18..162) and in the black well once pressed
    // (rim 21..159).
    const auto up = paint(*key, true, false).getPixelAt(19, 90);
    // Hover is the same in both paints, so only the press can move the rim off column 19.
    const auto down = paint(*key, true, true).getPixelAt(19, 90);
    EXPECT_GT(up.getBrightness(), 0.3f);
    EXPECT_LT(down.getBrightness(), 0.05f);
}

TEST(Action, FadeKeyShowsTheWordOverTheStateAfterTheSpace)
{
    // Text pixels (0xff171517) in the lower half of the edge rectangle (24..156).
    const auto textInLowerHalf = [](const juce::String& text)
    {
        const auto image = paint(*makeKey("FADE", text, 1.0f));
        // The text's brightness is 0x17 / 255, about 0.09, so the 0.15 limit counts it but not the
        // bright lit cap.
        int dark = 0;
        for (int y = 92; y < 150; ++y)
            for (int x = 30; x < 150; ++x)
                dark += image.getPixelAt(x, y).getBrightness() < 0.15f ? 1 : 0;
        return dark;
    };
    EXPECT_GT(textInLowerHalf("FADE ON"), 50);
    EXPECT_GT(textInLowerHalf("FADE OFF"), textInLowerHalf("FADE ON"));
    EXPECT_EQ(textInLowerHalf("FADE"), 0);
}

TEST(Action, DisabledButtonDrawsItsTextGrey)
{
    trv::Action paste("Paste", trv::Action::flatStyle);
    paste.setComponentID("Paste");
    paste.setSize(101, 42);
    // Finds the text without knowing where its glyphs fall, which works because nothing else on
    // the button is brighter. Each call paints afresh and so sees the changed enablement.
    const auto brightest = [&]
    {
        const auto image = paint(paste);
        float best = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max(best, image.getPixelAt(x, y).getBrightness());
        return best;
    };
    EXPECT_NEAR(brightest(), trv::paperWhite.getBrightness(), 0.02f);
    paste.setEnabled(false);
    EXPECT_NEAR(brightest(), juce::Colour(0xff89898a).getBrightness(), 0.02f);
}

TEST(Action, ThemeButtonShowsSunOnDarkSkinAndMoonOnLight)
{
    trv::Action theme("Brightness", trv::Action::flatStyle);
    theme.setComponentID("Brightness");
    theme.setSize(44, 42);
    const juce::Colour fill(0xff414345);
    // Paints anew on each call, so setting lightSkin directly needs no repaint request.
    const auto at = [&](int x, int y) { return paint(theme).getPixelAt(x, y); };
    // Centre (22, 21); (15, 26) lies between the sun's disc and rays but inside the moon's crescent.
    EXPECT_EQ(at(22, 21), trv::paperWhite);
    EXPECT_EQ(at(15, 26), fill);
    theme.lightSkin = true;
    EXPECT_EQ(at(22, 21), fill);
    EXPECT_EQ(at(15, 26), trv::paperWhite);
}

TEST(Action, LitFlatButtonIsLighterAndTheMouseLightensItMore)
{
    trv::Action copy("Copy", trv::Action::flatStyle);
    copy.setComponentID("Copy");
    copy.setSize(101, 42);
    EXPECT_EQ(paint(copy).getPixelAt(6, 6), juce::Colour(0xff414345));
    copy.setLevel(1.0f);
    EXPECT_EQ(paint(copy).getPixelAt(6, 6), juce::Colour(0xff606265));
    EXPECT_EQ(paint(copy, true).getPixelAt(6, 6), juce::Colour(0xff65666a));
}
