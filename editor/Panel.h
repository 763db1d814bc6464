#pragma once

#include "../display/HelpStrip.h"
#include "../display/MenuTheme.h"
#include "../display/Meter.h"
#include "../display/Readout.h"
#include "../display/Recorder.h"
#include "../state/PresetLibrary.h"
#include "Action.h"
#include "Rotary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace trv
{

class Processor;

// The single surface that carries every control of the editor. It is drawn in its own coordinate
// system, 750 units wide and 265 high (391 with the advanced section open), plus the 16-unit help
// strip when it is shown; the editor or the full-screen window scales it as a whole through its
// transform. It creates and places every child, wires every button, and keeps them all in line with
// the processor from its frame clock: no part of the processor ever calls the editor.
struct Panel : juce::Component, juce::Timer
{
    static constexpr int naturalWidth = 750;
    static constexpr int normalHeight = 265;
    static constexpr int advancedHeight = 391;
    static constexpr int helpHeight = 16;
    static constexpr int numLookaheadKeys = 7;
    // The frame clock's timer: its period while it drives the frames (120 Hz), and while it only
    // watches the vertical blanks that drive them, so that it takes over within 68 ms of their stop.
    static constexpr int fallbackPeriodMs = 1000 / 120;
    static constexpr int watchPeriodMs = 32;

    explicit Panel(Processor& processor);
    ~Panel() override;

    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void timerCallback() override;

    // The panel height the current layout and help setting call for: 265, 281, 391 or 407.
    int layoutHeight() const;
    // Opens (1) or closes (0) the advanced section; the window keeps its width.
    void setAdvanced(int mode);
    // true: the settings menu; false: the preset browser under the Preset button.
    void menu(bool settings);
    // The preset file choosers (save or open), answered asynchronously.
    void filePreset(bool save);
    // Shows a short text in the status readout for 1750 ms (localised when Spanish is on).
    void flashMessage(const juce::String& text);
    // Brings every label, lamp, text and visibility in line with the processor; changes only what
    // differs.
    void refresh();
    // One frame: knob animation, telemetry, meter, holds and clip lamp; refreshes every 16 ms.
    void tick(double now);
    // The vertical-blank callback. Where the display reports no refresh rate the framework calls it
    // from a 100 Hz timer of its own, which no screen shows: the frames are then paced to 60 a
    // second, as many as such a display shows.
    void verticalBlank(double now, bool displayRateKnown);
    static constexpr double pacedFramePeriodMs = 1000.0 / 60.0;
    // Applies a result code of the settings menu (0: dismissed, nothing happens).
    void applyMenuResult(int result);

    // Shows a child drawn in its natural size (naturalW x naturalH) in the rectangle (x, y, w, h).
    static void placeScaled(juce::Component& child, float x, float y, float w, float h, float naturalW,
                            float naturalH);

    // A button by its component id, or nullptr.
    Action* button(const juce::String& id) const;
    // The status readout's current text and the latency readout's.
    const juce::String& statusShown() const { return status.text; }
    const juce::String& latencyShown() const { return latency.text; }
    bool isActiveShown() const { return meter.lit; }

    Processor& processor;
    Recorder history;
    Meter meter;
    Readout status;
    juce::Image noiseTexture;
    juce::Image knobTexture;
    int advancedMode = 0;
    std::array<Action*, numLookaheadKeys> lookaheadKeys{};
    Action* linkKey = nullptr;
    float linkMemory = 0.0f;
    Readout latency;
    std::function<void(int)> onApplyWidth;
    std::function<void()> onToggleFullScreen;
    bool fullScreen = false;
    juce::OwnedArray<Action> buttons;
    juce::OwnedArray<Rotary> knobs;
    bool lastSpanish = false;
    struct
    {
        Action *advanced = nullptr, *fade = nullptr, *preset = nullptr, *bankA = nullptr, *bankB = nullptr,
               *paste = nullptr, *brightness = nullptr, *menu = nullptr, *headerSc = nullptr,
               *extSc = nullptr, *listen = nullptr, *power = nullptr, *headerIn = nullptr, *analog = nullptr,
               *normal = nullptr, *soft = nullptr;
    } keys;
    MenuTheme menuTheme;
    PresetLibrary library;
    HelpStrip helpStrip;

    // Refresh and animation state.
    double lastTick = 0.0;
    double lastVBlank = 0.0;
    double lastRefresh = 0.0;
    double statusUntil = 0.0;
    double clipUntil = 0.0;
    bool clipLit = false;
    float meterTarget = 0.0f;
    double lastSignalTime = 0.0;
    float keyHold = 0.0f;
    bool lastLight = false;
    double framesOwed = 0.0;
    double nextPacedFrame = 0.0;

private:
    Action& addButton(const juce::String& text, int style, const juce::String& id,
                      juce::Rectangle<float> area, std::function<void()> onClick);
    void addKnob(int paramIndex, int cx, int cy, int radius, bool isCompact);
    void createButtons();
    void toggle(int index);
    void switchLink();
    void switchTheme();
    void selectBank(bool bankB);
    void stepFactoryPreset(bool forward);
    void forgetLibraryPreset();

    void refreshLanguage(bool spanish);
    void refreshHelp(bool spanish);
    void refreshLatency(const std::array<float, 23>& values, bool spanish);
    void refreshPresetLabel(bool spanish);
    void refreshLamps(const std::array<float, 23>& values, bool active);
    void refreshTheme();
    void refreshStatus(const std::array<float, 23>& values, double now, bool spanish);
    bool displayRateKnown() const;

    void takeTelemetry(double dt, double now);
    void paintBackdrop(juce::Graphics& g);
    void buildBackdrop(float scale, int key, int layout);

    std::unique_ptr<juce::FileChooser> chooser;
    // Where the mouse was last seen over the panel, its children or the preset browser, in panel
    // units, (-1, -1) once it left them: the help strip's key is found from it without asking the
    // window system where the pointer is on every refresh.
    struct PointerTracker : juce::MouseListener
    {
        explicit PointerTracker(juce::Component& panelToTrack) : panel(panelToTrack) {}
        void mouseMove(const juce::MouseEvent& e) override { follow(e); }
        void mouseEnter(const juce::MouseEvent& e) override { follow(e); }
        void mouseDrag(const juce::MouseEvent& e) override { follow(e); }
        void mouseExit(const juce::MouseEvent& e) override { follow(e); }
        void follow(const juce::MouseEvent& e);

        juce::Component& panel;
        juce::Point<float> position{-1.0f, -1.0f};
    } pointer{*this};
    // The Menu button's place at the panel's own scale. The framework scales a popup menu by its
    // target's transform, and the button's own (its 49-unit natural width shown 20 units wide) would
    // shrink the menu to 40 % of the panel's text size.
    juce::Component menuAnchor;
    juce::Image backdrop; // the static part of paint, at the last physical scale
    float backdropScale = 0.0f;
    int backdropKey = -1;
    int backdropLayout = -1;
    // What the latency text was last built from: a refresh with the same builds none.
    int lastLatencySamples = -1;
    double lastLatencyRate = 0.0;
    bool lastLatencySpanish = false;
    // The status text the last refresh built, as bytes and as the string the readout was given.
    std::array<char, 96> statusBytes{};
    std::size_t statusLength = 0;
    juce::String statusBuilt;
    // What the factory preset label was last built from (row, modified, Spanish).
    int labelRow = -1;
    bool labelModified = false, labelSpanish = false;
    juce::String factoryLabel;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};

} // namespace trv
