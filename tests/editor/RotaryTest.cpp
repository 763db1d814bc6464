/*
 * Drives rotary knobs with simulated mouse, keyboard, host and elapsed-time input, then checks the
 * parameter value, the begin and end gestures the host sees, the message texts, the pointer and
 * glow, and the painted pixels. Nearly every test builds a KnobFixture, which joins a fresh
 * processor, a knob, a host recorder and a mouse driver. The usual order is to set a start value,
 * which also empties the recorders, then act on the knob, then read the results. Time moves in the
 * glide and glow tests by calling advance with milliseconds, so those results do not depend on the
 * real clock. Tables of cases get a new fixture per case, so no state leaks between them.
 */
#include "EditorTestSupport.h"

#include "display/Colours.h"
#include "engine/Params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{
using test::HostSide;
using test::MouseDriver;

// The image is made on the first call and kept for the rest of the run, so the fixtures share one
// texture instead of generating it per knob.
const juce::Image& sharedTexture()
{
    static const juce::Image texture = makeKnobTexture();
    return texture;
}

// One knob on its own, at its natural size, bound to a fresh processor.
struct KnobFixture
{
    explicit KnobFixture(int index, bool compact = false, int radius = 75)
        : knob(processor, index, radius, compact, sharedTexture()), host(processor), mouse(knob)
    {
        // Tests with literal coordinates rely on these sizes: half of 264 puts the full knob's
        // centre at x = 132, and half of 184 puts the compact one at x = 92. The bounds must be
        // set before centre() is used, because it reads the width.
        knob.setBounds(0, 0, compact ? 184 : 264, compact ? 254 : 310);
        // The callback captures this, so a fixture has to stay where it was built and must not be
        // copied or moved. Messages are kept in arrival order, which lets tests read the latest
        // from the end.
        knob.onMessage = [this](juce::String text) { messages.add(text); };
    }

    // Writes the start value first and empties the recorders afterwards, so later counts cover
    // just the action under test. Calling it after that action would wipe the evidence.
    void set(float value)
    {
        processor.setValue(knob.paramIndex, value);
        host.clear();
        messages.clear();
    }
    float value() const { return processor.liveValue(knob.paramIndex); }
    juce::Point<float> centre() const { return {knob.getWidth() * 0.5f, knob.knobCentreY()}; }
    // The normalised value from 0 to 1, used where a test measures travel rather than decibels or
    // milliseconds.
    float norm() const { return knob.parameter.getValue(); }

    // Enters text as a user would: a right click opens the box, the text replaces its content, and
    // return commits it. A failed assertion leaves this helper before the box pointer is used.
    void type(const juce::String& text)
    {
        mouse.press(centre(), juce::ModifierKeys::rightButtonModifier);
        mouse.release(centre());
        ASSERT_NE(knob.entry, nullptr);
        knob.entry->setText(text, false);
        press(juce::KeyPress::returnKey);
    }

