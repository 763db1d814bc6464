/*
 * Draws and runs a knob bound to one processor parameter, with caption, printed scale, value text,
 * a brief glow and a box for typed values. Mouse, wheel and typed input never change the knob's
 * own value: they write to the parameter through the attachment, whose callback stores the plain
 * and normalised values and asks for a repaint. The drawn angle is separate state that trails the
 * value, so a regular call with the elapsed time is needed to ease it to its target and to fade
 * the glow. Painting reads this state and picks one of two knob bodies by parameter and size.
 */
#include "Rotary.h"

#include "../display/Colours.h"
#include "../display/DrawingKit.h"
#include "../display/Translations.h"
#include "../engine/Params.h"
#include "../engine/Processor.h"

#include <cmath>

namespace trv
{

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The index must be a valid row of paramSpecs whose id exists in the processor's tree: the
// assertion is gone in release builds, and the pointer is then dereferenced as it is.
juce::RangedAudioParameter& lookUpParameter(Processor& processor, int index)
{
    auto* parameter = processor.getTree().getParameter(paramSpecs[(size_t)index].id);
    jassert(parameter != nullptr);
    return *parameter;
}

// Picks the knobs that need slightly longer drags (235 units instead of 205) and take slightly
// smaller wheel steps.
bool isCoarseGroup(int index)
{
    return index == idx::threshold || index == idx::makeup || index == idx::ratio || index == idx::attack ||
           index == idx::release || index == idx::range;
}

// The knobs whose pointer eases with the longer time constant in advance().
bool isStepped(int index)
{
    return index == idx::ratio || index == idx::attack || index == idx::release;
}

// Printed labels of a main knob's scale, by dot position; empty where a dot has no label.
juce::StringArray scaleLabels(int index, bool spanish)
{
    // The position in each list is the dot index used by paintScale, so a list has to be as long
    // as the dot count there: 4 for ratio, 7 for the rest. A label beyond that count would never
    // be drawn.
    switch (index)
    {
        case idx::threshold:
            return {"-60", "", "", "-25", "", "", "+10"};
        case idx::makeup:
        case idx::outputTrim:
            return {"-18", "", "", "0", "", "", "+18"};
        case idx::ratio:
            return {"2", "4", "6", "10"};
        case idx::attack:
            return {".01", ".1", ".3", "1", "3", "10", "30"};
        case idx::release:
            return {".1", ".2", ".4", ".6", ".8", "1.2", "A"};
        case idx::range:
            return {"0", "", "", "35", "", "", "70"};
        case idx::mix:
            return {"0", "", "", "50", "", "", "100"};
        case idx::hp:
            return {spanish ? "No" : "Off", "", "", "200", "", "", "2k"};
        case idx::fadeRate:
            return {"1", "", "", "10", "", "", "60"};
        default:
            return {};
    }
}

juce::Colour valueColour(bool lightSkin)
{
    return juce::Colour(lightSkin ? 0xff753e0bu : 0xffeac58cu);
}
} // namespace

// Computes the cap face pixel by pixel. The fixed seed gives the same grain on each call; because
// random numbers are drawn in pixel order and just for pixels inside the disc, changing the size
// or the skip test changes the whole pattern.
juce::Image makeKnobTexture()
{
    constexpr int size = 320;
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Random random(1004);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);

    for (int i = 0; i < size; ++i)
    {
        for (int j = 0; j < size; ++j)
        {
            // Pixel centres map to -0.997..0.997, so c is 0 at the middle and 1 at the rim. A
            // corner pixel has c of about 1.41 and is skipped, which leaves it transparent as the
            // image was created.
            const double y = (i - 159.5) / 160.0;
            const double x = (j - 159.5) / 160.0;
            const double c = std::sqrt(x * x + y * y);
            if (c > 1.0)
                continue;

            const double theta = std::atan2(y, x);
            // Random grain of up to 0.055 either way, plus two sine terms in the radius alone,
            // which form the concentric rings.
            const double n =
                (random.nextDouble() - 0.5) * 0.11 + 0.03 * std::sin(590.0 * c) + 0.042 * std::cos(477.0 * c);
            const double s = x + y;

            // Brushed metal with two broad highlights and fine concentric rings...
            double v = 0.36 * std::pow(0.5 * std::cos(2.0 * theta - 1.42) + 0.5, 6.0) +
                       0.205 * std::cos(2.0 * theta + 1.37) + 0.635 + 0.075 * std::sin(4.0 * theta + 0.24) -
                       0.075 * s + n;
            // ...then, towards the rim, a bevel, a bright lip and a dark edge.
            if (c > 0.93)
                v = 0.59 - 0.31 * s + n;
            // The rim tests run from the inside out and each overwrites the one before: at c =
            // 0.99 all three match and the dark 0.18 stays. Reordering them would lose the lip or
            // the edge.
            if (c > 0.958)
                v = 0.79 - 0.28 * s + n;
            if (c > 0.985)
                v = 0.18;

            // The brightness is tinted slightly warm: v = 0.5 gives 127.5, stored as red 130,
            // green 127 and blue 120. The sum in v can pass 1, so each channel is limited before
            // the cast, which would otherwise wrap to a wrong shade.
            const double o = 255.0 * v;
            const auto channel = [](double value)
            { return (juce::uint8)(int)juce::jlimit(0.0, 255.0, value); };
            pixels.setPixelColour(j, i, juce::Colour(channel(1.02 * o), channel(o), channel(0.944 * o)));
        }
    }
    return image;
}

