#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace trv
{

class Processor;

// The brushed-metal cap image shared by every knob of a panel (320 x 320, transparent outside the
// disc). Generated from a fixed seed, so it is the same every time an editor opens.
juce::Image makeKnobTexture();

// A drawn knob bound to one host parameter. It paints in its own natural coordinates (264 x 310 for
// a main knob, 184 x 254 for a compact one) and is scaled into place by the panel. Every drag, wheel
// step, reset and typed value reaches the host as a gesture through the parameter attachment.
struct Rotary : juce::Component
{
    Rotary(Processor& processor, int paramIndex, int radius, bool compact, const juce::Image& knobTexture);
    ~Rotary() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

    // Pointer angle for the current value, radians clockwise from 12 o'clock.
    float targetAngle() const;
    // Half of the pointer's travel: the angle of the lowest value is -halfSweep().
    float halfSweep() const;
    juce::String caption() const;
    // The value text with unit, in the current language.
    juce::String valueText() const;
    void reportValue();
    void openEntry();
    // Reads the typed-value box and applies it; called by the box's return key.
    void commitEntry();
    // One animation step of dtMs milliseconds: the pointer glides towards the value, the glow fades.
    void advance(double dtMs);

    float knobCentreY() const { return compact ? 127.0f : 177.0f; }

    juce::Image knobTexture;
    int paramIndex;
    float radius;
    bool compact;
    bool lightSkin = false;
    bool spanish = false;
    juce::RangedAudioParameter& parameter;
    float normValue = 0.0f;
    float dragStartNorm = 0.0f;
    float plainValue = 0.0f;
    bool dragging = false;
    float glow = 0.0f;
    float shownAngle = 0.0f;
    juce::ParameterAttachment attachment;
    std::function<void(juce::String)> onMessage;
    std::unique_ptr<juce::TextEditor> entry;

private:
    void valueChanged(float newValue);
    float dragSensitivity(bool fine) const;
    float wheelStep(bool fine) const;
    bool hasBarPointer() const;
    void paintTravelArc(juce::Graphics& g, juce::Colour ink) const;
    void paintScale(juce::Graphics& g, juce::Colour ink) const;
    void paintGlow(juce::Graphics& g, float cx, float cy) const;
    void paintCappedBody(juce::Graphics& g, float cx, float cy, bool hovered) const;
    void paintBarBody(juce::Graphics& g, float cx, float cy, bool hovered) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Rotary)
};

} // namespace trv
