#include "EditorTestSupport.h"

#include "editor/Panel.h"
#include "engine/Params.h"

#include <gtest/gtest.h>

namespace trv
{
namespace
{

TEST(Panel, HeightsFollowTheLayoutAndTheHelpSetting)
{
    Processor processor;
    processor.showHelp.store(false);
    Panel panel(processor);
    EXPECT_EQ(panel.getWidth(), 750);
    EXPECT_EQ(panel.getHeight(), 265);

    int appliedWidth = -1;
    panel.onApplyWidth = [&](int w) { appliedWidth = w; };
    panel.setAdvanced(1);
    EXPECT_EQ(panel.getHeight(), 391);
    EXPECT_NE(appliedWidth, -1);
    for (auto* knob : panel.knobs)
        EXPECT_EQ(knob->isVisible(), true) << knob->getComponentID();

    processor.showHelp.store(true);
    panel.refresh();
    EXPECT_EQ(panel.getHeight(), 407);

    panel.setAdvanced(0);
    EXPECT_EQ(panel.getHeight(), 281);
    for (auto* knob : panel.knobs)
        EXPECT_EQ(knob->isVisible(), !knob->compact) << knob->getComponentID();
}

TEST(Panel, KnobsSitAtTheirAnchors)
{
    Processor processor;
    Panel panel(processor);
    ASSERT_EQ(panel.knobs.size(), 14);

    struct Case
    {
        const char* id;
        juce::Rectangle<float> area;
    };
    const Case cases[]{
        {"threshold", {233, 52, 78, 92}}, {"range", {545, 52, 78, 92}}, {"mix", {233, 150, 78, 92}},
        {"fadeRate", {545, 150, 78, 92}}, {"knee", {539, 292, 52, 72}}, {"drive", {692, 292, 52, 72}},
    };
    for (const auto& c : cases)
    {
        auto* knob = dynamic_cast<Rotary*>(panel.findChildWithID(c.id));
        ASSERT_NE(knob, nullptr) << c.id;
        const auto shown = panel.getLocalArea(knob, knob->getLocalBounds().toFloat());
        EXPECT_NEAR(shown.getX(), c.area.getX(), 0.001f) << c.id;
        EXPECT_NEAR(shown.getY(), c.area.getY(), 0.001f) << c.id;
        EXPECT_NEAR(shown.getWidth(), c.area.getWidth(), 0.001f) << c.id;
        EXPECT_NEAR(shown.getHeight(), c.area.getHeight(), 0.001f) << c.id;
    }
}

TEST(Panel, FlashMessagesAreLocalisedAndExpire)
{
    Processor processor;
    Panel panel(processor);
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

    panel.statusUntil = juce::Time::getMillisecondCounterHiRes() - 1.0;
    panel.refresh();
    EXPECT_EQ(panel.statusShown(), "GR 0.0 dB   ENT  -inf   SAL -inf");
}

TEST(Panel, LanguageAndThemeReachTheKnobsOnRefresh)
{
    Processor processor;
    Panel panel(processor);
    processor.spanish.store(true);
    processor.lightSkin.store(true);
    panel.refresh();
    for (auto* knob : panel.knobs)
    {
        EXPECT_TRUE(knob->spanish);
        EXPECT_TRUE(knob->lightSkin);
    }
}

TEST(Panel, OnlyBackgroundDoubleClicksToggleFullScreen)
{
    Processor processor;
    Panel panel(processor);
    int toggles = 0;
    panel.onToggleFullScreen = [&] { ++toggles; };

    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&](juce::Component* origin, juce::ModifierKeys mods, int clicks)
    {
        return juce::MouseEvent(source, {100.0f, 240.0f}, mods, 1.0f, 0, 0, 0, 0, &panel, origin, now,
                                {100.0f, 240.0f}, now, clicks, false);
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);

    panel.mouseDoubleClick(event(&panel, left, 2));
    EXPECT_EQ(toggles, 1);
    panel.mouseDoubleClick(event(&panel, left, 3));
    panel.mouseDoubleClick(event(&panel, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 2));
    panel.mouseDoubleClick(event(panel.knobs[0], left, 2));
    EXPECT_EQ(toggles, 1);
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
    EXPECT_FLOAT_EQ(threshold->shownAngle, -2.33f);
    EXPECT_NE(start, threshold->shownAngle);

    processor.setValue(idx::threshold, 10.0f);
    panel.tick(panel.lastTick + 10.0);
    EXPECT_NEAR(threshold->shownAngle, -2.33f + 4.66f * (1.0f - std::exp(-1.0f)), 1.0e-4f);
}

} // namespace
} // namespace trv