Rotary::Rotary(Processor& processor, int index, int knobRadius, bool isCompact, const juce::Image& texture)
    : knobTexture(texture), paramIndex(index), radius((float)knobRadius), compact(isCompact),
      parameter(lookUpParameter(processor, index)),
      attachment(
          parameter, [this](float value) { valueChanged(value); }, nullptr)
{
    setName(paramSpecs[(size_t)index].name);
    setComponentID(paramSpecs[(size_t)index].id);
    setMouseCursor(juce::MouseCursor::NormalCursor);
    // The pointer turns amber under the mouse; this also repaints when the mouse leaves.
    setRepaintsOnMouseActivity(true);
    // On the message thread this runs valueChanged at once, so the plain and normalised values are
    // set before targetAngle reads them. Taking the target as the shown angle makes the knob
    // appear at its value instead of sweeping to it.
    attachment.sendInitialUpdate();
    shownAngle = targetAngle();
}

Rotary::~Rotary() = default;

// Receives each change of the parameter in plain units, whether it came from this knob or
// elsewhere. The shown angle is left for advance() to move, and the message is sent just during a
// drag, so automation does not fill the readout.
void Rotary::valueChanged(float newValue)
{
    plainValue = newValue;
    normValue = parameter.convertTo0to1(newValue);
    repaint();
    if (dragging)
        reportValue();
}

// Half the pointer's travel in radians, measured from straight up: 2.33 is about 133 degrees to
// each side. paintScale spreads its dots over the same sweep, so the pointer and the dots agree.
float Rotary::halfSweep() const
{
    if (paramIndex == idx::ratio)
        return 1.13f;
    if (paramIndex == idx::attack || paramIndex == idx::release)
        return 1.81f;
    return 2.33f;
}

// Zero points straight up. A threshold of -60 gives -35 / 35 * 2.33 = -2.33, -25 gives 0 and +10
// gives 2.33, which matches the printed labels; range does the same around 35. For the others the
// normalised value decides: ratio at 1/3 gives -0.377, the angle of its second dot.
float Rotary::targetAngle() const
{
    // Threshold and range are linear in decibels whatever the parameter's skew.
    if (paramIndex == idx::threshold)
        return (plainValue + 25.0f) / 35.0f * 2.33f;
    if (paramIndex == idx::range)
        return (plainValue - 35.0f) / 35.0f * 2.33f;
    return (2.0f * normValue - 1.0f) * halfSweep();
}

// The English text is chosen first and translated last, so a new caption also needs an entry in
// the translations to change with the language.
juce::String Rotary::caption() const
{
    juce::String text;
    switch (paramIndex)
    {
        case idx::makeup:
            text = "MAKE-UP";
            break;
        case idx::hp:
            text = compact ? "HIGH PASS" : "SC FILTER";
            break;
        case idx::lp:
            text = "LOW PASS";
            break;
        case idx::link:
            text = "LINK";
            break;
        case idx::rms:
            text = "RMS";
            break;
        default:
            text = juce::String(paramSpecs[(size_t)paramIndex].name).toUpperCase();
            break;
    }
    return localise(text, spanish);
}

juce::String Rotary::valueText() const
{
    return localise(formatParamValue(paramIndex, plainValue, true), spanish);
}

void Rotary::reportValue()
{
    if (onMessage)
        onMessage(caption() + "    " + valueText());
}

