#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace trv
{

// The needle meter of gain reduction, 0 to 20 dB, on an aged-paper face behind glass. It paints in
// its own 121 x 57 units and is scaled into place by its owner, which feeds it on every frame and
// listens to its mouse events (it handles none itself).
struct Meter : juce::Component
{
    static constexpr int naturalWidth = 121;
    static constexpr int naturalHeight = 57;
    static constexpr float fullScale = 20.0f; // dB at the right end of the scale

    Meter();

    void paint(juce::Graphics& g) override;

    // The needle law, run once per frame with the frame's telemetry peaks. target and lastSignalTime
    // belong to the caller and carry over between frames; now and dt are in ms. The target follows
    // the gain reduction while there is signal, holds 80 ms after it stops and then falls to 0
    // (bypass drops it at once); value glides towards it with an 80 ms time constant and snaps to 0
    // below 0.005 dB. Returns true when the needle moved far enough to be drawn again; the meter
    // has then already asked to repaint where the needle was and is (repaintNeedle).
    bool follow(double now, double dt, bool bypassed, float inPeakL, float inPeakR, float grPeak,
                float& target, double& lastSignalTime);

    // True when value differs visibly from what was last drawn.
    bool needsRepaint() const;

    // Repaints only where the needle was last drawn and where it is now.
    void repaintNeedle();

    // The needle's angle for a value (radians clockwise from straight up): 0 dB at -1.13, 10 dB up,
    // 20 dB at +1.13. Unlit meters and negative values rest at 0 dB, values above 20 dB pin.
    static float needleAngle(float value, bool lit);

    // Rectangles, in meter units, that together cover the visible needle and its shadow at a value:
    // a stack of short bands, so that a slanted needle does not drag in the paper around it.
    static juce::RectangleList<int> needleArea(float value, bool lit);
    // The same for a needle moving between two values: one band list covering both positions.
    static juce::RectangleList<int> needleArea(float from, float to, bool lit);
    // The same bands in a fixed array, without allocating: returns how many were filled. The
    // needle's whole travel, tip to the face's bottom edge, takes at most 12 bands of 3 units.
    using NeedleBands = std::array<juce::Rectangle<int>, 14>;
    static int needleBands(float from, float to, bool lit, NeedleBands& bands);

    // The inside of the face, in meter units, that every paint covers with opaque paper.
    static juce::Rectangle<float> paperArea() { return {3.0f, 3.0f, 115.0f, 51.0f}; }

    // The pixel scale the face is cached at for a context of the given physical scale: 4 to 10 in
    // steps of 0.5, always at or above the context's own scale within that range.
    static float faceScaleFor(float physicalScale);

    // Draws the face (bezel, paper, backlight or veil, aged texture, scale and title) in meter units.
    static void drawFace(juce::Graphics& g, bool lit, bool spanish);

    float value = 0.0f;          // gain reduction to show, dB
    float lastDrawnValue = 0.0f; // value at the last paint
    juce::Image faceImage;       // the cached face, empty until the first paint
    bool lit = true;             // the effect is active (not bypassed)
    bool spanish = false;        // language of the face title
    bool faceLit = true;         // lit and spanish as the cached face was drawn
    bool faceSpanish = false;

private:
    void updateFace(float physicalScale);
    void updateDevicePictures(const juce::AffineTransform& cacheTransform);
    static void drawGlass(juce::Graphics& g);

    // The face as drawn stretched over the meter and the glass over the needle, both at the
    // device's pixels, so that a frame blits them around the needle instead of resampling the face
    // and filling the gradients again. Redrawn with the face or when the pixel grid changes.
    juce::Image deviceFace, deviceGlass;
    juce::Rectangle<int> deviceArea;  // where they lie relative to the device's whole pixels
    juce::AffineTransform deviceGrid; // the device transform they were drawn for, whole pixels removed
    int faceBuilds = 0, deviceFaceBuild = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Meter)
};

} // namespace trv
