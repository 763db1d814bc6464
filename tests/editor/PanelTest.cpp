/*
 * Checks the editor panel from the outside in: a test puts values into a Processor, lets the panel
 * pick them up with refresh() or tick(), then reads back bounds, texts, lamp levels or pixels. A
 * Panel or Editor works on a Processor that must outlive it, so the processor is declared first.
 * Time is mostly passed in as milliseconds counted from the panel's lastTick, which keeps
 * animation results repeatable. The painting tests compare whole images of the cached and the
 * direct drawing pixel by pixel, and the menu tests flatten a built menu into text.
 */
#include "EditorTestSupport.h"

#include "display/MenuTheme.h"
#include "display/PanelPainting.h"
#include "display/SettingsMenu.h"
#include "editor/Editor.h"
#include "editor/Panel.h"
#include "editor/PanelCache.h"
#include "engine/Params.h"
#include "state/Clipboard.h"

#include <gtest/gtest.h>

namespace trv
{
namespace
{

// Same millisecond scale as the panel's statusUntil, lastVBlank and lastTick, so tests can place
// those fields just before or after the present moment.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Where a child is shown on the panel, in panel units.
juce::Rectangle<float> shownArea(Panel& panel, juce::Component& child)
{
    // Children are laid out at a natural size and shrunk by a transform, so their own bounds are
    // not what the user sees. getLocalArea takes the transform into account and returns floats, as
    // the result rarely falls on whole units.
    return panel.getLocalArea(&child, child.getLocalBounds().toFloat());
}

TEST(Panel, HeightsFollowTheLayoutAndTheHelpSetting)
{
    Processor processor;
    // Set before the panel is built, because the starting height depends on it. The four heights
    // checked here come from two independent additions to 265: the help strip adds 16 and the
    // advanced section 126, so both together give 265 + 126 + 16 = 407.
    processor.showHelp.store(false);
    Panel panel(processor);
    EXPECT_EQ(panel.getWidth(), 750);
    EXPECT_EQ(panel.getHeight(), 265);

    // -1 is a width the panel would not ask for, so any other value afterwards proves that the
    // layout switch called onApplyWidth. The window has to be sized again because the panel's
    // height has changed.
    int appliedWidth = -1;
    panel.onApplyWidth = [&](int w) { appliedWidth = w; };
    panel.setAdvanced(1);
    EXPECT_EQ(panel.getHeight(), 391);
    EXPECT_NE(appliedWidth, -1);
    for (auto* knob : panel.knobs)
        EXPECT_EQ(knob->isVisible(), true) << knob->getComponentID();
    for (auto* key : panel.lookaheadKeys)
        EXPECT_TRUE(key->isVisible());
    EXPECT_TRUE(panel.latency.isVisible());

    processor.showHelp.store(true);
    panel.refresh();
    EXPECT_EQ(panel.getHeight(), 407);

    panel.setAdvanced(0);
    EXPECT_EQ(panel.getHeight(), 281);
    // A compact knob belongs to the advanced section and must disappear with it, while the others
    // stay in both layouts. The loop checks both directions at once, and the component ID names
    // the knob that fails.
    for (auto* knob : panel.knobs)
        EXPECT_EQ(knob->isVisible(), !knob->compact) << knob->getComponentID();
    for (auto* key : panel.lookaheadKeys)
        EXPECT_FALSE(key->isVisible());
    EXPECT_FALSE(panel.latency.isVisible());
}

TEST(Panel, ChildrenSitInTheirRectanglesAtTheirNaturalSizes)
{
    Processor processor;
    Panel panel(processor);
    // The counts catch a control that was added or dropped without a row being considered below,
    // which lists a selection and not every child.
    ASSERT_EQ(panel.knobs.size(), 14);
    ASSERT_EQ(panel.buttons.size(), 27);

    struct Case
    {
        const char* id;
        juce::Rectangle<float> area;
        int naturalWidth, naturalHeight;
        bool shown;
    };
    // Each row gives the area on the panel and the size the child is drawn at before scaling. A
    // top-row button has a natural height of 42 shown as 17, and its width follows the same ratio
    // rounded to a whole number: 24 * 42 / 17 = 59.3, so "IN" is 59 wide. Because of that rounding
    // the horizontal and vertical scales differ slightly (24 / 59 against 17 / 42), yet the shown
    // area must still match exactly. Changing an area therefore usually means changing the natural
    // width too.
    const Case cases[]{
        {"<", {10, 3, 17, 17}, 42, 42, true},
        {">", {31, 3, 17, 17}, 42, 42, true},
        {"Preset", {56, 3, 168, 17}, 415, 42, true},
        {"IN", {232, 3, 24, 17}, 59, 42, true},
        {"A", {261, 3, 18, 17}, 44, 42, true},
        {"B", {282, 3, 19, 17}, 47, 42, true},
        {"Copy", {309, 3, 41, 17}, 101, 42, true},
        {"Paste", {354, 3, 41, 17}, 101, 42, true},
        {"SC", {402, 3, 31, 17}, 77, 42, true},
        {"Advanced", {438, 3, 55, 17}, 136, 42, true},
        {"FADE", {630, 195, 38, 38}, 180, 180, true},
        {"Brightness", {704, 3, 18, 17}, 44, 42, true},
        {"Menu", {725, 3, 20, 17}, 49, 42, true},
        {"Power", {634, 50, 36, 36}, 180, 180, true},
        {"EXT SC", {670, 50, 36, 36}, 180, 180, true},
        {"LISTEN", {706, 50, 36, 36}, 180, 180, true},
        {"LINK", {639, 105, 47, 47}, 180, 180, true},
        {"ANALOG", {690, 105, 47, 47}, 180, 180, true},
        {"NORMAL", {669, 195, 38, 38}, 180, 180, true},
        {"SOFT", {708, 195, 38, 38}, 180, 180, true},
        {"ahead0", {347, 315, 26, 26}, 180, 180, false},
        {"ahead6", {503, 315, 26, 26}, 180, 180, false},
        {"threshold", {233, 52, 78, 92}, 264, 310, true},
        {"range", {545, 52, 78, 92}, 264, 310, true},
        {"mix", {233, 150, 78, 92}, 264, 310, true},
        {"fadeRate", {545, 150, 78, 92}, 264, 310, true},
        {"knee", {539, 292, 52, 72}, 184, 254, false},
        {"drive", {692, 292, 52, 72}, 184, 254, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* child = panel.findChildWithID(c.id);
        // ASSERT rather than EXPECT, since the next line dereferences the child; a missing ID ends
        // the test here instead of crashing it.
        ASSERT_NE(child, nullptr);
        const auto shown = shownArea(panel, *child);
        EXPECT_NEAR(shown.getX(), c.area.getX(), 0.001f);
        EXPECT_NEAR(shown.getY(), c.area.getY(), 0.001f);
        EXPECT_NEAR(shown.getWidth(), c.area.getWidth(), 0.001f);
        EXPECT_NEAR(shown.getHeight(), c.area.getHeight(), 0.001f);
        EXPECT_EQ(child->getWidth(), c.naturalWidth);
        EXPECT_EQ(child->getHeight(), c.naturalHeight);
        EXPECT_EQ(child->isVisible(), c.shown);
    }

    EXPECT_EQ(shownArea(panel, panel.meter), juce::Rectangle<float>(24, 45, 187, 94));
    // The status line and the latency line are checked by their plain bounds, which are already in
    // panel units, whereas the meter is compared by its transformed area like the knobs and
    // buttons.
    EXPECT_EQ(panel.status.getBounds(), juce::Rectangle<int>(9, 220, 217, 27));
    EXPECT_TRUE(panel.status.large);
    EXPECT_EQ(panel.latency.getBounds(), juce::Rectangle<int>(343, 350, 189, 21));
    EXPECT_EQ(panel.button("Brightness")->getTitle(), "Dark / Light");
    EXPECT_EQ(panel.button("LINK")->getTitle(), "Stereo Link");
    EXPECT_TRUE(panel.button("Preset")->getTriggeredOnMouseDown());
}

TEST(Panel, TheEditorFeedsTheHistoryOnlyWhileOpen)
{
    Processor processor;
    {
        // The inner scope destroys the panel while the processor lives on, as when a host closes
        // the editor window. The destructor has to clear the recording flag, and a panel opened
        // later has to set it again.
        Panel panel(processor);
        EXPECT_TRUE(processor.getTelemetry().recording.load());
    }
    EXPECT_FALSE(processor.getTelemetry().recording.load());
    Panel reopened(processor);
    EXPECT_TRUE(processor.getTelemetry().recording.load());
}

TEST(Panel, FlashMessagesAreLocalisedAndExpire)
{
    Processor processor;
    Panel panel(processor);
    // The English text doubles as the lookup key for the translation, and only a complete match is
    // translated. That is why "LINK" becomes "ENLACE" while a message with a value appended passes
    // through as it is.
    panel.flashMessage("LINK");
    EXPECT_EQ(panel.statusShown(), "LINK");

    processor.spanish.store(true);
    panel.refresh();
    panel.flashMessage("LINK");
    EXPECT_EQ(panel.statusShown(), "ENLACE");
    panel.flashMessage("LINK   100 %");
    EXPECT_EQ(panel.statusShown(), "LINK   100 %"); // not a table entry: unchanged

    // A knob's report goes through the panel.
    panel.knobs[0]->reportValue();
    EXPECT_EQ(panel.statusShown(), juce::String::fromUTF8("UMBRAL    0.0 dB"));

    // Moves the end of the message into the past instead of waiting for it. Expiry is noticed by
    // refresh(), which then falls back to the level readout, here with its Spanish labels.
    panel.statusUntil = now() - 1.0;
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), "GR 0.0 dB   ENT  -inf   SAL -inf");
}

TEST(Panel, StatusReadoutRules)
{
    Processor processor;
    Panel panel(processor);
    panel.flashMessage("COPIED");

    // Bypass shows at once, even over a transient message.
    processor.setValue(idx::bypass, 1.0f);
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), "BYPASS");
    // Leaving bypass shows the level readout and not "COPIED", although that message was flashed
    // only a moment ago: bypass ends a transient message for good rather than covering it for a
    // while.
    processor.setValue(idx::bypass, 0.0f);
    panel.refresh();
    EXPECT_TRUE(panel.statusShown().startsWith("GR "));

    processor.setValue(idx::listen, 1.0f);
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), "SC LISTEN");
    processor.setValue(idx::listen, 0.0f);
    processor.setValue(idx::external, 1.0f);
    // Any hold time above zero counts as a key signal being present, however small. Only when it
    // has run down to exactly 0 does the external sidechain report that no key arrives, so short
    // gaps in the key do not make the text flicker.
    panel.keyHold = 0.001f;
    panel.refresh();
    EXPECT_TRUE(panel.statusShown().startsWith("GR "));
    panel.keyHold = 0.0f;
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), "SC  /  NO KEY");
    processor.spanish.store(true);
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), juce::String::fromUTF8("SC SIN SEÑAL"));
}