// Mouse travel, in the knob's natural units, that covers the whole normalised range. A larger
// number means a slower knob.
float Rotary::dragSensitivity(bool fine) const
{
    if (fine)
        return 1600.0f;
    return isCoarseGroup(paramIndex) ? 235.0f : 205.0f;
}

// Step in normalised units. Ratio has four positions and so three gaps; attack and release have
// seven and so six. These return before the fine test, so Shift has no effect on them, as a
// smaller step would land between detents.
float Rotary::wheelStep(bool fine) const
{
    // The stepped knobs move by exactly one detent per notch.
    if (paramIndex == idx::ratio)
        return 1.0f / 3.0f;
    if (paramIndex == idx::attack || paramIndex == idx::release)
        return 1.0f / 6.0f;
    if (fine)
        return 0.002f;
    return isCoarseGroup(paramIndex) ? 0.011f : 0.0125f;
}

void Rotary::mouseEnter(const juce::MouseEvent&)
{
    reportValue();
    repaint();
}

// The glow is set to full here and held by advance() while dragging. A left press opens a gesture
// that mouseUp closes; a right press opens the entry box and leaves dragging false, so the drag
// and release that follow do nothing.
void Rotary::mouseDown(const juce::MouseEvent& e)
{
    glow = 1.0f;
    repaint();

    if (e.mods.isRightButtonDown())
    {
        openEntry();
        return;
    }
    // The second click of a double-click must not open a second gesture.
    if (e.getNumberOfClicks() > 1)
        return;

    // The drag is measured from this value rather than added up event by event, so rounding to a
    // stepped value cannot build up or swallow small movements.
    dragStartNorm = normValue;
    dragging = true;
    attachment.beginGesture();
    reportValue();
}

void Rotary::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;

    // Event positions are in the knob's natural units, whatever the panel and window scale.
    const auto offset = e.position - e.mouseDownPosition;
    // Right and up both raise the value, as y grows downwards. On a coarse knob, 47 units up gives
    // 47 / 235 = 0.2, taking 0.5 to 0.7; with Shift the same move gives 47 / 1600, about 0.03.
    const float moved = offset.x - offset.y;
    const float norm =
        juce::jlimit(0.0f, 1.0f, dragStartNorm + moved / dragSensitivity(e.mods.isShiftDown()));
    attachment.setValueAsPartOfGesture(parameter.convertFrom0to1(norm));
}

// Ends the gesture just when mouseDown began one, so that begin and end stay paired for the host.
void Rotary::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    attachment.endGesture();
    reportValue();
}

// The gesture of the first click has ended and the second press opened none, so this complete
// gesture stands alone. The default is given in plain units, not normalised.
void Rotary::mouseDoubleClick(const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture(paramDefaults[(size_t)paramIndex]);
    reportValue();
}

void Rotary::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel move during a drag is ignored, since its complete gesture would fall inside the one
    // already open.
    if (dragging || wheel.deltaY == 0.0f || !hitTest(e.x, e.y))
        return;

    glow = 1.0f;
    repaint();
    const float step = wheelStep(e.mods.isShiftDown());
    // Just the sign of the wheel movement counts, so each event moves one step however large its
    // delta. Ratio at 1/3 goes to 2/3 on one event upwards.
    const float norm = juce::jlimit(0.0f, 1.0f, normValue + (wheel.deltaY > 0.0f ? step : -step));
    attachment.setValueAsCompleteGesture(parameter.convertFrom0to1(norm));
    reportValue();
}

// Limits the mouse to the round body, so the caption, scale and value text do not react. The
// framework asks the parent before its children, so without the first test the parts of the entry
// box outside the circle could not be clicked.
bool Rotary::hitTest(int x, int y)
{
    if (entry != nullptr && entry->isVisible() && entry->getBounds().contains(x, y))
        return true;
    const float dx = (float)x - (float)getWidth() * 0.5f;
    const float dy = (float)y - knobCentreY();
    return std::sqrt(dx * dx + dy * dy) <= radius;
}

