/*
 * Lets an editor test act as both the user and the host. Mouse gestures call the component's
 * handlers directly, with no window, hit testing or message loop in between, so a handler has
 * finished when the call returns. The gesture and value notifications it caused can then be read
 * as plain counts. A press comes first, because later drags and releases reuse its position and
 * modifiers.
 */
#pragma once

#include "editor/Rotary.h"
#include "engine/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace trv::test
{

// Counts what a host hears from the processor: gestures and parameter changes.
struct HostSide : juce::AudioProcessorListener
{
    // Listens from construction to destruction, so the processor must outlive this object. The
    // counters are unsynchronised: cause changes on the thread that reads them.
    explicit HostSide(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostSide() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }

    void clear() { begins = ends = changes = 0; }

    juce::AudioProcessor& processor;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};

// Sends mouse events to one component through the desktop's main mouse source, in the component's
// own coordinates, the way the framework delivers them.
struct MouseDriver
{
    explicit MouseDriver(juce::Component& c) : component(c) {}

    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods, int clicks) const
    {
        const auto now = juce::Time::getCurrentTime();
        // The last argument marks the event as dragged as soon as the position differs from the
        // press: down at (10, 10), an event at (10, 12) counts as moved.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                &component, now, downAt, now, clicks, at != downAt);
    }

    void press(juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
               int clicks = 1)
    {
        // Stored before the event is built, so the press itself is not marked as dragged.
        downAt = at;
        downMods = mods;
        component.mouseDown(event(at, mods, clicks));
    }
    void drag(juce::Point<float> to, juce::ModifierKeys extra = {})
    {
        // Keeps the pressed button and adds keys for this step alone; the release goes back to the
        // press's modifiers.
        component.mouseDrag(event(to, downMods.withFlags(extra.getRawFlags()), 1));
    }
    void release(juce::Point<float> at) { component.mouseUp(event(at, downMods, 1)); }

    void dragBy(juce::Point<float> from, juce::Point<float> offset, juce::ModifierKeys extra = {})
    {
        press(from);
        // Two steps give the component an intermediate position: an offset of (0, -40) arrives as
        // -20, then -40.
        drag(from + offset * 0.5f, extra);
        drag(from + offset, extra);
        release(from + offset);
    }

    void doubleClick(juce::Point<float> at)
    {
        press(at);
        release(at);
        press(at, juce::ModifierKeys::leftButtonModifier, 2);
        component.mouseDoubleClick(event(at, juce::ModifierKeys::leftButtonModifier, 2));
        release(at);
    }

    void wheel(juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        // The braces zero the remaining fields, such as deltaX.
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        // Without this, a position left by an earlier press would mark the wheel event as dragged.
        downAt = at;
        component.mouseWheelMove(event(at, mods, 0), details);
    }

    juce::Component& component;
    juce::Point<float> downAt;
    juce::ModifierKeys downMods;
};

} // namespace trv::test