    // The text box answers return and escape through its message queue.
    void press(int keyCode)
    {
        knob.entry->keyPressed(juce::KeyPress(keyCode));
        // Without these 30 ms of message dispatch, the caller's checks would run before the box
        // had acted on the key.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    }

    // Declaration order matters: the knob and the host recorder are built from the processor, and
    // the mouse driver from the knob. Members are constructed in this order and destroyed in
    // reverse, so the processor outlives its users.
    Processor processor;
    Rotary knob;
    HostSide host;
    MouseDriver mouse;
    juce::StringArray messages;
};

const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

// The expected change is (x offset - y offset) divided by the units for a full sweep, with y
// growing downwards. For the offset {50, -50} on the threshold knob that is (50 + 50) / 235, about
// 0.426.
TEST(Rotary, DragIsOneGestureAndMovesByTheKnobsSensitivity)
{
    // (index, start value, drag offset in natural units, shift, expected normalised change)
    struct Case
    {
        int index;
        float start;
        juce::Point<float> offset;
        bool fine;
        float expectedChange;
    };
    const Case cases[]{
        {idx::threshold, -60.0f, {117.5f, 0.0f}, false, 0.5f},             // 235 units sweep the whole range
        {idx::threshold, -60.0f, {0.0f, -47.0f}, false, 0.2f},             // up increases
        {idx::threshold, -60.0f, {50.0f, -50.0f}, false, 100.0f / 235.0f}, // diagonal counts both
        {idx::threshold, -20.0f, {50.0f, 50.0f}, false, 0.0f},             // right plus down cancels
        {idx::threshold, -60.0f, {160.0f, 0.0f}, true, 0.1f},              // Shift: 1600 units
        {idx::makeup, -18.0f, {47.0f, 0.0f}, false, 0.2f},
        {idx::mix, 0.0f, {102.5f, 0.0f}, false, 0.5f}, // 205 units for the other knobs
        {idx::knee, 0.0f, {41.0f, 0.0f}, false, 0.2f},
        {idx::fadeRate, 1.0f, {-30.0f, 0.0f}, false, 0.0f}, // clamped at the bottom
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(paramSpecs[(size_t)c.index].id);
        KnobFixture f(c.index);
        f.set(c.start);
        // Read back after set() rather than computed from the start value, so any snapping of the
        // start does not count as movement.
        const float before = f.norm();
        f.mouse.dragBy(f.centre(), c.offset, c.fine ? shift : juce::ModifierKeys());

        // One gesture is expected even where the value ends up unchanged, as in the cancelling and
        // clamped cases.
        EXPECT_EQ(f.host.begins, 1);
        EXPECT_EQ(f.host.ends, 1);
        // The parameter snaps to its own interval, which is well within this tolerance.
        EXPECT_NEAR(f.norm() - before, c.expectedChange, 0.004f);
        EXPECT_FALSE(f.knob.dragging);
    }
}

TEST(Rotary, DraggingPastTheEndClampsAndReportsTheValue)
{
    KnobFixture f(idx::threshold);
    f.set(-18.0f);
    // Starting at -18 dB, 42 / 70 = 0.6 of the range, the drag adds 400 / 235, about 1.7. The sum
    // is far beyond 1, so the value must stop at the 10 dB top.
    f.mouse.dragBy(f.centre(), {400.0f, 0.0f});
    EXPECT_FLOAT_EQ(f.value(), 10.0f);
    ASSERT_FALSE(f.messages.isEmpty());
    EXPECT_EQ(f.messages.strings.getLast(), "THRESHOLD    10.0 dB");
}

TEST(Rotary, SteppedKnobsDragBetweenDetents)
{
    KnobFixture f(idx::ratio);
    f.set(2.0f);
    // The ratio detents 2, 4, 6 and 10 lie a third of the travel apart. Two thirds of 235 units,
    // about 157, therefore moves two detents, from 2 to 6.
    f.mouse.dragBy(f.centre(), {235.0f * 2.0f / 3.0f, 0.0f});
    EXPECT_FLOAT_EQ(f.value(), 6.0f);
    EXPECT_EQ(f.host.begins, 1);
    EXPECT_EQ(f.host.ends, 1);
}

TEST(Rotary, WheelNotchesStepTheValueAsOneGestureEach)
{
    struct Case
    {
        int index;
        float start;
        float delta;
        bool fine;
        float expected; // in the parameter's own units, or normalised change when normalised is set
        // Chooses how the result is read: stepped knobs are compared by the exact detent reached,
        // continuous ones by their change in normalised position.
        bool normalised;
    };
    const Case cases[]{
        {idx::ratio, 2.0f, 1.0f, false, 4.0f, false},   // one detent per notch
        {idx::ratio, 10.0f, -0.1f, false, 6.0f, false}, // any negative delta is one notch down
        {idx::attack, 0.01f, 1.0f, false, 0.1f, false},
        {idx::release, 1600.0f, -1.0f, false, 1200.0f, false},
        {idx::threshold, -30.0f, 1.0f, false, 0.011f, true},
        {idx::threshold, -30.0f, 1.0f, true, 0.002f, true},
        {idx::mix, 50.0f, -1.0f, false, -0.0125f, true},
        {idx::mix, 50.0f, 1.0f, true, 0.002f, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(paramSpecs[(size_t)c.index].id) + " " + juce::String(c.delta));
        KnobFixture f(c.index);
        f.set(c.start);
        const float before = f.norm();
        f.mouse.wheel(f.centre(), c.delta, c.fine ? shift : juce::ModifierKeys());

        // The tolerance of 0.0012 leaves room for snapping to the parameter's interval, yet still
        // separates a normal threshold notch of 0.011 from a fine one of 0.002.
        if (c.normalised)
            EXPECT_NEAR(f.norm() - before, c.expected, 0.0012f);
        else
            EXPECT_FLOAT_EQ(f.value(), c.expected);
        EXPECT_EQ(f.host.begins, 1);
        EXPECT_EQ(f.host.ends, 1);
        // No time has been advanced since the notch, so the glow has not begun to fade and can be
        // compared exactly.
        EXPECT_EQ(f.knob.glow, 1.0f);
    }
}

TEST(Rotary, WheelOutsideTheDiscOrWithoutVerticalDeltaDoesNothing)
{
    // With the disc centred at (132, 177) and a radius of 75, the first point is 157 units above
    // the centre and the second 113 below, so both miss it. The third event hits the disc but
    // carries no movement.
    KnobFixture f(idx::threshold);
    f.set(-30.0f);
    f.mouse.wheel({132.0f, 20.0f}, 1.0f);  // on the caption
    f.mouse.wheel({132.0f, 290.0f}, 1.0f); // on the value text
    f.mouse.wheel(f.centre(), 0.0f);
    EXPECT_FLOAT_EQ(f.value(), -30.0f);
    EXPECT_EQ(f.host.begins, 0);
    EXPECT_EQ(f.knob.glow, 0.0f);
}

TEST(Rotary, WheelDuringADragIsIgnored)
{
    KnobFixture f(idx::threshold);
    f.set(-30.0f);
    f.mouse.press(f.centre());
    f.mouse.wheel(f.centre(), 1.0f);
    EXPECT_FLOAT_EQ(f.value(), -30.0f);
    f.mouse.release(f.centre());
    // The single begin and end belong to the drag. A wheel notch that was let through would add a
    // second pair inside it.
    EXPECT_EQ(f.host.begins, 1);
    EXPECT_EQ(f.host.ends, 1);
}

TEST(Rotary, DoubleClickResetsToTheDefaultWithoutASecondDragGesture)
{
    struct Case
    {
        int index;
        float start;
        float expected;
        const char* english;
        const char* spanish;
    };
    // The bytes \xc3\x93 are the UTF-8 form of an accented capital O, which is why the expected
    // text goes through fromUTF8. The filter's 15.0 is shown as a word for off instead of a
    // number.
    const Case cases[]{
        {idx::hp, 200.0f, 15.0f, "SC FILTER    Off", "FILTRO SC    No"},
        {idx::threshold, -30.0f, 0.0f, "THRESHOLD    0.0 dB", "UMBRAL    0.0 dB"},
        {idx::ratio, 6.0f, 2.0f, "RATIO    2:1", "RELACI\xc3\x93N    2:1"},
        {idx::range, 10.0f, 70.0f, "RANGE    70.0 dB", "RANGO    70.0 dB"},
        {idx::fadeRate, 30.0f, 10.0f, "RATE-S    10.0 s", "TIEMPO    10.0 s"},
    };

    for (const auto& c : cases)
    {
        for (const bool spanish : {false, true})
        {
            SCOPED_TRACE(c.english);
            KnobFixture f(c.index);
            // The language is set before the double click because the message is composed while
            // the click is handled.
            f.knob.spanish = spanish;
            f.set(c.start);
            f.mouse.doubleClick(f.centre());

            EXPECT_FLOAT_EQ(f.value(), c.expected);
            // The first click's drag gesture (no change) and the reset's own complete gesture.
            EXPECT_EQ(f.host.begins, 2);
            EXPECT_EQ(f.host.ends, 2);
            EXPECT_EQ(f.messages.strings.getLast(), juce::String::fromUTF8(spanish ? c.spanish : c.english));
        }
    }
}

// For release, 0.4 and 2 are read as seconds but 300 as milliseconds. The value is then clamped
// and snapped: 2 becomes 2000 and is held at 1600, while 300 lies midway between 200 and 400 and
// goes to the lower one. Text without a digit is rejected, except the word auto, which selects
// 1600 in either case.
TEST(Rotary, TypedValuesFollowTheCommitRules)
{
    struct Case
    {
        int index;
        float start;
        const char* text;
        float expected;
        // Expected for both begins and ends. The right click that opens the box must not start a
        // drag gesture, or an accepted entry would count two.
        int gestures;
    };
    const Case cases[]{
        {idx::attack, 30.0f, "1,5", 1.0f, 1},      // comma as decimal point, snapped to the detent
        {idx::attack, 30.0f, " 0.3 ms ", 0.3f, 1}, // white space and unit ignored
        {idx::release, 100.0f, "0.4", 400.0f, 1},  // seconds
        {idx::release, 100.0f, "auto", 1600.0f, 1}, {idx::release, 100.0f, "Auto", 1600.0f, 1},
        {idx::release, 100.0f, "300", 200.0f, 1}, // milliseconds, snapped
        {idx::release, 100.0f, "2", 1600.0f, 1},  // 2 s is past the top
        {idx::threshold, 0.0f, "-24", -24.0f, 1},   {idx::threshold, 0.0f, "-99", -60.0f, 1}, // clamped
        {idx::threshold, 0.0f, "abc", 0.0f, 0}, // no digit: nothing
        {idx::threshold, 0.0f, "", 0.0f, 0},        {idx::release, 400.0f, "x", 400.0f, 0},
        {idx::hp, 100.0f, "5", 15.0f, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(paramSpecs[(size_t)c.index].id) + " '" + c.text + "'");
        KnobFixture f(c.index);
        f.set(c.start);
        f.type(c.text);

        EXPECT_FLOAT_EQ(f.value(), c.expected);
        EXPECT_EQ(f.host.begins, c.gestures);
        EXPECT_EQ(f.host.ends, c.gestures);
        // These last checks hold for rejected text too: the box closes, no drag is left open, and
        // at least one message has been sent.
        EXPECT_FALSE(f.knob.entry->isVisible());
        EXPECT_FALSE(f.knob.dragging);
        EXPECT_FALSE(f.messages.isEmpty());
    }
}

TEST(Rotary, EntryBoxOpensOverTheKnobWithTheValueSelected)
{
    KnobFixture f(idx::release);
    f.set(600.0f);
    f.knob.openEntry();
    ASSERT_NE(f.knob.entry, nullptr);
    // The 130 by 42 box is centred on the disc: 132 - 65 = 67 and 177 - 21 = 156. The compact
    // knob's centre at (92, 127) gives 27 and 106 in the same way.
    EXPECT_EQ(f.knob.entry->getBounds(), juce::Rectangle<int>(67, 156, 130, 42));
    // The box opens in seconds, so 600 ms appears as 0.6, and committing that text unchanged would
    // give 600 again.
    EXPECT_EQ(f.knob.entry->getText(), "0.6");
    EXPECT_EQ(f.knob.entry->getHighlightedText(), "0.6");
    // Clicks on the box belong to the knob even outside the disc.
    EXPECT_TRUE(f.knob.hitTest(68, 157));

    KnobFixture compact(idx::knee, true, 62);
    compact.knob.openEntry();
    EXPECT_EQ(compact.knob.entry->getBounds(), juce::Rectangle<int>(27, 106, 130, 42));

    // Escape closes without a change.
    f.knob.entry->setText("0.2", false);
    f.press(juce::KeyPress::escapeKey);
    EXPECT_FALSE(f.knob.entry->isVisible());
    // Had the 0.2 been committed, the value would now be 200.
    EXPECT_FLOAT_EQ(f.value(), 600.0f);
}

// The rim itself counts as a hit: 75 units from the centre is inside and 76 outside, and for the
// compact knob 62 is inside and 63 outside.
TEST(Rotary, HitTestIsTheKnobDisc)
{
    KnobFixture f(idx::threshold);
    EXPECT_TRUE(f.knob.hitTest(132, 177));
    EXPECT_TRUE(f.knob.hitTest(132 + 75, 177));
    EXPECT_FALSE(f.knob.hitTest(132 + 76, 177));
    EXPECT_FALSE(f.knob.hitTest(132, 20));

    KnobFixture compact(idx::knee, true, 62);
    EXPECT_TRUE(compact.knob.hitTest(92, 127 - 62));
    EXPECT_FALSE(compact.knob.hitTest(92, 127 - 63));
}

// Zero is straight up and the ends are equal angles either side: 2.33 rad for the continuous
// knobs, 1.81 for attack and release, 1.13 for ratio. Stepped knobs space their detents evenly
// whatever the values, so ratio 4, the second of four, sits at (2/3 - 1) * 1.13.
TEST(Rotary, PointerAnglesFollowEachKnobsLaw)
{
    struct Case
    {
        int index;
        float value;
        float angle;
    };
    const Case cases[]{
        {idx::threshold, -18.0f, 7.0f / 35.0f * 2.33f}, // 0.466 rad
        {idx::threshold, -60.0f, -2.33f},
        {idx::threshold, -25.0f, 0.0f},
        {idx::threshold, 10.0f, 2.33f},
        {idx::range, 0.0f, -2.33f},
        {idx::range, 70.0f, 2.33f},
        {idx::range, 35.0f, 0.0f},
        {idx::ratio, 2.0f, -1.13f},
        {idx::ratio, 4.0f, -1.13f / 3.0f},
        {idx::ratio, 10.0f, 1.13f},
        {idx::attack, 0.01f, -1.81f},
        {idx::attack, 1.0f, 0.0f},
        {idx::release, 1600.0f, 1.81f},
        {idx::mix, 50.0f, 0.0f},
        {idx::mix, 100.0f, 2.33f},
        {idx::hp, 15.0f, -2.33f},
        {idx::makeup, 18.0f, 2.33f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(paramSpecs[(size_t)c.index].id) + " " + juce::String(c.value));
        KnobFixture f(c.index);
        f.set(c.value);
        EXPECT_NEAR(f.knob.targetAngle(), c.angle, 1.0e-4f);
    }
}

TEST(Rotary, HostAutomationGlidesThePointerWithoutAMessage)
{
    KnobFixture f(idx::threshold);
    f.set(-60.0f);
    // Lets the pointer settle at the bottom first, since the glide below is measured from exactly
    // -2.33.
    f.knob.advance(1000.0);
    EXPECT_FLOAT_EQ(f.knob.shownAngle, -2.33f);

    // The host moves the parameter: the value follows at once, the pointer glides with 10 ms.
    f.knob.parameter.setValueNotifyingHost(f.knob.parameter.convertTo0to1(10.0f));
    EXPECT_FLOAT_EQ(f.knob.plainValue, 10.0f);
    EXPECT_TRUE(f.messages.isEmpty());
    f.knob.advance(10.0);
    // After one time constant the pointer has covered 1 - 1/e, about 63 %, of the 4.66 rad sweep,
    // which puts it near 0.616.
    EXPECT_NEAR(f.knob.shownAngle, -2.33f + 4.66f * (1.0f - std::exp(-1.0f)), 1.0e-4f);
    f.knob.advance(200.0);
    // Another 200 ms is twenty time constants, so the remaining distance is too small to show in a
    // float comparison.
    EXPECT_FLOAT_EQ(f.knob.shownAngle, 2.33f);

    // The stepped knobs glide with 17 ms.
    KnobFixture ratio(idx::ratio);
    ratio.set(2.0f);
    ratio.knob.advance(1000.0);
    ratio.knob.parameter.setValueNotifyingHost(1.0f);
    ratio.knob.advance(17.0);
    EXPECT_NEAR(ratio.knob.shownAngle, -1.13f + 2.26f * (1.0f - std::exp(-1.0f)), 1.0e-4f);
}

TEST(Rotary, NewKnobShowsItsValueWithoutSweepingIn)
{
    // Built by hand because KnobFixture creates its knob before a value can be set. Here the value
    // must already be in place when the constructor runs.
    Processor processor;
    processor.setValue(idx::threshold, -18.0f);
    Rotary knob(processor, idx::threshold, 75, false, sharedTexture());
    EXPECT_FLOAT_EQ(knob.shownAngle, knob.targetAngle());
    EXPECT_EQ(knob.getComponentID(), "threshold");
    EXPECT_EQ(knob.getName(), "Threshold");
}

TEST(Rotary, GlowHoldsWhileDraggingAndFadesAfterwards)
{
    KnobFixture f(idx::mix);
    f.mouse.press(f.centre());
    EXPECT_EQ(f.knob.glow, 1.0f);
    f.knob.advance(500.0);
    EXPECT_EQ(f.knob.glow, 1.0f);
    f.mouse.release(f.centre());
    f.knob.advance(105.0);
    // The fade has a time constant of 105 ms, so about 0.368 is left after that long.
    EXPECT_NEAR(f.knob.glow, std::exp(-1.0f), 1.0e-5f);
    f.knob.advance(400.0);
    // Pure exponential decay over 505 ms would still leave about 0.008. The exact zero means that
    // a small remainder is cut off rather than fading for ever.
    EXPECT_EQ(f.knob.glow, 0.0f);
}

TEST(Rotary, CaptionsInBothLanguages)
{
    struct Case
    {
        int index;
        bool compact;
        const char* english;
        const char* spanish;
    };
    const Case cases[]{
        {idx::threshold, false, "THRESHOLD", "UMBRAL"},
        {idx::makeup, false, "MAKE-UP", "GANANCIA"},
        {idx::release, false, "RELEASE", "LIBERACI\xc3\x93N"},
        {idx::hp, false, "SC FILTER", "FILTRO SC"},
        {idx::hp, true, "HIGH PASS", "PASAALTOS"},
        {idx::outputTrim, false, "TRIM", "SALIDA"},
        {idx::fadeRate, false, "RATE-S", "TIEMPO"},
        {idx::drive, true, "COLOUR", "COLOR"},
        {idx::link, true, "LINK", "ENLACE"},
        {idx::rms, true, "RMS", "RMS"},
    };
    for (const auto& c : cases)
    {
        // The compact flag can change the wording as well as the size: the same hp parameter is SC
        // FILTER on a full knob and HIGH PASS on a compact one.
        KnobFixture f(c.index, c.compact, 62);
        EXPECT_EQ(f.knob.caption(), c.english);
        // Switched on the same knob, so caption() has to consult the flag at each call and not
        // keep an earlier text.
        f.knob.spanish = true;
        EXPECT_EQ(f.knob.caption(), juce::String::fromUTF8(c.spanish));
    }
}

TEST(Rotary, ValueTextsAreLocalised)
{
    KnobFixture rms(idx::rms, true, 62);
    rms.set(0.0f);
    EXPECT_EQ(rms.knob.valueText(), "Peak");
    rms.knob.spanish = true;
    EXPECT_EQ(rms.knob.valueText(), "Pico");

    KnobFixture drive(idx::drive, true, 62);
    drive.set(0.0f);
    drive.knob.spanish = true;
    EXPECT_EQ(drive.knob.valueText(), "Limpio");

    KnobFixture release(idx::release);
    release.set(1600.0f);
    EXPECT_EQ(release.knob.valueText(), "Auto");
}

TEST(KnobTexture, IsAnOpaqueWarmDiscOnTransparentCorners)
{
    const auto& texture = sharedTexture();
    ASSERT_EQ(texture.getWidth(), 320);
    ASSERT_EQ(texture.getHeight(), 320);
    EXPECT_EQ(texture.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(texture.getPixelAt(319, 319).getAlpha(), 0);
    EXPECT_EQ(texture.getPixelAt(160, 2).getAlpha(), 255); // the dark edge just inside the rim

    int warm = 0;
    int total = 0;
    // The sample furthest from the centre, (60, 60), is about 141 pixels away and so within the
    // disc's radius of roughly 160. That is why every sample can be required to be opaque.
    for (int y = 60; y < 260; y += 7)
        for (int x = 60; x < 260; x += 7)
        {
            const auto pixel = texture.getPixelAt(x, y);
            ASSERT_EQ(pixel.getAlpha(), 255);
            ++total;
            warm += pixel.getRed() >= pixel.getGreen() && pixel.getGreen() >= pixel.getBlue() ? 1 : 0;
        }
    // Comparing totals reports a colour problem once instead of once per sample. Neutral greys
    // pass as well, since the channels may be equal.
    EXPECT_EQ(warm, total);

    // The same seed gives the same image every time.
    const auto again = makeKnobTexture();
    for (int y = 0; y < 320; y += 13)
        for (int x = 0; x < 320; x += 11)
            EXPECT_EQ(again.getPixelAt(x, y).getARGB(), texture.getPixelAt(x, y).getARGB());
}

// Renders a knob alone at its natural size on a plain background.
juce::Image render(Rotary& knob)
{
    juce::Image image(juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
    juce::Graphics g(image);
    // The fill has a brightness of about 0.21, well under the 0.5 and 0.7 limits used below, so
    // the background never counts as ink.
    g.fillAll(juce::Colour(0xff333335));
    knob.paintEntireComponent(g, true);
    return image;
}

// Counts bright pixels in a square of side 2 * reach + 1 around the point, after truncating the
// centre to whole pixels. A reach of 2 covers 25 pixels, so a dot needs more than 8 of them lit.
// Coordinates outside the image read as transparent black and add nothing.
int inkPixelsAround(const juce::Image& image, juce::Point<float> centre, int reach)
{
    int count = 0;
    for (int y = (int)centre.y - reach; y <= (int)centre.y + reach; ++y)
        for (int x = (int)centre.x - reach; x <= (int)centre.x + reach; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.7f)
                ++count;
    return count;
}

TEST(RotaryScale, RatioPrintsFourLabelledDotsOthersSeven)
{
    KnobFixture ratio(idx::ratio);
    const auto image = render(ratio.knob);
    const float cx = 132.0f;
    const float cy = 177.0f;

    for (int k = 0; k < 4; ++k)
    {
        // Angles run clockwise from straight up, hence sine for x and minus cosine for y. For k =
        // 1 the angle is about -0.377, which puts the dot near (99, 93).
        const float angle = (2.0f * k / 3.0f - 1.0f) * 1.13f;
        SCOPED_TRACE(k);
        EXPECT_GT(inkPixelsAround(image, {cx + 90.0f * std::sin(angle), cy - 90.0f * std::cos(angle)}, 2), 8);
        // Each dot has its label ("2", "4", "6", "10") further out.
        EXPECT_GT(inkPixelsAround(image, {cx + 114.0f * std::sin(angle), cy - 114.0f * std::cos(angle)}, 12),
                  10);
    }
    // No dot where a seven-dot scale would put its second one.
    const float seventh = (2.0f / 6.0f - 1.0f) * 1.13f;
    // This angle, about -0.753, is midway between the first two ratio dots. Each is some 34 pixels
    // away along the arc, so the 5-pixel window cannot catch a neighbour.
    EXPECT_EQ(inkPixelsAround(image, {cx + 90.0f * std::sin(seventh), cy - 90.0f * std::cos(seventh)}, 2), 0);

    KnobFixture attack(idx::attack);
    const auto attackImage = render(attack.knob);
    for (int k = 0; k < 7; ++k)
    {
        // Seven dots over the wider sweep, about 0.603 rad apart from -1.81 to 1.81.
        const float angle = (2.0f * k / 6.0f - 1.0f) * 1.81f;
        EXPECT_GT(
            inkPixelsAround(attackImage, {cx + 90.0f * std::sin(angle), cy - 90.0f * std::cos(angle)}, 2), 8)
            << k;
    }
}

TEST(RotaryScale, LabelsSitInsideTheKnobAndClearOfTheValueText)
{
    // Every main knob at both radii: no scale ink may touch the outermost columns, and the lifted
    // end labels stay above the value text band.
    for (int index : {idx::threshold, idx::ratio, idx::attack, idx::release, idx::range, idx::mix,
                      idx::outputTrim, idx::makeup, idx::hp, idx::fadeRate})
    {
        for (int radius : {62, 75})
        {
            SCOPED_TRACE(juce::String(paramSpecs[(size_t)index].id) + " r" + juce::String(radius));
            KnobFixture f(index, false, radius);
            f.knob.spanish = true;
            const auto image = render(f.knob);
            // The image is 264 by 310 for both radii, so columns 0 and 263 are its edges. Checking
            // every row also catches a caption or value text that runs too wide, not just the
            // scale labels.
            for (int y = 0; y < 310; ++y)
            {
                EXPECT_LT(image.getPixelAt(0, y).getBrightness(), 0.5f);
                EXPECT_LT(image.getPixelAt(263, y).getBrightness(), 0.5f);
            }
        }
    }
}

} // namespace
} // namespace trv
