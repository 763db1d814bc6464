/*
 * Lays out the plug-in's controls in fixed panel units and keeps them in step with the processor.
 * A key's action usually writes to the processor and then calls refresh(), which reads the state
 * back and sets lamps, texts, skin and language from it. The display's vertical blanks, or a timer
 * when they stop, drive tick(), which moves the knobs, takes the engine's peak levels and calls
 * refresh() at a limited rate. Painting copies a cached backdrop, adds the clip lamp, and lays a
 * veil over the children while bypassed.
 */
#include "Panel.h"

#include "PanelCache.h"
#include "PixelCache.h"

#include "../display/Colours.h"
#include "../display/DrawingKit.h"
#include "../display/PanelPainting.h"
#include "../display/SettingsMenu.h"
#include "../display/Translations.h"
#include "../engine/Params.h"
#include "../engine/Processor.h"
#include "../state/Banks.h"
#include "../state/Clipboard.h"
#include "../state/FactoryPresets.h"
#include "../state/PresetFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trv
{

namespace
{
// Milliseconds with a fraction. The times kept here, such as statusUntil, clipUntil and lastTick,
// are on this one clock, so they can be compared directly.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
int roundHalfEven(double value)
{
    // 2.5 gives 2 and 3.5 gives 4.
    return (int)std::nearbyint(value);
}

// Builds a status text in a fixed buffer, so that a refresh whose text has not changed allocates
// nothing. Texts longer than the buffer are cut, which no status text comes near.
struct StatusText
{
    // A zero byte stays at index length after each append, so a text holds at most 95 bytes. The
    // length counts bytes of UTF-8, not characters.
    std::array<char, 96> bytes{};
    std::size_t length = 0;

    StatusText& operator<<(const char* utf8)
    {
        while (*utf8 != 0 && length + 1 < bytes.size())
            bytes[length++] = *utf8++;
        bytes[length] = 0;
        return *this;
    }
    // One decimal, rounded as juce::String(value, 1) rounds it, in any locale.
    StatusText& tenths(float value)
    {
        char number[48];
        // to_chars writes no terminating zero, so one byte is held back for it. The buffer takes
        // the longest finite float: sign, 39 digits, point and one decimal are 42 characters.
        const auto written =
            std::to_chars(number, number + sizeof(number) - 1, (double)value, std::chars_format::fixed, 1);
        *written.ptr = 0;
        return *this << number;
    }
    // A level hold in dB as the status readout writes it.
    StatusText& hold(float dB) { return dB < -90.0f ? *this << "-inf" : tenths(dB); }

    bool equals(const std::array<char, 96>& other, std::size_t otherLength) const
    {
        // The lengths are compared first; what lies behind the text in either buffer does not
        // count.
        return length == otherLength &&
               std::equal(bytes.begin(), bytes.begin() + (long)length, other.begin());
    }
};

// A hold that falls by 0.03 dB per ms unless a louder level arrives; it rests at -95 dB.
float updateHold(float hold, float peakA, float peakB, double dt)
{
    // Silence is raised to a gain of 1.0e-9, which is -180 dB, so the logarithm stays finite.
    const float level = juce::Decibels::gainToDecibels(std::max({peakA, peakB, 1.0e-9f}), -180.0f);
    // A hold of -10 dB falls to -13 dB in 100 ms. A peak of -12 dB in that time wins over it, and
    // the hold becomes -12 dB.
    const float decayed = hold - 0.03f * (float)dt;
    // The resting value lies below the -90 dB under which the status text writes "-inf", so a hold
    // at rest reads as silence.
    if (decayed <= -95.0f)
        return std::max(level, -95.0f);
    return std::max(level, decayed);
}
} // namespace

Panel::Panel(Processor& owner)
    : processor(owner), history(owner), noiseTexture(makeNoiseTexture()), knobTexture(makeKnobTexture()),
      library(owner)
{
    history.setName("History");
    history.setOpaque(false);
    status.large = true;
    setSize(naturalWidth, layoutHeight());
    setOpaque(true);
    helpStrip.setHelp({}, processor.spanish.load());
    setLookAndFeel(&menuTheme);

    // From now on the engine feeds the history ring for this editor.
    processor.getTelemetry().recording.exchange(true);

    placeScaled(meter, 24.0f, 45.0f, 187.0f, 94.0f, (float)Meter::naturalWidth, (float)Meter::naturalHeight);
    // The meter keeps its face and glass at the device's pixels itself and paints straight to the
    // window: a second image of it would only add a copy to every frame the needle moves.
    addAndMakeVisible(meter);
    placeScaled(history, 20.0f, 277.0f, 300.0f, 102.0f, (float)Recorder::naturalWidth,
                (float)Recorder::naturalHeight);
    history.setComponentID("recorder");
    addChildComponent(history);
    status.setBounds(9, 220, 217, 27);
    addAndMakeVisible(status);
    latency.setBounds(343, 350, 189, 21);
    addChildComponent(latency);

    // The keys must exist before the refresh() at the end of the constructor, which writes through
    // the stored key pointers without a null test.
    createButtons();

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

    // The library can stand in a desktop window of its own, outside the panel's children. It
    // therefore inherits neither the look and feel nor the panel's nested mouse listener, and gets
    // both separately.
    library.setLookAndFeel(&menuTheme);
    library.onChange = [this] { refresh(); };

    addAndMakeVisible(helpStrip);
    helpStrip.setBounds(0, normalHeight, naturalWidth, helpHeight);
    helpStrip.setVisible(processor.showHelp.load());

    // Double-clicks on these displays reach mouseDoubleClick() this way. The pointer tracker is
    // registered with nested children instead, since the help text depends on the mouse position
    // over the keys and knobs too.
    for (auto* child : std::initializer_list<juce::Component*>{&meter, &status, &latency, &helpStrip})
        child->addMouseListener(this, false);
    addMouseListener(&pointer, true);
    // The displays the audio moves paint straight to the window; everything else is kept in the
    // panel's picture.
    auto* cache = new PanelCache(*this, {&meter, &history, &status, &latency, &helpStrip});
    // The plot and the meter's paper are opaque: the panel's picture under them is never seen.
    cache->setOpaqueArea(history, {(float)Recorder::plotRepaintX, (float)Recorder::plotRepaintY,
                                   (float)Recorder::plotRepaintW, (float)Recorder::plotRepaintH});
    cache->setOpaqueArea(meter, Meter::paperArea());
    setCachedComponentImage(cache);
    library.addMouseListener(&pointer, true);

    refresh();
    tick(now());
    // The timer drives the frames until the first vertical blank arrives, which stretches it to
    // the watch period.
    startTimer(fallbackPeriodMs);
    vBlank = juce::VBlankAttachment(this, [this] { verticalBlank(now(), displayRateKnown()); });
}

Panel::~Panel()
{
    // The picture cache knows the live displays by address: it goes before the children do, whose
    // removal repaints the panel.
    setCachedComponentImage(nullptr);
    for (auto* child : std::initializer_list<juce::Component*>{&meter, &status, &latency, &helpStrip})
        child->removeMouseListener(this);
    removeMouseListener(&pointer);
    library.removeMouseListener(&pointer);
    // An open library is closed while the panel's members still exist, before it leaves the
    // desktop and loses its look and feel.
    if (library.isVisible())
        library.close();
    library.removeFromDesktop();
    library.setLookAndFeel(nullptr);
    // The blank attachment and the timer both lead to tick(), so both end before the knobs, meter
    // and graph that it uses are destroyed.
    vBlank = juce::VBlankAttachment();
    stopTimer();
    processor.getTelemetry().recording.exchange(false);
    // menuTheme is a member, so the panel must let go of it before it is destroyed.
    setLookAndFeel(nullptr);
}

// The area is in panel units, but the key itself gets a larger natural size that the transform
// shrinks. Copy, 41 by 17 units in flat style, becomes 42 high and 42 * 41 / 17 = 101 wide, so its
// drawing code works in a 101 by 42 space. Keeping the area's proportions makes the two scale
// factors almost equal.
Action& Panel::addButton(const juce::String& text, int style, const juce::String& id,
                         juce::Rectangle<float> area, std::function<void()> onClick)
{
    auto* action = buttons.add(new Action(text, style));
    const float naturalH = style == Action::keyStyle ? 180.0f : 42.0f;
    const float naturalW = (float)roundHalfEven(naturalH * area.getWidth() / area.getHeight());
    placeScaled(*action, area.getX(), area.getY(), area.getWidth(), area.getHeight(), naturalW, naturalH);
    // The id does not change with the language: refreshLanguage() translates from it and button()
    // searches by it. A new key therefore needs an id that localise() can turn into its label, or
    // a case of its own there.
    action->setComponentID(id);
    action->onClick = std::move(onClick);
    PixelCache::attachTo(*action);
    addAndMakeVisible(action);
    return *action;
}

void Panel::createButtons()
{
    using R = juce::Rectangle<float>;
    addButton("<", Action::flatStyle, "<", R(10, 3, 17, 17), [this] { stepFactoryPreset(false); });
    addButton(">", Action::flatStyle, ">", R(31, 3, 17, 17), [this] { stepFactoryPreset(true); });
    // This text only serves until refreshPresetLabel() puts in the library title or the factory
    // name with its marker.
    keys.preset = &addButton(factoryDisplayName(processor.preset.load(), false), Action::presetStyle,
                             "Preset", R(56, 3, 168, 17), [this] { menu(false); });
    keys.preset->setTriggeredOnMouseDown(true);
    keys.headerIn =
        &addButton("IN", Action::flatStyle, "IN", R(232, 3, 24, 17), [this] { toggle(idx::bypass); });
    keys.bankA = &addButton("A", Action::flatStyle, "A", R(261, 3, 18, 17), [this] { selectBank(false); });
    keys.bankB = &addButton("B", Action::flatStyle, "B", R(282, 3, 19, 17), [this] { selectBank(true); });
    addButton("Copy", Action::flatStyle, "Copy", R(309, 3, 41, 17),
              [this]
              {
                  flashMessage(copyPreset(processor));
                  refresh();
              });
    keys.paste = &addButton("Paste", Action::flatStyle, "Paste", R(354, 3, 41, 17),
                            [this]
                            {
                                // A paste that returns a message drops the library preset's name
                                // and shows the message; an empty message leaves both the name and
                                // the status as they are.
                                const auto message = pastePreset(processor);
                                if (message.isNotEmpty())
                                {
                                    forgetLibraryPreset();
                                    flashMessage(message);
                                }
                                refresh();
                            });
    keys.headerSc =
        &addButton("SC", Action::flatStyle, "SC", R(402, 3, 31, 17), [this] { toggle(idx::external); });
    keys.advanced = &addButton("Advanced", Action::flatStyle, "Advanced", R(438, 3, 55, 17),
                               [this] { setAdvanced(advancedMode != 1 ? 1 : 0); });
    keys.fade =
        &addButton("FADE", Action::keyStyle, "FADE", R(630, 195, 38, 38), [this] { toggle(idx::fadeOut); });
    keys.brightness = &addButton("Brightness", Action::flatStyle, "Brightness", R(704, 3, 18, 17),
                                 [this] { switchTheme(); });
    keys.brightness->setTitle("Dark / Light");
    keys.menu = &addButton("Menu", Action::flatStyle, "Menu", R(725, 3, 20, 17), [this] { menu(true); });
    // A hidden component over the menu key's area, in plain panel units with no transform of its
    // own. menu() gives it to the popup as its target.
    menuAnchor.setInterceptsMouseClicks(false, false);
    menuAnchor.setBounds(725, 3, 20, 17);
    addChildComponent(menuAnchor);
    // This key and the header's IN key switch the same parameter, as do EXT SC and the header's SC
    // key. refreshLamps() sets both keys of a pair from the parameter, so it does not matter which
    // one was pressed.
    keys.power =
        &addButton("IN", Action::keyStyle, "Power", R(634, 50, 36, 36), [this] { toggle(idx::bypass); });
    keys.extSc = &addButton("EXT SC", Action::keyStyle, "EXT SC", R(670, 50, 36, 36),
                            [this] { toggle(idx::external); });
    keys.listen =
        &addButton("LISTEN", Action::keyStyle, "LISTEN", R(706, 50, 36, 36), [this] { toggle(idx::listen); });
    linkKey = &addButton("LINK", Action::keyStyle, "LINK", R(639, 105, 47, 47), [this] { switchLink(); });
    linkKey->setTitle("Stereo Link");
    keys.analog = &addButton("ANALOG", Action::keyStyle, "ANALOG", R(690, 105, 47, 47),
                             [this] { toggle(idx::analog); });
    keys.analog->setTitle("Analog");
    keys.normal =
        &addButton("NORMAL", Action::keyStyle, "NORMAL", R(669, 195, 38, 38),
                   [this]
                   {
                       // The clip parameter holds 0, 1 or 2. NORMAL swaps 1 with 0 and SOFT swaps
                       // 2 with 0, so pressing NORMAL while SOFT is lit goes straight from 2 to 1,
                       // and pressing the lit key turns clipping off.
                       processor.setValue(idx::clip, processor.liveValue(idx::clip) != 1.0f ? 1.0f : 0.0f);
                       refresh();
                   });
    keys.soft =
        &addButton("SOFT", Action::keyStyle, "SOFT", R(708, 195, 38, 38),
                   [this]
                   {
                       processor.setValue(idx::clip, processor.liveValue(idx::clip) != 2.0f ? 2.0f : 0.0f);
                       refresh();
                   });

    // A key's index, not its label, is the parameter value: the key labelled 2 has index 3, writes
    // 3 and sits at x = 347 + 3 * 26 = 425. The order of the labels must therefore follow the
    // parameter's steps.
    static const char* const aheadTexts[numLookaheadKeys]{"OFF", "0.5", "1", "2", "3", "5", "10"};
    for (int i = 0; i < numLookaheadKeys; ++i)
    {
        auto& key = addButton(aheadTexts[i], Action::keyStyle, "ahead" + juce::String(i),
                              R(347.0f + 26.0f * (float)i, 315, 26, 26),
                              [this, i]
                              {
                                  processor.setValue(idx::lookahead, (float)i);
                                  refresh();
                              });
        // setAdvanced() shows these keys together with the rest of the advanced section.
        key.setVisible(false);
        lookaheadKeys[(size_t)i] = &key;
    }
}

// cx and cy are the centre of the knob's box in panel units. A main knob's box is 78 by 92, so
// threshold at (272, 98) covers x from 233 to 311 and y from 52 to 144. A compact box is 52 by 72
// and starts hidden, until setAdvanced() shows it.
void Panel::addKnob(int paramIndex, int cx, int cy, int radius, bool isCompact)
{
    auto* knob = knobs.add(new Rotary(processor, paramIndex, radius, isCompact, knobTexture));
    PixelCache::attachTo(*knob);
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
    // The child keeps its natural size at the origin and the transform alone places it, so its
    // painting and mouse positions stay in natural units. Scaling comes before moving, which
    // leaves x and y in panel units. Calling setBounds() on such a child with panel coordinates
    // would apply the scale to them as well.
    child.setBounds(0, 0, juce::roundToInt(naturalW), juce::roundToInt(naturalH));
    child.setTransform(juce::AffineTransform::scale(w / naturalW, h / naturalH).translated(x, y));
}

// Searches by id, not by the visible text, since two keys both read "IN" and only their ids, "IN"
// and "Power", tell them apart. An unknown id gives null.
Action* Panel::button(const juce::String& id) const
{
    for (auto* action : buttons)
        if (action->getComponentID() == id)
            return action;
    return nullptr;
}

// --- actions -------------------------------------------------------------------------------------

void Panel::toggle(int index)
{
    // Meant for parameters that are 0 or 1, which this swaps. A parameter with more steps, such as
    // clip, needs its own action.
    processor.setValue(index, 1.0f - processor.liveValue(index));
    refresh();
}

void Panel::switchLink()
{
    const float v = processor.liveValue(idx::link);
    // 100 itself is not remembered, so the key can find its way back: at 60 a press stores 60 and
    // sets 100, and the next press sets 60 again.
    if (v < 100.0f)
        linkMemory = v;
    processor.setValue(idx::link, v < 100.0f ? 100.0f : linkMemory);
    const bool spanish = processor.spanish.load();
    // The message shows the value read back from the processor, not the one asked for.
    flashMessage(localise("LINK", spanish) + "   " +
                 formatParamValue(idx::link, processor.liveValue(idx::link), true));
    refresh();
}

void Panel::switchTheme()
{
    // Only the processor's flag changes here. refresh() finds that it differs from lastLight and
    // recolours the controls through refreshTheme().
    processor.lightSkin.exchange(!processor.lightSkin.load());
    refresh();
    // Hosts mark the project as modified.
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

void Panel::selectBank(bool bankB)
{
    // Choosing the bank that is already active loads nothing, so the name of a library preset
    // stays.
    if (processor.bank.load() != bankB)
    {
        forgetLibraryPreset();
        trv::selectBank(processor, bankB);
    }
    refresh();
}

void Panel::stepFactoryPreset(bool forward)
{
    forgetLibraryPreset();
    if (forward)
        loadNextFactoryPreset(processor);
    else
        loadPreviousFactoryPreset(processor);
    refresh();
}

void Panel::forgetLibraryPreset()
{
    // While a uid is set, refreshPresetLabel() prefers that entry's title, so whatever replaces
    // the settings must clear it or the old name would stay. The settings themselves are not
    // touched.
    library.currentUid.clear();
}

// Mode 1 shows the advanced section and other values hide it. A change of the help strip setting
// also comes through here with the mode unchanged, because it alters the panel's height in the
// same way.
void Panel::setAdvanced(int mode)
{
    advancedMode = mode;
    history.hoverX = -1;
    // The size is set first, because the help strip's place is measured from the new bottom edge.
    setSize(naturalWidth, layoutHeight());
    helpStrip.setBounds(0, getHeight() - helpHeight, naturalWidth, helpHeight);
    // This must come before the refresh() below. refresh() calls setAdvanced() whenever the
    // strip's visibility differs from the setting, so the two would call each other without end.
    helpStrip.setVisible(processor.showHelp.load());
    for (auto* key : lookaheadKeys)
        key->setVisible(mode == 1);
    latency.setVisible(mode == 1);
    history.setVisible(mode == 1);
    for (auto* knob : knobs)
        if (knob->compact)
            knob->setVisible(mode == 1);
    // The new height changes the panel's proportions, so the window is sized again at the width it
    // already has.
    if (onApplyWidth)
        onApplyWidth(getParentWidth());
    refresh();
    repaint();
}

int Panel::layoutHeight() const
{
    return (advancedMode == 1 ? advancedHeight : normalHeight) + (processor.showHelp.load() ? helpHeight : 0);
}

void Panel::flashMessage(const juce::String& text)
{
    // With Spanish chosen the text is looked up by its English form; otherwise it is shown as it
    // came.
    status.show(processor.spanish.load() ? localise(text, true) : text);
    // refreshStatus() leaves the message alone for 1.75 s. Under bypass it does not wait, and the
    // next refresh writes the bypass text over it.
    statusUntil = now() + 1750.0;
}

// --- menus and files -----------------------------------------------------------------------------

void Panel::menu(bool settings)
{
    // False opens or closes the preset library at the preset key; true goes on to the settings
    // menu.
    if (!settings)
    {
        library.toggleOpen(*keys.preset);
        return;
    }

    SettingsMenuState state;
    state.spanish = processor.spanish.load();
    state.fullScreen = fullScreen;
    state.editorWidth = getParentWidth();
    state.oversampling = processor.oversampling.load();
    state.showHelp = processor.showHelp.load();
    state.historySeconds = history.windowSeconds;

    auto popup = buildSettingsMenu(state, menuTheme);
    // The menu returns at once and its answer comes later, when the panel may already be gone. The
    // pointer turns null in that case and the answer is dropped.
    juce::Component::SafePointer<Panel> safe(this);
    popup.showMenuAsync(juce::PopupMenu::Options()
                            .withTargetComponent(&menuAnchor)
                            .withMinimumWidth(182)
                            .withStandardItemHeight(25),
                        [safe](int result)
                        {
                            if (safe != nullptr)
                                safe->applyMenuResult(result);
                        });
}

void Panel::applyMenuResult(int result)
{
    // Zero means that the menu was closed without a choice.
    if (result == 0)
        return;

    // These settings live in the processor but are not parameters, so the host learns of a change
    // only through this call.
    const auto notifyHost = [this] {
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    };

    // From firstZoom upwards the id is itself the window width. This range is open at the top, so
    // the ids of the other items must stay below it.
    if (result >= menuItem::firstZoom)
    {
        if (onApplyWidth)
            onApplyWidth(result);
        refresh();
    }
    else if (result == menuItem::fullScreen)
    {
        if (onToggleFullScreen)
            onToggleFullScreen();
    }
    else if (result == menuItem::english || result == menuItem::spanish)
    {
        processor.spanish.exchange(result == menuItem::spanish);
        refresh();
        notifyHost();
    }
    else if (result == menuItem::helpStrip)
    {
        processor.showHelp.exchange(!processor.showHelp.load());
        setAdvanced(advancedMode);
        notifyHost();
    }
    else if (result >= menuItem::oversampling && result <= menuItem::oversampling + 3)
    {
        // The distance from the first id is the stored value, 0 to 3: the third item stores 2.
        processor.oversampling.exchange(result - menuItem::oversampling);
        notifyHost();
    }
    else if (result == menuItem::copyToOtherBank)
    {
        flashMessage(copyActiveBankToOther(processor));
        refresh();
    }
    else if (result == menuItem::openPreset || result == menuItem::savePreset)
    {
        filePreset(result == menuItem::savePreset);
        refresh();
    }
    else if (result > menuItem::history && result <= menuItem::history + 10)
    {
        // The distance from the base id is the window in seconds, 1 to 10. The base id itself is
        // not a choice, hence the strict comparison.
        history.setWindowSeconds(result - menuItem::history);
        refresh();
    }
}

void Panel::filePreset(bool save)
{
    const bool spanish = processor.spanish.load();
    const auto settings = presetChooserSettings(save, spanish);
    // One chooser at a time: a new one replaces the previous.
    chooser = std::make_unique<juce::FileChooser>(settings.title, settings.initialLocation, settings.patterns,
                                                  true);
    juce::Component::SafePointer<Panel> safe(this);
    // launchAsync() returns while the dialog is still open, so the chooser is a member: a local
    // one would be destroyed at the end of this method and take the dialog with it.
    chooser->launchAsync(settings.flags,
                         [safe, save](const juce::FileChooser& done)
                         {
                             const auto chosen = done.getResult();
                             // A cancelled dialog gives an empty File and changes nothing.
                             if (safe == nullptr || chosen == juce::File())
                                 return;
                             auto& panel = *safe;
                             // The language is read again, since it can change while the dialog is
                             // open.
                             const bool es = panel.processor.spanish.load();
                             const auto result = save ? savePresetFile(panel.processor, chosen, es)
                                                      : openPresetFile(panel.processor, chosen, es);
                             // Saving leaves the settings as they were, so a library preset keeps
                             // its name; only a loaded file replaces it.
                             if (result.outcome == PresetFileOutcome::loaded)
                                 panel.forgetLibraryPreset();
                             panel.flashMessage(result.message);
                             if (result.outcome != PresetFileOutcome::exists)
                                 panel.refresh();
                         });
}

// --- refresh -------------------------------------------------------------------------------------

void Panel::refresh()
{
    // Runs after most actions and regularly from tick(), so it also picks up changes made by the
    // host. Because it runs so often, the steps for language, skin, latency and preset name
    // compare with what was last shown before they do any work.
    const bool spanish = processor.spanish.load();
    if (spanish != lastSpanish)
        refreshLanguage(spanish);

    // The help strip setting changes the panel height; the layout follows it.
    if (helpStrip.isVisible() != processor.showHelp.load())
    {
        // setAdvanced() ends with a refresh() of its own, by then with the strip matching the
        // setting, so this pass stops here.
        setAdvanced(advancedMode);
        return;
    }
    if (helpStrip.isVisible())
        refreshHelp(spanish);

    // One reading of the parameters serves the lamps, the latency and the status, so they agree
    // within a pass. The array is indexed up to numValues, which must not exceed its 23 places.
    std::array<float, 23> values{};
    for (int i = 0; i < numValues; ++i)
        values[(size_t)i] = processor.liveValue(i);
    const bool active = values[idx::bypass] < 0.5f;

    const int la = lookaheadIndex(values[idx::lookahead]);
    for (int i = 0; i < numLookaheadKeys; ++i)
        lookaheadKeys[(size_t)i]->setLevel(i == la ? 1.0f : 0.0f);

    if (advancedMode == 1)
        refreshLatency(values, spanish);
    refreshPresetLabel(spanish);

    const bool bankB = processor.bank.load();
    keys.bankA->setLevel(bankB ? 0.0f : 1.0f);
    keys.bankB->setLevel(bankB ? 1.0f : 0.0f);
    // Whether there is text on the clipboard decides, not what it says; pastePreset() reads it
    // when the key is pressed.
    const bool canPaste = clipboardText().isNotEmpty();
    if (keys.paste->isEnabled() != canPaste)
        keys.paste->setEnabled(canPaste);

    // meter.lit doubles as the memory of the last state shown, and paintOverChildren() reads it to
    // decide on the veil. It must therefore change together with the full repaint below, or the
    // veil would linger or come late.
    if (active != meter.lit)
    {
        meter.lit = active;
        meter.repaint();
        history.active = active;
        history.hoverX = -1;
        // Under bypass the graph lets clicks through to what lies behind it.
        history.setInterceptsMouseClicks(active, false);
        statusUntil = 0.0;
        clipUntil = 0.0;
        clipLit = false;
        repaint(); // the veil comes or goes
    }

    refreshLamps(values, active);
    refreshTheme();
    refreshStatus(values, now(), spanish);
}

void Panel::refreshLanguage(bool spanish)
{
    lastSpanish = spanish;
    // A transient message in the old language ends at once.
    statusUntil = 0.0;
    for (auto* knob : knobs)
    {
        knob->spanish = spanish;
        knob->repaint();
    }
    for (auto* action : buttons)
    {
        // Texts are made from the id and not from the current label, so switching back to English
        // works as well as switching away from it.
        const auto id = action->getComponentID();
        // The preset key gets its text from refreshPresetLabel(). The lookahead keys show numbers,
        // except for the first, whose OFF is translated after the loop.
        if (action == keys.preset || id.startsWith("ahead"))
            continue;
        if (action == keys.headerIn || action == keys.power)
            action->setButtonText(spanish ? "ACT" : "IN");
        else
            action->setButtonText(localise(id, spanish));
    }
    lookaheadKeys[0]->setButtonText(localise("OFF", spanish));
    meter.spanish = spanish;
    meter.repaint();
    library.updateTexts();
    // Real keys run from 0 to 3, so -1 matches none: the next paint rebuilds the backdrop and
    // buildBackdrop() reuses no rows of the old one.
    backdropKey = -1;
    repaint();
}

void Panel::PointerTracker::follow(const juce::MouseEvent& e)
{
    // Positions are turned into panel units, whichever component the event came from. A point
    // outside the panel becomes (-1, -1), which stands for no position. Events from another
    // top-level window, such as the library's, keep their point even beyond the panel's edges, so
    // that refreshHelp() can look up what is under the mouse there.
    const auto at = e.getEventRelativeTo(&panel).position;
    const bool overBrowser = e.eventComponent != nullptr &&
                             e.eventComponent->getTopLevelComponent() != panel.getTopLevelComponent();
    position =
        overBrowser || panel.getLocalBounds().toFloat().contains(at) ? at : juce::Point<float>(-1.0f, -1.0f);
}

void Panel::refreshHelp(bool spanish)
{
    // Off screen the tracker still holds its last position, which no longer says anything about
    // the mouse, so the lookup gets (-1, -1).
    const auto mouse = getPeer() != nullptr ? pointer.position : juce::Point<float>(-1.0f, -1.0f);
    helpStrip.setHelp(helpNameAt(*this, mouse, advancedMode == 1, &library), spanish);
}

void Panel::refreshLatency(const std::array<float, 23>& values, bool spanish)
{
    const double rate = processor.sampleRate.load();
    const int samples = lookaheadSamples(rate, values[idx::lookahead]) + 24;
    // Called on each refresh of the advanced layout, so the text is built only when one of the
    // three values it depends on has changed.
    if (samples == lastLatencySamples && rate == lastLatencyRate && spanish == lastLatencySpanish)
        return;
    lastLatencySamples = samples;
    lastLatencyRate = rate;
    lastLatencySpanish = spanish;
    // 504 samples at 48000 Hz read as "504 samples" and "10.50 ms".
    const auto text = "PDC    " + juce::String(samples) +
                      (spanish ? " muestras    /    " : " samples    /    ") +
                      juce::String((double)samples * 1000.0 / rate, 2) + " ms";
    latency.show(text);
}

void Panel::refreshPresetLabel(bool spanish)
{
    juce::String label;
    // A library entry goes before the factory row. If the uid is set but its entry cannot be
    // found, the factory name is shown.
    if (const auto* entry = library.currentUid.isNotEmpty() ? library.findEntry(library.currentUid) : nullptr)
        label = entry->getStringAttribute("title");
    else
    {
        // Rebuilt only when the row, its modified marker or the language changes.
        const int row = processor.preset.load();
        // Settings that differ from the factory row add " *" to its name.
        const bool modified = !processor.matchesFactoryPreset();
        if (row != labelRow || modified != labelModified || spanish != labelSpanish || factoryLabel.isEmpty())
        {
            labelRow = row;
            labelModified = modified;
            labelSpanish = spanish;
            factoryLabel = factoryDisplayName(row, spanish) + (modified ? " *" : "");
        }
        label = factoryLabel;
    }
    if (keys.preset->getButtonText() != label)
        keys.preset->setButtonText(label);
}

void Panel::refreshLamps(const std::array<float, 23>& values, bool active)
{
    // Under bypass these lamps go dark whatever their parameters say. The two bypass keys and
    // Advanced do not use this rule, so they still show their state.
    const auto lit = [active](bool condition) { return active && condition ? 1.0f : 0.0f; };
    keys.extSc->setLevel(lit(values[idx::external] > 0.5f));
    keys.listen->setLevel(lit(values[idx::listen] > 0.5f));
    keys.power->setLevel(values[idx::bypass] == 0.0f ? 1.0f : 0.0f);
    keys.headerIn->setLevel(values[idx::bypass] == 0.0f ? 1.0f : 0.0f);
    // The link lamp is dimmed in proportion: a link of 60 gives a level of 0.6.
    linkKey->setLevel(active ? values[idx::link] / 100.0f : 0.0f);
    keys.analog->setLevel(lit(values[idx::analog] > 0.5f));
    keys.normal->setLevel(lit(values[idx::clip] == 1.0f));
    keys.soft->setLevel(lit(values[idx::clip] == 2.0f));
    keys.headerSc->setLevel(lit(values[idx::external] > 0.5f));
    keys.advanced->setLevel(advancedMode == 1 ? 1.0f : 0.0f);
    keys.fade->setLevel(lit(values[idx::fadeOut] > 0.5f));

    // Kept between calls so that a refresh builds no new strings. refreshLanguage() puts the plain
    // FADE label on this key, and the comparison below then replaces it in the same refresh.
    static const juce::String fadeOn("FADE ON"), fadeOff("FADE OFF");
    const auto& fadeText = values[idx::fadeOut] > 0.5f ? fadeOn : fadeOff;
    if (keys.fade->getButtonText() != fadeText)
        keys.fade->setButtonText(fadeText);
}

void Panel::refreshTheme()
{
    const bool light = processor.lightSkin.load();
    if (light == lastLight)
        return;
    // The controls keep their own copy of the skin flag, so a new control that follows the skin
    // must be added below, with its flag and a repaint.
    lastLight = light;
    for (auto* knob : knobs)
    {
        knob->lightSkin = light;
        knob->repaint();
    }
    for (auto* action : buttons)
    {
        action->lightSkin = light;
        action->repaint();
    }
    keys.brightness->setLevel(light ? 1.0f : 0.0f);
    history.lightSkin = light;
    history.repaint();
    status.lightSkin = light;
    status.repaint();
    latency.lightSkin = light;
    latency.repaint();
    backdropKey = -1;
    repaint();
}

void Panel::refreshStatus(const std::array<float, 23>& values, double time, bool spanish)
{
    const bool bypassed = values[idx::bypass] != 0.0f;
    // A running message holds back the live text, except under bypass, which always shows its own.
    if (!bypassed && time <= statusUntil)
        return; // a transient message stays

    // The first case that applies wins: bypass, listening, a silent external key, then the levels.
    // The key counts as silent when its hold is below 0.00003, about -90 dB.
    StatusText text;
    if (bypassed)
        text << (spanish ? "INACTIVO" : "BYPASS");
    else if (values[idx::listen] != 0.0f)
        text << (spanish ? "ESCUCHA SC" : "SC LISTEN");
    else if (values[idx::external] != 0.0f && keyHold < 0.00003f)
        text << (spanish ? "SC SIN SEÑAL" : "SC  /  NO KEY");
    else
    {
        // With a reduction of 3.2, an input hold of -12.4 and a resting output hold, the English
        // text is "GR 3.2 dB   IN  -12.4   OUT -inf".
        text << "GR ";
        text.tenths(meter.value) << (spanish ? " dB   ENT  " : " dB   IN  ");
        text.hold(history.inputHold) << (spanish ? "   SAL " : "   OUT ");
        text.hold(history.outputHold);
    }
    // Only a new text is turned into a string; the readout compares it with what it shows.
    if (!text.equals(statusBytes, statusLength))
    {
        std::copy(text.bytes.begin(), text.bytes.end(), statusBytes.begin());
        statusLength = text.length;
        statusBuilt = juce::String::fromUTF8(text.bytes.data(), (int)text.length);
    }
    status.show(statusBuilt);
}

// --- frame clock ---------------------------------------------------------------------------------

void Panel::tick(double time)
{
    // The first tick counts as 33 ms. Later ones are held between 0.25 and 100 ms, so after a
    // pause of two seconds the level holds fall by at most 3 dB and the knobs do not jump by the
    // whole pause.
    const double dt = lastTick == 0.0 ? 33.0 : juce::jlimit(0.25, 100.0, time - lastTick);
    lastTick = time;

    for (auto* knob : knobs)
        knob->advance(dt);

    // The levels come before the refresh, so that the status text shows those of this frame.
    takeTelemetry(dt, time);

    // The knobs and meter move on each tick, but the refresh is spaced out: with ticks 6.9 ms
    // apart, as at 144 Hz, it runs on every third one, about 20.8 ms apart.
    if (time - lastRefresh >= 16.0)
    {
        lastRefresh = time;
        refresh();
    }
}

void Panel::takeTelemetry(double dt, double time)
{
    auto& telemetry = processor.getTelemetry();
    // The input peaks serve both the meter and the input hold, so they are taken once per tick and
    // passed on as local values.
    const float inL = Telemetry::take(telemetry.inPeakL);
    const float inR = Telemetry::take(telemetry.inPeakR);
    const float outL = Telemetry::take(telemetry.outPeakL);
    const float outR = Telemetry::take(telemetry.outPeakR);
    const float gr = Telemetry::take(telemetry.grPeak);
    const float keyPeak = Telemetry::take(telemetry.keyPeak);

    // On screen the graph takes what the frame time covers; off screen it drains the ring, so the
    // engine never finds it full.
    history.pull(dt, getPeer() != nullptr);

    // The hold decays with a time constant of 210 ms, by the same amount however the time is split
    // into ticks. After a key at full scale stops, it takes about 2.2 s to fall to the 0.00003 at
    // which the status reports no key.
    keyHold = std::max(keyHold * (float)std::exp(-dt / 210.0), keyPeak);

    const bool bypassed = processor.liveValue(idx::bypass) > 0.5f;
    meter.follow(time, dt, bypassed, inL, inR, gr, meterTarget, lastSignalTime);
    // Read after follow() has moved the meter, so the graph gets the reduction that the needle
    // shows in this tick.
    history.gainReduction = meter.value;

    history.inputHold = updateHold(history.inputHold, inL, inR, dt);
    history.outputHold = updateHold(history.outputHold, outL, outR, dt);

    // Clip lamp: lit for 260 ms after a clip, never while bypassed or listening.
    const bool clipped = telemetry.takeClip();
    const bool listening = processor.liveValue(idx::listen) != 0.0f;
    if (bypassed)
        clipUntil = 0.0;
    else if (listening)
        clipUntil = 0.0;
    else if (clipped)
        clipUntil = time + 260.0;
    // Only a change of the lamp repaints, and only its own area. A clip at 1000 ms sets the end to
    // 1260: a tick at 1250 leaves the lamp lit, one at 1267 turns it off, and another clip in
    // between moves the end further on.
    if ((clipUntil > time) != clipLit)
    {
        clipLit = !clipLit;
        repaint(clipLampArea);
    }
}

void Panel::verticalBlank(double time, bool rateKnown)
{
    lastVBlank = time;
    // Every blank sets the watch back, so while they keep coming it never fires and wakes no
    // thread of its own.
    startTimer(watchPeriodMs);
    // With a known display rate each blank gives a frame. Otherwise the callbacks may come at
    // another rate than the display's, so the frames are paced by time.
    if (!rateKnown)
    {
        // Due a little early rather than a whole callback late: 100 Hz callbacks then give 60 frames
        // a second.
        constexpr double early = 5.0;
        if (time < nextPacedFrame - early)
            return;
        // The due time moves on from the previous due time, not from now, so a callback up to 5 ms
        // early still advances it by exactly one period and the average rate holds. After a long
        // gap the second term takes over and brings it up to the present, so missed frames are not
        // made up in a burst.
        nextPacedFrame =
            std::max(nextPacedFrame + pacedFramePeriodMs, time + pacedFramePeriodMs - 2.0 * early);
    }
    tick(time);
}

bool Panel::displayRateKnown() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds());
    // A display that reports no frequency, or zero, counts as unknown, as does a panel that lies
    // on no display.
    return display != nullptr && display->verticalFrequencyHz.value_or(0.0) > 0.0;
}