void Rotary::openEntry()
{
    // The box is made on first use and then kept hidden between uses. The knob owns it, so the
    // captured pointer stays valid for its callbacks.
    if (entry == nullptr)
    {
        entry = std::make_unique<juce::TextEditor>();
        addChildComponent(*entry);
        entry->setFont(makeFont(24.0f, juce::Font::bold, 0.0f));
        entry->setJustification(juce::Justification::centred);
        entry->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff262629));
        entry->setColour(juce::TextEditor::textColourId, inkOnDark);
        entry->onReturnKey = [this] { commitEntry(); };
        entry->onEscapeKey = [this] { entry->setVisible(false); };
        // Clicking elsewhere discards the typed text, as Escape does; Return is what commits it.
        entry->onFocusLost = [this] { entry->setVisible(false); };
    }

    const int boxWidth = std::min(getWidth(), 130);
    const int boxHeight = 42;
    entry->setBounds(juce::roundToInt((float)getWidth() * 0.5f) - boxWidth / 2,
                     (int)knobCentreY() - boxHeight / 2, boxWidth, boxHeight);
    entry->setText(formatParamValue(paramIndex, plainValue, false), false);
    entry->setVisible(true);
    entry->grabKeyboardFocus();
    entry->selectAll();
}

void Rotary::commitEntry()
{
    if (entry == nullptr)
        return;

    // A decimal comma is accepted: "0,4" is read as 0.4.
    const auto text = entry->getText().trim().replace(",", ".");
    const auto& row = paramSpecs[(size_t)paramIndex];
    bool found = false;
    float value = 0.0f;

    if (paramIndex == idx::release && text.startsWithIgnoreCase("a"))
    {
        // Typing "a" matches the "A" printed at the end of the release scale and sets this value
        // directly.
        value = 1600.0f;
        found = true;
    }
    else if (text.containsAnyOf("0123456789"))
    {
        value = text.getFloatValue();
        // Release is shown in seconds: small numbers are seconds, larger ones milliseconds.
        if (paramIndex == idx::release && value <= 2.0f)
            value *= 1000.0f;
        // Limiting comes after the conversion to milliseconds, since the limits are in the
        // parameter's units. For release, "0.4" becomes 400 and "250" stays 250.
        value = juce::jlimit(row.minimum, row.maximum, value);
        found = true;
    }

    // Text with neither a digit nor the release letter leaves the parameter alone; the box still
    // closes.
    if (found)
        attachment.setValueAsCompleteGesture(value);
    entry->setVisible(false);
    reportValue();
}

// Moves the animation on by the elapsed milliseconds. The exponential form makes the motion
// independent of the frame rate: two steps of 5 ms end where one of 10 ms does, with about 63 % of
// the way covered at the 10 ms constant.
void Rotary::advance(double dtMs)
{
    const float target = targetAngle();
    if (shownAngle != target)
    {
        const double tau = isStepped(paramIndex) ? 17.0 : 10.0;
        shownAngle += (float)((1.0 - std::exp(-dtMs / tau)) * (double)(target - shownAngle));
        // The easing alone approaches the target ever more slowly; snapping at this distance ends
        // the repaints.
        if (std::abs(target - shownAngle) < 0.0008f)
            shownAngle = target;
        if (isVisible())
            repaint();
    }

    if (!dragging && glow > 0.0f)
    {
        // After release the glow fades from 1 to the 0.012 cut-off in about 464 ms, then drops to
        // zero so that repainting stops.
        glow *= (float)std::exp(-dtMs / 105.0);
        if (glow < 0.012f)
            glow = 0.0f;
        repaint();
    }
}

// Compact knobs always get the capped body, whatever their parameter.
bool Rotary::hasBarPointer() const
{
    return !compact && (paramIndex == idx::mix || paramIndex == idx::hp || paramIndex == idx::outputTrim ||
                        paramIndex == idx::fadeRate);
}

void Rotary::paint(juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float cx = w * 0.5f;
    const float cy = knobCentreY();
    const juce::Colour ink = lightSkin ? inkOnLight : inkOnDark;
    // Dragging counts as hovering, so the pointer stays amber when the mouse leaves the knob
    // before the button is released.
    const bool hovered = isMouseOver(true) || dragging;

    if (compact)
        paintTravelArc(g, ink);
    else
        paintScale(g, ink);

    if (hasBarPointer())
        paintBarBody(g, cx, cy, hovered);
    else
        paintCappedBody(g, cx, cy, hovered);

    g.setColour(ink);
    g.setFont(makeFont(compact ? 38.0f : 40.0f, juce::Font::bold, 0.018f));
    g.drawFittedText(caption(), juce::Rectangle<int>(0, 0, getWidth(), 44), juce::Justification::centred, 1,
                     0.75f);

    g.setColour(valueColour(lightSkin));
    g.setFont(makeFont(40.0f, juce::Font::bold, 0.0f));
    g.drawText(valueText(), juce::Rectangle<float>(0.0f, h - 44.0f, w, 44.0f), juce::Justification::centred,
               false);
}