TEST(Panel, LatencyAndPresetLabel)
{
    Processor processor;
    // A round rate makes the figures easy to follow. Lookahead choice 0 still costs 24 samples,
    // and 24 / 48000 is 0.50 ms. Choice 3, whose key is labelled "2", adds 2 ms or 96 samples,
    // giving 120 samples and 2.50 ms. The parameter holds the index of the choice, not the time.
    processor.sampleRate.store(48000.0);
    Panel panel(processor);
    panel.setAdvanced(1);
    processor.setValue(idx::lookahead, 3.0f);
    panel.refresh();
    EXPECT_EQ(panel.latencyShown(), "PDC    120 samples    /    2.50 ms");
    EXPECT_EQ(panel.lookaheadKeys[3]->level, 1.0f);
    EXPECT_EQ(panel.lookaheadKeys[0]->level, 0.0f);
    processor.setValue(idx::lookahead, 0.0f);
    processor.spanish.store(true);
    panel.refresh();
    EXPECT_EQ(panel.latencyShown(), "PDC    24 muestras    /    0.50 ms");
    processor.spanish.store(false);

    auto* label = panel.button("Preset");
    processor.loadFactoryPreset(0);
    panel.refresh();
    EXPECT_EQ(label->getButtonText(), "Mix Bus / Silk");
    // A difference of 0.0005 lies within the tolerance for matching a preset, and bypass is not
    // counted as part of the preset, so neither adds the asterisk. The further 0.1 below is a real
    // edit and does.
    processor.setValue(idx::threshold, processor.liveValue(idx::threshold) + 0.0005f);
    processor.setValue(idx::bypass, 1.0f);
    panel.refresh();
    EXPECT_EQ(label->getButtonText(), "Mix Bus / Silk");
    processor.setValue(idx::threshold, processor.liveValue(idx::threshold) + 0.1f);
    panel.refresh();
    EXPECT_EQ(label->getButtonText(), "Mix Bus / Silk *");
}