void Panel::timerCallback()
{
    // Only a fallback: while the display delivers vertical blanks, they drive the frames and the
    // timer merely watches for them to stop, set back by each of them, since every timer callback
    // wakes two threads; once they have been silent for 36 ms it drives the frames itself.
    const double time = now();
    // Zero means that no blank has arrived yet. The limit of 36 ms is a little over two frames at
    // 60 Hz, which take 33.3 ms.
    const bool vBlanksStopped = lastVBlank == 0.0 || time - lastVBlank > 36.0;
    if (vBlanksStopped)
        tick(time);
    const int period = vBlanksStopped ? fallbackPeriodMs : watchPeriodMs;
    // The timer is restarted only for a new period, since a restart also begins its countdown
    // again.
    if (getTimerInterval() != period)
        startTimer(period);
}

void Panel::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Only the panel's own background and the displays it listens to count.
    const auto* origin = e.originalComponent;
    // Only the part of the help strip left of x = 614 counts.
    const bool onStrip = origin == &helpStrip && e.getEventRelativeTo(&helpStrip).x < 614.0f;
    // Keys and knobs are not in this list, so two quick clicks on one of them do not switch to
    // full screen.
    if (origin != this && origin != &meter && origin != &status && origin != &latency && !onStrip)
        return;
    // A third quick click reports a count of 3, so it does not switch straight back.
    if (!e.mods.isRightButtonDown() && e.getNumberOfClicks() == 2 && onToggleFullScreen)
        onToggleFullScreen();
}