void Rotary::paintTravelArc(juce::Graphics& g, juce::Colour ink) const
{
    const float sweep = halfSweep();
    strokeArc(g, (float)getWidth() * 0.5f, knobCentreY(), radius + 9.0f, -sweep, sweep, 3.0f,
              ink.withAlpha(0.32f));
}

void Rotary::paintScale(juce::Graphics& g, juce::Colour ink) const
{
    const float cx = (float)getWidth() * 0.5f;
    const float cy = knobCentreY();
    const float sweep = halfSweep();
    // These counts equal the number of detents on the stepped knobs, so each detent has its own
    // dot.
    const int dots = paramIndex == idx::ratio ? 4 : 7;
    const auto labels = scaleLabels(paramIndex, spanish);

    for (int k = 0; k < dots; ++k)
    {
        const float angle = (2.0f * (float)k / (float)(dots - 1) - 1.0f) * sweep;
        const auto dot = pointOnCircle(cx, cy, angle, radius + 15.0f);
        fillCircle(g, dot.x, dot.y, 4.4f, ink);

        if (k >= labels.size() || labels[k].isEmpty())
            continue;

        // On a sweep of 2.33 just the first and last dots pass the 2.2 test below, as their
        // neighbours sit at 1.55. The narrower sweeps never reach it.
        auto centre = pointOnCircle(cx, cy, angle, radius + 39.0f);
        // The labels at the two ends would sit on the value text: lift them and move them outwards.
        if (std::abs(angle) > 2.2f)
            centre += juce::Point<float>(angle < 0.0f ? -14.0f : 14.0f, -14.0f);
        drawLabel(g, labels[k], juce::Rectangle<float>(78.0f, 34.0f).withCentre(centre), 33.0f, ink,
                  juce::Font::bold, 0.0f, juce::Justification::centred);
    }
}

void Rotary::paintGlow(juce::Graphics& g, float cx, float cy) const
{
    if (glow <= 0.0f)
        return;

    const float r = radius;
    // The squash below is centred on the knob's lower edge, so the light stays there while its
    // half-height shrinks from 1.08 to about 0.41 radii. The saved state keeps the squash from
    // reaching the body drawn next, which covers the upper part of the light.
    juce::Graphics::ScopedSaveState state(g);
    // Flattened into a pool of light under the knob.
    g.addTransform(juce::AffineTransform::scale(1.0f, 0.38f, cx, cy + r));
    juce::ColourGradient light(juce::Colour(0xffffb557).withAlpha(0.444f * glow), cx, cy + r,
                               juce::Colour(0x00ff922c), cx + 1.08f * r, cy + r, true);
    light.addColour(0.52, juce::Colour(0xffff9f3c).withAlpha(0.192f * glow));
    g.setGradientFill(light);
    g.fillEllipse(cx - 1.08f * r, cy - 0.08f * r, 2.16f * r, 2.16f * r);
}