TEST(Panel, LampsFollowTheValuesAndGoDarkWhileBypassed)
{
    Processor processor;
    Panel panel(processor);
    // Link is a percentage while a lamp level runs from 0 to 1, so 50 lights the key half way.
    processor.setValue(idx::link, 50.0f);
    processor.setValue(idx::analog, 1.0f);
    processor.setValue(idx::fadeOut, 1.0f);
    panel.refresh();
    EXPECT_FLOAT_EQ(panel.linkKey->level, 0.5f);
    EXPECT_EQ(panel.button("ANALOG")->level, 1.0f);
    EXPECT_EQ(panel.button("FADE")->getButtonText(), "FADE ON");
    EXPECT_TRUE(panel.isActiveShown());

    processor.setValue(idx::bypass, 1.0f);
    panel.refresh();
    EXPECT_FALSE(panel.isActiveShown());
    EXPECT_EQ(panel.linkKey->level, 0.0f);
    EXPECT_EQ(panel.button("ANALOG")->level, 0.0f);
    EXPECT_EQ(panel.button("Power")->level, 0.0f);
    EXPECT_EQ(panel.button("IN")->level, 0.0f);
    // Bypass darkens lamps but leaves texts alone: the button still tells that the fade is
    // switched on, because the parameter itself has not changed.
    EXPECT_EQ(panel.button("FADE")->getButtonText(), "FADE ON");
}