// --- painting ------------------------------------------------------------------------------------

void Panel::paint(juce::Graphics& g)
{
    // The lamp is painted over the backdrop rather than kept in it, so that lighting it does not
    // rebuild the image.
    paintBackdrop(g);
    paintClipLamp(g, clipLit);
}

void Panel::paintBackdrop(juce::Graphics& g)
{
    // Everything but the LED changes only with the skin, the language and the layout, so it is
    // kept in an image at the physical pixel scale and copied, region by region, on every paint.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The skin takes bit 0 and the language bit 1, so a light skin in Spanish gives 3. The layout
    // is compared separately, because a change of layout alone lets buildBackdrop() reuse rows.
    const int key = (lastLight ? 1 : 0) | (lastSpanish ? 2 : 0);
    const int layout = advancedMode != 0 ? 1 : 0;
    if (backdrop.isNull() || key != backdropKey || layout != backdropLayout ||
        std::abs(scale - backdropScale) > 0.001f)
        buildBackdrop(scale, key, layout);

    juce::Graphics::ScopedSaveState saved(g);
    // The image already has the device's resolution, so the copy maps pixel to pixel and needs no
    // smoothing.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // This undoes the device scale: an image twice as wide as the panel is drawn at 0.5.
    const float unitsPerPixel = (float)naturalWidth / (float)backdrop.getWidth();
    g.drawImageTransformed(backdrop, juce::AffineTransform::scale(unitsPerPixel));
}

