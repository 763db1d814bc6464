/*
 * Paints the panel's buttons in two ways: a flat header button, or a square key built up in layers
 * from bezel to cap. setLevel stores the lamp state and requests a repaint; the paint methods then
 * only read it, together with the style, the component id and the mouse state. Layers are drawn
 * back to front, so the order of the paint calls decides what stays visible.
 */
#include "Action.h"

#include "../display/Colours.h"
#include "../display/DrawingKit.h"

namespace trv
{

namespace
{

// A rectangle whose width and height never go below zero.
juce::Rectangle<float> clampedRect(float x, float y, float w, float h)
{
    return {x, y, juce::jmax(0.0f, w), juce::jmax(0.0f, h)};
}

// Moves all four sides inwards by d, or outwards when d is negative. A 20 pixel width inset by 13
// would become -6 and is held at 0.
juce::Rectangle<float> clampedInset(juce::Rectangle<float> r, float d)
{
    return clampedRect(r.getX() + d, r.getY() + d, r.getWidth() - 2.0f * d, r.getHeight() - 2.0f * d);
}

} // namespace

Action::Action(const juce::String& buttonText, int lookStyle) : juce::Button(buttonText), style(lookStyle)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

Action::~Action() = default;

void Action::setLevel(float v)
{
    // An exact comparison is enough here: a regular refresh passes the same value again and causes
    // no repaint.
    if (v == level)
        return;
    level = v;
    // Any level above zero counts as on. A flat button then switches fully to its lit fill, while
    // a key blends by the level itself. The level is not clamped here, so callers keep it within
    // 0..1.
    on = v > 0.0f;
    repaint();
}

void Action::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (style == keyStyle)
        paintKey(g, highlighted, down);
    else
        paintFlat(g, highlighted);
}

void Action::paintFlat(juce::Graphics& g, bool highlighted)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();

    // Hover takes precedence over the lamp, so a lit button under the mouse shows the hover fill.
    const juce::Colour fill(highlighted ? 0xff65666a : on ? 0xff606265 : 0xff414345);
    g.setColour(fill);
    g.fillRoundedRectangle(bounds, 5.0f);

    const auto fg = isEnabled() ? paperWhite : juce::Colour(0xff89898a);
    const auto id = getComponentID();

    // The ids are tested before the style, so a button with one of these ids shows its icon and
    // never its text.
    if (id == "<" || id == ">")
    {
        // The sign mirrors the arrow: the tip lies at cx - 5 for "<" and at cx + 5 for ">".
        const float d = id == "<" ? 1.0f : -1.0f;
        strokeLine(g, {cx + 4.0f * d, cy - 9.0f}, {cx - 5.0f * d, cy}, 2.4f, fg);
        strokeLine(g, {cx - 5.0f * d, cy}, {cx + 4.0f * d, cy + 9.0f}, 2.4f, fg);
    }
    else if (id == "Brightness")
    {
        if (lightSkin) // a moon: a disc with a disc of the button colour cut out of its upper right
        {
            fillCircle(g, cx, cy, 11.0f, fg);
            // The cut-out must use the fill just painted behind it, hover included, or it would
            // show as a second disc.
            fillCircle(g, cx + 5.0f, cy - 5.0f, 10.0f, fill);
        }
        else // a sun
        {
            fillCircle(g, cx, cy, 7.0f, fg);
            for (int k = 0; k < 8; ++k)
            {
                const auto angle = (float)k * juce::MathConstants<float>::pi * 0.25f;
                strokeLine(g, pointOnCircle(cx, cy, angle, 10.0f), pointOnCircle(cx, cy, angle, 14.0f), 2.3f,
                           fg);
            }
        }
    }
    else if (id == "Menu")
    {
        for (auto dx : {-10.0f, 0.0f, 10.0f})
            fillCircle(g, cx + dx, cy, 2.4f, fg);
    }
    else if (style == presetStyle)
    {
        g.setColour(fg);
        g.setFont(makeFont(29.0f, juce::Font::plain, 0.0f));
        // Reserves 4 pixels on the left and 31 on the right for the chevron. A width of 200 leaves
        // 165, ending one pixel before the chevron starts.
        const auto textWidth = juce::jmax(juce::jmax(w - 31.0f, 0.0f) - 4.0f, 0.0f);
        g.drawFittedText(getButtonText(), juce::Rectangle<float>(x + 4.0f, y, textWidth, h).toNearestInt(),
                         juce::Justification::centred, 1, 0.76f);
        strokeLine(g, {x + w - 30.0f, cy - 4.0f}, {x + w - 21.0f, cy + 5.0f}, 2.0f, fg);
        strokeLine(g, {x + w - 21.0f, cy + 5.0f}, {x + w - 12.0f, cy - 4.0f}, 2.0f, fg);
    }
    else
    {
        drawLabel(g, getButtonText(), bounds, 29.0f, fg, juce::Font::plain, 0.0f,
                  juce::Justification::centred);
    }
}