TEST(Panel, ButtonActions)
{
    Processor processor;
    Panel panel(processor);
    test::HostSide host(processor);
    // Calls the handler directly, so no window or mouse is needed. The handlers update the panel
    // themselves, which is why several checks below read the panel without a refresh() in between.
    const auto press = [&](const char* id) { panel.button(id)->onClick(); };

    press("IN");
    EXPECT_EQ(processor.liveValue(idx::bypass), 1.0f);
    press("Power");
    EXPECT_EQ(processor.liveValue(idx::bypass), 0.0f);
    EXPECT_EQ(panel.button("Power")->level, panel.button("IN")->level);

    // Starting from 2, which neither button selects, shows that each button sets its own fixed
    // value (NORMAL 1, SOFT 0) instead of toggling. The value is put back to 2 before the second
    // press for the same reason.
    processor.setValue(idx::clip, 2.0f);
    press("NORMAL");
    EXPECT_EQ(processor.liveValue(idx::clip), 1.0f);
    processor.setValue(idx::clip, 2.0f);
    press("SOFT");
    EXPECT_EQ(processor.liveValue(idx::clip), 0.0f);

    processor.setValue(idx::link, 60.0f);
    // A press from any partial link goes to 100 and remembers the value it left; the next press
    // restores that value. So 60 goes to 100 and back to 60, not to 0.
    press("LINK");
    EXPECT_EQ(processor.liveValue(idx::link), 100.0f);
    EXPECT_EQ(panel.statusShown(), "LINK   100 %");
    press("LINK");
    EXPECT_NEAR(processor.liveValue(idx::link), 60.0f, 0.001f);

    // The theme tells the host that non-parameter state changed.
    int changes = 0;
    struct Watcher : juce::AudioProcessorListener
    {
        int& count;
        explicit Watcher(int& c) : count(c) {}
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Parameter changes also reach listeners, so only notifications flagged as
            // non-parameter state are counted. The theme is not a parameter, and without this
            // notice a host would not know that there is something new to save.
            count += details.nonParameterStateChanged ? 1 : 0;
        }
    } watcher(changes);
    processor.addListener(&watcher);
    press("Brightness");
    EXPECT_TRUE(processor.lightSkin.load());
    EXPECT_EQ(panel.button("Brightness")->level, 1.0f);
    EXPECT_TRUE(panel.status.lightSkin);
    EXPECT_EQ(changes, 1);
    // The watcher is destroyed before the processor, so it must be taken off the listener list
    // while it still exists.
    processor.removeListener(&watcher);

    // Copy enables Paste in another panel; paste applies the copied values.
    clipboardText().clear();
    Processor other;
    Panel otherPanel(other);
    otherPanel.refresh();
    EXPECT_FALSE(otherPanel.button("Paste")->isEnabled());
    processor.setValue(idx::threshold, -33.0f);
    press("Copy");
    EXPECT_EQ(panel.statusShown(), "COPIED");
    // The other panel is not told about the copy; it looks at the clipboard when it refreshes. In
    // use its Paste button therefore lights up with its next refresh.
    otherPanel.refresh();
    ASSERT_TRUE(otherPanel.button("Paste")->isEnabled());
    otherPanel.button("Paste")->onClick();
    EXPECT_NEAR(other.liveValue(idx::threshold), -33.0f, 0.001f);
    EXPECT_EQ(otherPanel.statusShown(), "PASTED");

    // Advanced opens and closes, its lamp following.
    press("Advanced");
    EXPECT_EQ(panel.advancedMode, 1);
    EXPECT_EQ(panel.button("Advanced")->level, 1.0f);
    press("Advanced");
    EXPECT_EQ(panel.advancedMode, 0);
}

TEST(Panel, TickTakesTheTelemetryAndHoldsTheClipLamp)
{
    Processor processor;
    Panel panel(processor);
    auto& telemetry = processor.getTelemetry();

    // The first tick after a stall counts as 100 ms.
    const double start = panel.lastTick + 2000.0;
    telemetry.inPeakL.store(0.5f);
    telemetry.grPeak.store(6.0f);
    telemetry.clipLatch.store(true);
    panel.tick(start);
    // The tick takes the peaks and leaves zero behind, so the audio side starts collecting a new
    // maximum for the next frame. Reading without the reset would show one old peak for ever.
    EXPECT_EQ(telemetry.inPeakL.load(), 0.0f);
    EXPECT_EQ(telemetry.grPeak.load(), 0.0f);
    EXPECT_NEAR(panel.history.inputHold, 20.0f * std::log10(0.5f), 0.01f);
    EXPECT_NEAR(panel.meter.value, 6.0f * (1.0f - std::exp(-100.0f / 80.0f)), 0.01f);
    EXPECT_TRUE(panel.clipLit);

    // The hold falls by 30 dB per second; the lamp goes out after 260 ms.
    panel.tick(start + 100.0);
    // 30 dB per second over 100 ms is 3 dB, so the hold goes from -6.02 to -9.02 dB. No new peak
    // arrives in this frame, as the first tick emptied the telemetry.
    EXPECT_NEAR(panel.history.inputHold, 20.0f * std::log10(0.5f) - 3.0f, 0.01f);
    EXPECT_TRUE(panel.clipLit);
    panel.tick(start + 200.0);
    panel.tick(start + 270.0);
    EXPECT_FALSE(panel.clipLit);

    // A clip while listening never lights it.
    processor.setValue(idx::listen, 1.0f);
    telemetry.clipLatch.store(true);
    panel.tick(start + 280.0);
    EXPECT_FALSE(panel.clipLit);
    // The latch is taken even though the lamp ignores it. If it stayed set, a clip from the
    // listening time would light the lamp as soon as listening ended.
    EXPECT_FALSE(telemetry.clipLatch.load());
}