void Panel::buildBackdrop(float scale, int key, int layout)
{
    // The image's pixels are square, at the scale of its width, so that the two layouts' pictures
    // agree row for row above the advanced section: a layout switch keeps those rows and paints only
    // the ones below them.
    const int width = std::max(1, roundHalfEven(naturalWidth * scale));
    // Derived from the rounded width and not from the scale passed in, so that the drawing spans
    // the image exactly from edge to edge.
    const double pixelsPerUnit = (double)width / naturalWidth;
    const double bottom = (layout != 0 ? advancedHeight : normalHeight) * pixelsPerUnit;
    // The small margin absorbs floating-point error: a bottom of 300.0000001 pixels needs 300
    // rows, while 300.4 needs 301. There are at least two rows because the last one may be copied
    // from the one above it.
    const int rows = std::max(2, (int)std::ceil(bottom - 1.0e-6));
    // The rows that lie wholly above the advanced section.
    const int shared = (int)std::floor(normalHeight * pixelsPerUnit + 1.0e-6);

    // The image is not cleared, so the copied rows and the painted ones must together cover all of
    // it.
    juce::Image image(juce::Image::RGB, width, rows, false);
    int keptRows = 0;
    if (backdrop.isValid() && key == backdropKey && backdrop.getWidth() == width)
    {
        // At a normal height of 300.4 pixels, 300 rows are shared and the partly covered last row
        // is left out. The limits also keep the copy within the old image and leave at least one
        // row to paint.
        keptRows = std::min({shared, backdrop.getHeight(), rows - 1});
        const juce::Image::BitmapData from(backdrop, juce::Image::BitmapData::readOnly);
        // Rows are copied one by one, since a line in memory may be longer than its pixels. Both
        // images are RGB, so their pixels have the same size.
        juce::Image::BitmapData to(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < keptRows; ++y)
            std::memcpy(to.getLinePointer(y), from.getLinePointer(y), (size_t)(width * from.pixelStride));
    }
    {
        juce::Graphics cache(image);
        // Set before the transform, so the clip counts in pixels. It keeps the drawing off the
        // copied rows, and the enclosing scope ends the drawing before the pixels are read again
        // below.
        cache.reduceClipRegion(0, keptRows, width, rows - keptRows);
        cache.addTransform(juce::AffineTransform::scale((float)pixelsPerUnit));
        paintPanelBackdrop(cache, noiseTexture, lastLight, layout, lastSpanish);
    }
    // The panel ends inside the last row when its height is not a whole number of pixels: that row
    // repeats the one above it, where the panel's own edge is.
    if ((double)rows > bottom + 1.0e-6)
    {
        // With a bottom of 300.4 there are 301 rows, and row 300 takes the pixels of row 299.
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
        std::memcpy(pixels.getLinePointer(rows - 1), pixels.getLinePointer(rows - 2),
                    (size_t)(width * pixels.pixelStride));
    }

    // The image and the three values describing it change together, as paintBackdrop() relies on
    // them to decide whether the image still fits.
    backdrop = image;
    backdropKey = key;
    backdropLayout = layout;
    backdropScale = scale;
}