void Action::paintKey(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // Colours passed through this blend follow the lamp: level 0 gives the first, 1 the second and
    // 0.5 the midpoint. The bezel, recess and well bypass it and look the same lit or unlit.
    const auto mix = [this](juce::uint32 unlit, juce::uint32 lit)
    { return juce::Colour(unlit).interpolatedWith(juce::Colour(lit), level); };

    // At the natural size of 180 the nested squares measure 170 for the bezel, 166 for the recess,
    // 154 for the well and 140 for the cap, or 134 while pressed.
    const auto r1 = clampedInset(bounds, 5.0f);
    softShadow(g, r1, 4.0f, 5.0f);
    fillGradientRoundedRect(g, r1, 4.0f, juce::Colour(0xff8a8886), juce::Colour(0xff070707)); // bezel
    const auto r2 = clampedInset(r1, 2.0f);
    fillGradientRoundedRect(g, r2, 3.0f, juce::Colour(0xff28282b), juce::Colour(0xff555459)); // recess
    g.setColour(juce::Colour(0xff070708));
    g.fillRoundedRectangle(clampedInset(r2, 6.0f), 2.0f); // the well

    // The cap sinks into the well while pressed.
    const auto cap = clampedInset(r2, down ? 16.0f : 13.0f);
    // The negative inset makes this layer 2 pixels larger than the cap on each side. The face
    // painted next covers all but that rim.
    fillGradientRoundedRect(g, clampedInset(cap, -2.0f), 3.0f, mix(0xffb4b2b1, 0xfff9bd73),
                            mix(0xff3f4043, 0xffa96927));

    // A radial gradient with a radius of about 85 pixels, centred slightly above the middle. Hover
    // brightens only the unlit centre colour, so it fades as the level rises and is gone at 1.
    juce::ColourGradient face(mix(highlighted ? 0xffc7c6c3 : 0xffaeaeac, 0xfffff2cb), cap.getCentreX(),
                              cap.getCentreY() - 5.0f, mix(0xff4b4c50, 0xffbb5f14), cap.getCentreX() + 85.0f,
                              cap.getCentreY() - 1.0f, true);
    face.addColour(0.56, mix(0xff89898c, 0xffffd68e));
    g.setGradientFill(face);
    g.fillRoundedRectangle(cap, 2.4f);

    fillGradientRoundedRect(g,
                            clampedRect(cap.getX() + 3.0f, cap.getY() + 3.0f, cap.getWidth() - 6.0f, 17.0f),
                            2.0f, juce::Colour(0x5dffffff), juce::Colour(0x05ffffff)); // gloss
    const auto edge = clampedInset(cap, 4.0f);
    g.setColour(juce::Colour(0x39ffffff));
    g.drawRoundedRectangle(edge, 1.5f, 1.3f);

    if (on) // the halo, at the strength of the lamp level
    {
        g.setColour(juce::Colour(0x11ff9911).withMultipliedAlpha(level));
        // Seven faint outlines, each one pixel further out, overlap into a glow. On a released key
        // the last one runs along the edge of the well, since 13 - 7 = 6 is the well's inset.
        for (int i = 1; i <= 7; ++i)
            g.drawRoundedRectangle(clampedInset(cap, -(float)i), 3.0f, 2.0f);
    }

    const auto id = getComponentID();
    g.setColour(juce::Colour(0xff171517));
    g.setFont(makeFont(id.startsWith("ahead") ? 61.0f : 43.0f, juce::Font::bold, 0.0f));
    const auto textArea = edge.toNearestInt();
    if (id == "FADE")
    {
        auto lower = textArea;
        // removeFromTop also shrinks lower, leaving it the bottom half and any odd pixel.
        const auto upper = lower.removeFromTop(textArea.getHeight() / 2);
        g.drawFittedText("FADE", upper, juce::Justification::centredBottom, 1);
        // The second line is the button text after its first space; a text without a space leaves
        // it blank.
        g.drawFittedText(getButtonText().fromFirstOccurrenceOf(" ", false, false), lower,
                         juce::Justification::centredTop, 1);
    }
    else
    {
        g.drawFittedText(getButtonText(), textArea, juce::Justification::centred, 1, 0.62f);
    }
}

} // namespace trv