TEST(Panel, TickAnimatesKnobsWithClampedFrameTimes)
{
    Processor processor;
    Panel panel(processor);
    auto* threshold = panel.knobs[0];
    processor.setValue(idx::threshold, -60.0f);
    const float start = threshold->shownAngle;

    // After a 2-second stall the step counts as 100 ms: ten time constants, so it arrives.
    panel.tick(panel.lastTick + 2000.0);
    // -60 dB is the left end of the knob's travel at -2.33 and 10 dB the right end at +2.33. An
    // exponential glide alone would still be short of its goal by exp(-10) of the distance, up to
    // 0.0002, which is more than this comparison allows, so the knob has to land exactly on its
    // target.
    EXPECT_FLOAT_EQ(threshold->shownAngle, -2.33f);
    EXPECT_NE(start, threshold->shownAngle);

    processor.setValue(idx::threshold, 10.0f);
    panel.tick(panel.lastTick + 10.0);
    // Ten milliseconds are one time constant: the knob covers 63 % of the 4.66 sweep and stands at
    // about 0.62.
    EXPECT_NEAR(threshold->shownAngle, -2.33f + 4.66f * (1.0f - std::exp(-1.0f)), 1.0e-4f);
}

TEST(Panel, TheFallbackTimerOnlyWatchesWhileVerticalBlanksArrive)
{
    // Without a window no vertical blank comes: the timer drives the frames at 120 Hz. While they
    // arrive each of them sets it back by 32 ms and it ticks nothing; 36 ms after they stop it takes
    // over.
    Processor processor;
    Panel panel(processor);
    EXPECT_EQ(panel.getTimerInterval(), Panel::fallbackPeriodMs);
    const double ticked = panel.lastTick;
    // Gives the clock time to move on, as the check below asks for a tick strictly later than the
    // last one.
    juce::Thread::sleep(2);
    panel.timerCallback();
    EXPECT_GT(panel.lastTick, ticked);

    panel.lastVBlank = now();
    const double watched = panel.lastTick;
    panel.timerCallback();
    EXPECT_EQ(panel.lastTick, watched);
    EXPECT_EQ(panel.getTimerInterval(), Panel::watchPeriodMs);

    // One millisecond past the 36 ms limit, so the timer finds the blanks missing, ticks a frame
    // itself and goes back to the short period.
    panel.lastVBlank = now() - 37.0;
    panel.timerCallback();
    EXPECT_GT(panel.lastTick, watched);
    EXPECT_EQ(panel.getTimerInterval(), Panel::fallbackPeriodMs);

    // A blank sets the watch going again at once, from its own time.
    panel.verticalBlank(now(), true);
    EXPECT_EQ(panel.getTimerInterval(), Panel::watchPeriodMs);
}

TEST(Panel, VerticalBlanksOfADisplayWithoutARateArePacedTo60Frames)
{
    // The framework's stand-in for the vertical blank of such a display comes at 100 Hz; a display
    // that reports its rate gets a frame on every blank.
    for (const bool rateKnown : {false, true})
    {
        Processor processor;
        Panel panel(processor);
        // One hundred blanks 10 ms apart make one simulated second. At 60 frames a frame is due
        // every 16.7 ms, which falls between two blanks. Simply waiting until 16.7 ms have passed
        // since the last frame would draw on every second blank and give only 50, so the pacing
        // has to carry the remainder over to reach 60.
        const double start = panel.lastTick + 1000.0;
        int frames = 0;
        for (int i = 0; i < 100; ++i)
        {
            const double before = panel.lastTick;
            panel.verticalBlank(start + 10.0 * i, rateKnown);
            frames += panel.lastTick != before ? 1 : 0;
            // The time of the blank is noted even when its frame is skipped. Otherwise the
            // fallback timer would take skipped blanks for missing ones and start ticking in
            // between.
            EXPECT_EQ(panel.lastVBlank, start + 10.0 * i);
        }
        if (rateKnown)
            EXPECT_EQ(frames, 100);
        else
            EXPECT_NEAR(frames, 60, 1);
    }
}

TEST(Panel, LanguageAndThemeReachEveryControlOnRefresh)
{
    Processor processor;
    Panel panel(processor);
    processor.spanish.store(true);
    processor.lightSkin.store(true);
    // The flags are only stored in the processor; the controls keep their own copies, which
    // refresh() hands out. Nothing changes on screen before that call.
    panel.refresh();
    for (auto* knob : panel.knobs)
    {
        EXPECT_TRUE(knob->spanish);
        EXPECT_TRUE(knob->lightSkin);
    }
    for (auto* action : panel.buttons)
        EXPECT_TRUE(action->lightSkin);
    EXPECT_TRUE(panel.meter.spanish);

    struct Case
    {
        const char* id;
        const char* text;
    };
    // Some texts are the same in both languages and are listed to show that they survive the
    // switch. fromUTF8 is needed for the accented letters, which a plain char pointer would not
    // convert.
    const Case cases[]{{"IN", "ACT"},
                       {"Power", "ACT"},
                       {"Copy", "Copiar"},
                       {"Paste", "Pegar"},
                       {"Advanced", "Avanzado"},
                       {"EXT SC", "SC EXT"},
                       {"LISTEN", "OÍR"},
                       {"LINK", "ENLACE"},
                       {"SOFT", "SUAVE"},
                       {"NORMAL", "NORMAL"},
                       {"A", "A"},
                       {"ahead0", "NO"},
                       {"ahead3", "2"},
                       {"FADE", "FADE OFF"}};
    for (const auto& c : cases)
        EXPECT_EQ(panel.button(c.id)->getButtonText(), juce::String::fromUTF8(c.text)) << c.id;
}