// Painted from back to front, each layer covering the middle of the one before, so the order of
// the calls matters. The cap is centred 4 units above the skirt, which gives the knob its height.
void Rotary::paintCappedBody(juce::Graphics& g, float cx, float cy, bool hovered) const
{
    const float r = radius;
    const float a = shownAngle;
    const float b = cy - 4.0f;

    softShadow(g, {cx - r, cy - r, 2.0f * r, 2.0f * r}, r, 0.27f * r);
    paintGlow(g, cx, cy);

    // Outer bevel, the dark gap and the knurled skirt.
    fillShadedCircle(g, cx, cy + 3.0f, r + 3.0f, juce::Colour(0xff111113), juce::Colour(0xff79797a));
    fillCircle(g, cx, cy + 1.0f, r + 1.0f, nearBlack);
    fillShadedCircle(g, cx, cy - 2.0f, r - 2.0f, juce::Colour(0xff555557), juce::Colour(0xff131315));

    // Grip ridges turn with the knob; their highlights follow a fixed light from the upper left.
    for (int k = 0; k < 36; ++k)
    {
        // One ridge every 10 degrees. The highlight's opacity depends on the ridge's angle on
        // screen, from 0.07 to 0.39 and brightest at -0.65 radians, so the light stays put while
        // the ridges turn through it.
        const float ridge = a + (float)k * twoPi / 36.0f;
        strokeLine(g, pointOnCircle(cx, cy - 3.0f, ridge, 0.77f * r),
                   pointOnCircle(cx, cy - 2.0f, ridge, 0.97f * r), 5.4f, juce::Colour(0xff070809));
        const float lit = ridge + 0.058f;
        strokeLine(g, pointOnCircle(cx, cy - 3.0f, lit, 0.79f * r),
                   pointOnCircle(cx, cy - 2.0f, lit, 0.95f * r), 2.1f,
                   inkOnDark.withAlpha(0.23f + 0.16f * std::cos(ridge + 0.65f)));
    }

    // Cap rim.
    fillShadedCircle(g, cx, b, 0.83f * r, juce::Colour(0xffa19f99), juce::Colour(0xff08080a));
    fillShadedCircle(g, cx, b, 0.8f * r, juce::Colour(0xff363639), juce::Colour(0xff0f0f11));
    strokeArc(g, cx, b, 0.788f * r, -1.59f, 0.42f, 1.35f, juce::Colour(0x64ffffff));

    // Cap face with the brushed-metal texture.
    fillCircle(g, cx, b, 0.615f * r, nearBlack);
    fillShadedCircle(g, cx, b, 0.576f * r + 1.6f, inkOnDark, juce::Colour(0xff413e3a));
    {
        // The image is drawn without rotation, so its highlights stay still as the knob turns. Its
        // square is twice 0.576 radii wide, and its transparent corners leave the rim visible.
        juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // Images are drawn with the opacity of the current fill, so it is set to full here rather
        // than left to the previous call.
        g.setOpacity(1.0f);
        g.drawImage(knobTexture, {cx - 0.576f * r, b - 0.576f * r, 1.152f * r, 1.152f * r});
    }
    strokeArc(g, cx, b, 0.576f * r - 1.0f, -1.64f, 0.58f, 1.25f, juce::Colour(0x99ffffff));
    if (compact)
        fillCircle(g, cx, b, 0.576f * r, juce::Colour(0x560d1013));

    // Pointer.
    const auto inner = pointOnCircle(cx, b, a, 0.4f * r);
    const auto outer = pointOnCircle(cx, b, a, 0.95f * r);
    const juce::Colour pointer = hovered ? amber : inkOnDark;
    // The wider dark line leaves an outline of 2.6 units on each side of the pointer, which keeps
    // it readable over the bright cap and the skirt.
    strokeLine(g, inner, outer, 13.0f, nearBlack);
    strokeLine(g, inner, outer, 7.8f, pointer);
    fillCircle(g, inner.x, inner.y, 3.8f, pointer);
}

void Rotary::paintBarBody(juce::Graphics& g, float cx, float cy, bool hovered) const
{
    const float r = radius;

    softShadow(g, {cx - r, cy - r, 2.0f * r, 2.0f * r}, r, 0.34f * r);
    paintGlow(g, cx, cy);

    fillShadedCircle(g, cx, cy + 3.0f, r + 2.0f, juce::Colour(0xff655f58), juce::Colour(0xff090808));
    fillCircle(g, cx, cy, r, juce::Colour(0xff0f0d0c));

    juce::ColourGradient face(juce::Colour(0xff494440), cx - 0.45f * r, cy - 0.81f * r,
                              juce::Colour(0xff0b0908), cx + 0.23f * r, cy + 0.82f * r, true);
    face.addColour(0.5, juce::Colour(0xff26221f));
    g.setGradientFill(face);
    g.fillEllipse(cx - r + 3.0f, cy - r + 2.0f, 2.0f * r - 6.0f, 2.0f * r - 6.0f);
    strokeArc(g, cx, cy, r - 4.0f, -1.62f, -0.21f, 1.8f, juce::Colour(0x50ffffff));

    // From here to the end everything turns with the knob. The bar is laid out pointing straight
    // up and rotated about the centre, while the face and its highlight above stay fixed.
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::rotation(shownAngle, cx, cy));
    const juce::Rectangle<float> bar(cx - 0.32f * r, cy - 0.96f * r, 0.64f * r, 1.92f * r);
    softShadow(g, bar, 5.0f, 5.0f);
    fillGradientRoundedRect(g, bar, 6.0f, juce::Colour(0xffddd6c9), juce::Colour(0xff5d5954));
    fillGradientRoundedRect(g, bar.reduced(2.0f), 4.0f, juce::Colour(0xffaba599), juce::Colour(0xff847e73));
    // The mark sits near one end of the symmetrical bar and shows which end points at the value.
    strokeLine(g, {cx, cy - 0.86f * r}, {cx, cy - 0.48f * r}, 5.0f,
               hovered ? amber : juce::Colour(0xff29251e));
}

} // namespace trv