void Panel::paintOverChildren(juce::Graphics& g)
{
    if (meter.lit)
        return;

    // The bypass veil: everything is dimmed but the help strip, the two bypass buttons and, in the
    // advanced layout, the history graph.
    juce::Graphics::ScopedSaveState saved(g);
    if (helpStrip.isVisible())
        g.excludeClipRegion(helpStrip.getBounds());
    // The area of the header's IN key as createButtons() places it; the two must stay equal.
    g.excludeClipRegion({232, 3, 24, 17});
    juce::Path veil;
    // Even-odd filling turns the shapes laid inside the outer rectangle into holes. With non-zero
    // winding they would be filled along with it, and the graph and the power key would be dimmed
    // too.
    veil.setUsingNonZeroWinding(false);
    veil.addRectangle(getLocalBounds().toFloat());
    if (advancedMode != 0)
        veil.addRoundedRectangle(20.0f, 277.0f, 300.0f, 102.0f, 1.15f);
    // The face of the power key, 2 units inside the 36 by 36 area that createButtons() gives it at
    // (634, 50).
    veil.addRoundedRectangle(636.0f, 52.0f, 32.0f, 32.0f, 2.0f);
    g.setColour(juce::Colours::black.withAlpha(0.44f));
    g.fillPath(veil);
}

} // namespace trv