TEST(Panel, OnlyBackgroundAndDisplayDoubleClicksToggleFullScreen)
{
    Processor processor;
    Panel panel(processor);
    int toggles = 0;
    panel.onToggleFullScreen = [&] { ++toggles; };

    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto time = juce::Time::getCurrentTime();
    const auto event = [&](juce::Component* origin, juce::ModifierKeys mods, int clicks)
    {
        // The panel is the component receiving the event, while the originator is the one that was
        // clicked. The handler has to go by the originator, because a click on a child can reach
        // it as well.
        return juce::MouseEvent(source, {100.0f, 240.0f}, mods, 1.0f, 0, 0, 0, 0, &panel, origin, time,
                                {100.0f, 240.0f}, time, clicks, false);
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);

    panel.mouseDoubleClick(event(&panel, left, 2));
    panel.mouseDoubleClick(event(&panel.meter, left, 2));
    panel.mouseDoubleClick(event(&panel.status, left, 2));
    EXPECT_EQ(toggles, 3);
    // A third quick click arrives with a count of 3. Taking it as another double click would undo
    // the switch that the second click has just made.
    panel.mouseDoubleClick(event(&panel, left, 3));
    panel.mouseDoubleClick(event(&panel, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 2));
    panel.mouseDoubleClick(event(panel.knobs[0], left, 2));
    panel.mouseDoubleClick(event(panel.buttons[0], left, 2));
    EXPECT_EQ(toggles, 3);
}

TEST(Panel, MenuResultsTakeEffect)
{
    Processor processor;
    processor.showHelp.store(true);
    Panel panel(processor);
    int width = 0, toggles = 0;
    panel.onApplyWidth = [&](int w) { width = w; };
    panel.onToggleFullScreen = [&] { ++toggles; };

    // A popup menu returns 0 when it is dismissed without a choice, so 0 must do nothing.
    panel.applyMenuResult(0);
    EXPECT_EQ(width, 0);
    // The zoom items use the editor width itself as their ID, so 1260 asks for 1260 pixels. The
    // other IDs are small numbers that cannot be mistaken for a width, and 213 is 210 plus the
    // oversampling choice 3.
    panel.applyMenuResult(1260);
    EXPECT_EQ(width, 1260);
    panel.applyMenuResult(107);
    EXPECT_EQ(toggles, 1);
    panel.applyMenuResult(206);
    EXPECT_TRUE(processor.spanish.load());
    EXPECT_EQ(panel.button("Copy")->getButtonText(), "Copiar");
    panel.applyMenuResult(204);
    EXPECT_FALSE(processor.spanish.load());
    panel.applyMenuResult(205);
    // Item 205 flips the setting, and the height follows within the same call: help was on at the
    // start, so the panel loses its 16 units and is 265 high again.
    EXPECT_FALSE(processor.showHelp.load());
    EXPECT_EQ(panel.getHeight(), 265);
    panel.applyMenuResult(213);
    EXPECT_EQ(processor.oversampling.load(), 3);

    processor.setValue(idx::threshold, -40.0f);
    panel.applyMenuResult(104);
    EXPECT_EQ(processor.otherBank[idx::threshold].load(), -40.0f);
    EXPECT_EQ(panel.statusShown(), "COPIED TO OTHER BANK");
}

// The items of a menu as (id, text, enabled, ticked), submenus flattened after their parent.
juce::StringArray describe(const juce::PopupMenu& menu)
{
    juce::StringArray rows;
    // The true makes the iterator enter submenus right after the item that opens them. Those
    // parent items show up with ID 0, since they cannot be chosen themselves.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.add("---");
        else
            rows.add(juce::String(item.itemID) + " " + item.text + (item.isEnabled ? "" : " (disabled)") +
                     (item.isTicked ? " (ticked)" : ""));
    }
    return rows;
}

