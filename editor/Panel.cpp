#include "Panel.h"

#include "../display/Colours.h"
#include "../display/DrawingKit.h"
#include "../display/Translations.h"
#include "../engine/Params.h"
#include "../engine/Processor.h"

namespace trv
{

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

Panel::Panel(Processor& owner) : processor(owner), knobTexture(makeKnobTexture())
{
    setSize(naturalWidth, layoutHeight());
    setOpaque(true);

    // The knobs, in creation order: main knobs by anchor and radius, then the compact ones of the
    // advanced section.
    addKnob(idx::threshold, 272, 98, 75, false);
    addKnob(idx::ratio, 350, 98, 75, false);
    addKnob(idx::attack, 428, 98, 75, false);
    addKnob(idx::release, 506, 98, 75, false);
    addKnob(idx::range, 584, 98, 75, false);
    addKnob(idx::mix, 272, 196, 62, false);
    addKnob(idx::outputTrim, 350, 196, 62, false);
    addKnob(idx::makeup, 428, 196, 75, false);
    addKnob(idx::hp, 506, 196, 62, false);
    addKnob(idx::fadeRate, 584, 196, 62, false);
    addKnob(idx::knee, 565, 328, 62, true);
    addKnob(idx::link, 616, 328, 62, true);
    addKnob(idx::rms, 667, 328, 62, true);
    addKnob(idx::drive, 718, 328, 62, true);

    refresh();
    tick(now());
    startTimerHz(120);
    vBlank = juce::VBlankAttachment(this,
                                    [this]
                                    {
                                        lastVBlank = now();
                                        tick(lastVBlank);
                                    });
}

Panel::~Panel()
{
    vBlank = juce::VBlankAttachment();
    stopTimer();
}

void Panel::addKnob(int paramIndex, int cx, int cy, int radius, bool isCompact)
{
    auto* knob = knobs.add(new Rotary(processor, paramIndex, radius, isCompact, knobTexture));
    addAndMakeVisible(knob);
    if (isCompact)
        placeScaled(*knob, (float)cx - 26.0f, (float)cy - 36.0f, 52.0f, 72.0f, 184.0f, 254.0f);
    else
        placeScaled(*knob, (float)cx - 39.0f, (float)cy - 46.0f, 78.0f, 92.0f, 264.0f, 310.0f);
    knob->onMessage = [this](juce::String text) { flashMessage(text); };
    if (isCompact)
        knob->setVisible(false);
}

void Panel::placeScaled(juce::Component& child, float x, float y, float w, float h, float naturalW,
                        float naturalH)
{
    child.setBounds(0, 0, juce::roundToInt(naturalW), juce::roundToInt(naturalH));
    child.setTransform(juce::AffineTransform::scale(w / naturalW, h / naturalH).translated(x, y));
}

int Panel::layoutHeight() const
{
    return (advancedMode == 1 ? advancedHeight : normalHeight) + (processor.showHelp.load() ? helpHeight : 0);
}

void Panel::setAdvanced(int mode)
{
    advancedMode = mode;
    setSize(naturalWidth, layoutHeight());
    for (auto* knob : knobs)
        if (knob->compact)
            knob->setVisible(mode == 1);
    if (onApplyWidth)
        onApplyWidth(getParentWidth());
    refresh();
    repaint();
}

void Panel::flashMessage(const juce::String& text)
{
    statusText = processor.spanish.load() ? localise(text, true) : text;
    statusUntil = now() + 1750.0;
    repaint(statusArea());
}

void Panel::refresh()
{
    const bool spanish = processor.spanish.load();
    if (spanish != lastSpanish)
    {
        lastSpanish = spanish;
        // A transient message in the old language ends at once.
        statusUntil = 0.0;
        for (auto* knob : knobs)
            knob->spanish = spanish;
        repaint();
    }

    // The help strip setting changes the panel height; the layout follows it.
    if (getHeight() != layoutHeight())
    {
        setAdvanced(advancedMode);
        return;
    }

    const bool light = processor.lightSkin.load();
    if (light != lastLight)
    {
        lastLight = light;
        for (auto* knob : knobs)
            knob->lightSkin = light;
        repaint();
    }

    if (statusText.isNotEmpty() && now() > statusUntil)
    {
        statusText.clear();
        repaint(statusArea());
    }
}

void Panel::tick(double time)
{
    const double dt = lastTick == 0.0 ? 33.0 : juce::jlimit(0.25, 100.0, time - lastTick);
    lastTick = time;

    for (auto* knob : knobs)
        knob->advance(dt);

    if (time - lastRefresh >= 16.0)
    {
        lastRefresh = time;
        refresh();
    }
}

void Panel::timerCallback()
{
    // Only a fallback: while the display delivers vertical blanks, they drive the frames.
    const double time = now();
    if (lastVBlank == 0.0 || time - lastVBlank > 36.0)
        tick(time);
}

void Panel::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Only the panel's own background counts; double-clicks on controls are theirs.
    if (e.originalComponent != this)
        return;
    if (!e.mods.isRightButtonDown() && e.getNumberOfClicks() == 2 && onToggleFullScreen)
        onToggleFullScreen();
}

void Panel::paint(juce::Graphics& g)
{
    const bool light = lastLight;
    g.fillAll(skinColour(light, juce::Colour(0xffdcdad4), juce::Colour(0xff333335)));
    g.setColour(juce::Colour(0xff323436));
    g.fillRect(0, 0, naturalWidth, 23);

    if (statusText.isNotEmpty())
        drawLabel(g, statusText, statusArea().toFloat(), 15.0f, skinColour(light, inkOnLight, amber),
                  juce::Font::bold, 0.0f, juce::Justification::centred);
}

} // namespace trv