// The editor painted at a pixel scale as a window paints it (with the panel's picture), and the panel
// painted straight from its own drawing over black, as it was before it kept a picture.
juce::Image paintThroughCache(Editor& editor, float scale)
{
    // Both painting helpers round the size in the same way, so their images can be compared pixel
    // by pixel. The software image type keeps the renderer the same on every platform and the
    // pixels readable.
    juce::Image image(juce::Image::ARGB, juce::roundToInt((float)editor.getWidth() * scale),
                      juce::roundToInt((float)editor.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    // The editor paints the panel as its child, and JUCE asks a child's cached image to do the
    // drawing if it has one. That is the path this helper is meant to take.
    editor.paintEntireComponent(g, true);
    return image;
}

juce::Image paintDirectly(Editor& editor, float scale)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt((float)editor.getWidth() * scale),
                      juce::roundToInt((float)editor.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // Filled before any transform is added, so black covers the whole image, including edge pixels
    // that the panel covers only partly and blends with what lies beneath.
    g.fillAll(juce::Colours::black);
    g.addTransform(juce::AffineTransform::scale(scale));
    auto& panel = editor.getPanel();
    g.addTransform(panel.getTransform());
    // Calling this on the panel itself goes past its cached image and runs the real paint code. It
    // also leaves out the panel's own transform, which therefore has to be added by hand above,
    // after the pixel scale.
    panel.paintEntireComponent(g, false);
    return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    // Walks over the size of the first image only, so both must have the same size for the count
    // to mean anything.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}

TEST(PanelCache, ShowsExactlyWhatThePanelPaintsThroughEveryKindOfChange)
{
    for (const bool light : {false, true})
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(juce::String(light ? "light" : "dark") + " at " + juce::String(scale) + "x");
            Processor processor;
            processor.lightSkin.store(light);
            processor.showHelp.store(true);
            Editor editor(processor);
            // A width whose scale puts the panel off the whole pixels.
            editor.applyWidth(843);
            auto& panel = editor.getPanel();
            // Besides the pixels, the test reads how often the picture was updated, so it needs
            // the concrete cache type. The assertion also makes sure that the panel has a cache at
            // all, without which both ways of painting would trivially agree.
            auto* cache = dynamic_cast<PanelCache*>(panel.getCachedComponentImage());
            ASSERT_NE(cache, nullptr);
            double clock = panel.lastTick;

            const auto expectSame = [&](const char* after)
            {
                SCOPED_TRACE(after);
                // The direct painting contains the panel and nothing else, so any other child of
                // the editor would show up as a difference.
                for (auto* child : editor.getChildren())
                    child->setVisible(child == &panel); // the resizer corner is the editor's
                EXPECT_EQ(differingPixels(paintThroughCache(editor, scale), paintDirectly(editor, scale)), 0);
            };
            expectSame("the first paint");

            // A lamp, a knob gliding to a new value, the clip LED and the bypass veil.
            processor.setValue(idx::analog, 1.0f);
            processor.setValue(idx::threshold, -30.0f);
            processor.getTelemetry().clipLatch.store(true);
            // Six frames of 16.7 ms make 100 ms. The knob, with its 10 ms time constant, has
            // arrived by then, while the clip lamp is still within its 260 ms.
            for (int frame = 0; frame < 6; ++frame)
                panel.tick(clock += 16.7);
            // Read after the ticks and before painting, so the increase checked below shows that
            // the picture was really renewed and the images do not agree merely because nothing
            // changed.
            const int updates = cache->updates();
            expectSame("a lamp, a knob and the clip LED");
            EXPECT_GT(cache->updates(), updates);

            processor.setValue(idx::bypass, 1.0f);
            panel.refresh();
            expectSame("bypass");

            // The skin, the language and the advanced section change the background under the
            // live displays too.
            processor.setValue(idx::bypass, 0.0f);
            processor.lightSkin.store(!light);
            processor.spanish.store(true);
            panel.refresh();
            expectSame("the other skin in Spanish");
            panel.setAdvanced(1);
            for (int frame = 0; frame < 3; ++frame)
                panel.tick(clock += 16.7);
            expectSame("the advanced section");

            // The meter alone moving leaves the picture as it is.
            const int settled = cache->updates();
            processor.getTelemetry().inPeakL.store(0.5f);
            processor.getTelemetry().grPeak.store(9.0f);
            panel.tick(clock += 16.7);
            paintThroughCache(editor, scale);
            EXPECT_EQ(cache->updates(), settled);
            // The count stayed the same and the pixels still match, so the needle must be drawn
            // live over the kept picture and not be part of it.
            expectSame("the needle moved");
        }
}

TEST(PanelPainting, ALayoutSwitchPaintsWhatAFreshPanelInThatLayoutPaints)
{
    // The background picture keeps the rows both layouts share across a switch; every pixel must
    // still be what a panel opened in the layout shows. Widths whose scales put the panel's bottom
    // inside a pixel, at the plain and the doubled pixel scale.
    for (const int width : {843, 1680})
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(juce::String(width) + " px at " + juce::String(scale) + "x");
            const auto fresh = [&](int advanced)
            {
                // Builds a new editor for each reference image and switches the layout before the
                // first painting, so no background from the other layout can have been kept.
                Processor processor;
                Editor editor(processor);
                editor.applyWidth(width);
                editor.getPanel().setAdvanced(advanced);
                return paintDirectly(editor, scale);
            };
            const auto advanced = fresh(1), normal = fresh(0);

            Processor processor;
            Editor editor(processor);
            editor.applyWidth(width);
            auto& panel = editor.getPanel();
            // The result is dropped on purpose. This painting creates the background of the normal
            // layout, and without it the switch would have no rows to carry over and the
            // comparison would prove nothing.
            paintDirectly(editor, scale);
            panel.setAdvanced(1);
            EXPECT_EQ(differingPixels(paintDirectly(editor, scale), advanced), 0) << "opened";
            panel.setAdvanced(0);
            EXPECT_EQ(differingPixels(paintDirectly(editor, scale), normal), 0) << "closed again";
        }
}

TEST(SettingsMenuBuild, ItemsIdsAndTicksInBothLanguages)
{
    MenuTheme theme;
    SettingsMenuState state;
    // 840 is 100 %, so 1050 is 125 % and gets the tick. Oversampling is an index: 2 gives ID 212,
    // labelled 4×. History IDs are 110 plus the seconds, so 6 s is 116. Code that handles the
    // chosen ID relies on these sums.
    state.editorWidth = 1050;
    state.oversampling = 2;
    state.historySeconds = 6;
    EXPECT_EQ(
        describe(buildSettingsMenu(state, theme)).joinIntoString("|"),
        juce::String::fromUTF8("672 80%|840 100%|1050 125% (ticked)|1260 150%|1680 200%|---|"
                               "0 Oversampling|210 1×|211 2×|212 4× (ticked)|213 8×|206 Español|"
                               "107 Full Screen|0 More|205 Help strip (ticked)|104 Copy to other bank|"
                               "101 Open preset...|102 Save preset...|0 History|111 1 s|113 3 s|115 5 s|"
                               "116 6 s (ticked)|120 10 s"));

    state.spanish = true;
    // In full screen the width is not free to choose, so the zoom steps are disabled and lose
    // their tick even though editorWidth is still 1050. The language item always offers the other
    // language, with an ID of its own: 206 for Spanish and 204 for English.
    state.fullScreen = true;
    state.showHelp = false;
    state.historySeconds = 10;
    EXPECT_EQ(
        describe(buildSettingsMenu(state, theme)).joinIntoString("|"),
        juce::String::fromUTF8("672 80% (disabled)|840 100% (disabled)|1050 125% (disabled)|"
                               "1260 150% (disabled)|1680 200% (disabled)|---|0 Sobremuestreo|210 1×|"
                               "211 2×|212 4× (ticked)|213 8×|204 English|107 Salir de pantalla completa|"
                               "0 Más|205 Ayuda inferior|104 Copiar al otro banco|101 Abrir preset...|"
                               "102 Guardar preset...|0 Historial|111 1 s|113 3 s|115 5 s|116 6 s|"
                               "120 10 s (ticked)"));

    // At a width that matches no zoom step nothing is ticked.
    state.fullScreen = false;
    state.editorWidth = 1000;
    EXPECT_FALSE(describe(buildSettingsMenu(state, theme)).joinIntoString("|").contains("% (ticked)"));
}

TEST(SettingsMenuBuild, ThemeColoursAndFont)
{
    MenuTheme theme;
    EXPECT_EQ(theme.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xfffafafau);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::textColourId).getARGB(), 0xff111418u);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xffe6e6e6u);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::highlightedTextColourId).getARGB(), 0xff111418u);
    EXPECT_FLOAT_EQ(theme.getPopupMenuFont().getHeight(), 15.5f);

    // A ticked item shows a dot at (13, half the height) instead of a tick mark.
    juce::Image item(juce::Image::ARGB, 200, 25, true);
    {
        juce::Graphics g(item);
        theme.drawPopupMenuItem(g, {0, 0, 200, 25}, false, true, false, true, false, "100%", {}, nullptr,
                                nullptr);
    }
    EXPECT_EQ(item.getPixelAt(13, 12).getARGB(), 0xff111418u);
}

TEST(PanelPainting, NoiseIsFixedTheLampLightsAndTheAdvancedBackdropFollowsTheLayout)
{
    const auto a = makeNoiseTexture();
    const auto b = makeNoiseTexture();
    // Has to hold before the loop, because reading outside an image gives a transparent pixel and
    // two images that are too small would pass as equal.
    ASSERT_EQ(a.getWidth(), 384);
    // Steps of 17 across and seven times the column down, wrapped at 384, spread the 23 samples
    // over the whole texture: (17, 119), (34, 238), (51, 357), (68, 92) and so on.
    for (int i = 0; i < 384; i += 17)
        EXPECT_EQ(a.getPixelAt(i, (i * 7) % 384), b.getPixelAt(i, (i * 7) % 384));

    // The lamp's own region holds the whole LED: lit, it is red at its centre (822 - 116, 172.5).
    juce::Image canvas(juce::Image::ARGB, 750, 265, true);
    {
        juce::Graphics g(canvas);
        // Nothing outside the lamp's region can be drawn, as when only that region is repainted.
        // If it did not cover the centre of the LED, the pixel read below would stay transparent
        // and the red check would fail.
        g.reduceClipRegion(clipLampArea);
        paintPanel(g, a, true, false, 0, false);
    }
    const auto led = canvas.getPixelAt(706, 172);
    EXPECT_GT((int)led.getRed(), (int)led.getBlue() + 80);

    // The advanced backdrop exists only in the advanced layout.
    juce::Image tall(juce::Image::ARGB, 750, 391, true);
    {
        juce::Graphics g(tall);
        paintPanel(g, a, false, false, 0, false);
    }
    // The normal layout ends at 265, so row 330 must stay untouched although the canvas reaches
    // that far. This has to be checked before the advanced painting, which goes onto the same
    // image without clearing it.
    EXPECT_EQ(tall.getPixelAt(300, 330).getAlpha(), 0);
    {
        juce::Graphics g(tall);
        paintPanel(g, a, false, false, 1, false);
    }
    EXPECT_EQ(tall.getPixelAt(300, 330).getAlpha(), 255);
}

} // namespace
} // namespace trv
