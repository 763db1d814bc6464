#pragma once

#include "LibraryStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

class Processor;

// The preset browser: a small dark window of its own that drops down under the panel's "Preset"
// button, lists the factory presets and the library's entries, filters them by tag, favourites and
// search text, applies one with a click and saves, renames and deletes user entries. It is the
// library store itself, with the window around it; every action goes through the store's rules.
//
// While open it is modal and closes on Escape, on its close box, on a click anywhere else (except
// on the button it was opened from, which closes it by toggling) and when the keyboard focus leaves
// it. Everything is drawn in code in the component's own 340 x 356 pixels, in fixed colours that
// ignore the panel's theme. Message thread only.
class PresetLibrary : public juce::Component, public LibraryStore
{
public:
    static constexpr int naturalWidth = 340;
    static constexpr int naturalHeight = 356;
    static constexpr int rowPitch = 21;
    static constexpr int rowAreaBottom = 277;
    static constexpr int focusCheckDelayMs = 85;

    // The parts of the window a click can hit; index is the tag, slot or button number.
    struct Region
    {
        enum Kind
        {
            none,
            closeBox,
            favouritesButton,
            tagsButton,
            tagButton, // index 0..11
            scrollBar,
            applyArea, // index: row slot
            starArea,  // index: row slot
            editButton // index 0 "Save New", 1 "Rename", 2 "Delete"
        };

        Kind kind = none;
        int index = 0;

        bool operator==(const Region& other) const { return kind == other.kind && index == other.index; }
        bool operator!=(const Region& other) const { return !(*this == other); }
    };

    PresetLibrary(Processor& processor, juce::File file = libraryFile());
    ~PresetLibrary() override;

    // Opens the browser under the anchor (the panel's "Preset" button), or closes it when it is open.
    void toggleOpen(juce::Component& anchorComponent);
    // Hides the window, giving away the keyboard focus it holds; hiding also ends its modal state.
    void close();

    Region regionAt(int x, int y) const;
    void act(Region region, int y);
    // Scrolls so that the thumb follows a drag on the scroll bar at y.
    void scrollTo(int y);
    // Takes the processor's language for the captions, the placeholder and the row titles.
    void updateTexts();

    // Top of the row area: its slot i spans rowTop() + 21 i to rowTop() + 21 i + 19.
    int rowTop() const { return rowAreaBottom - visibleRows * rowPitch; }

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    bool canModalEventBeSentToComponent(const juce::Component* target) override;
    void inputAttemptWhenModal() override;

    bool tagsShown = true;
    Region hover;
    bool draggingScroll = false;
    juce::Component::SafePointer<juce::Component> anchor;
    int openCount = 0;
    bool beingDestroyed = false; // focus given away on the way out needs no later check

    juce::TextEditor searchBox;
    juce::TextEditor nameBox;

protected:
    void contentChanged() override;
    void boxTextsChanged() override;

private:
    void setUpTextBox(juce::TextEditor& box, juce::Rectangle<int> bounds);
    void placeBelowAnchor();
    void scheduleFocusCheck();
    bool hasFocusInside() const;
    juce::String tr(const char* english) const;

    void paintHeader(juce::Graphics& g) const;
    void paintTagGrid(juce::Graphics& g) const;
    void paintRows(juce::Graphics& g) const;
    void paintScrollBar(juce::Graphics& g) const;
    void paintFooter(juce::Graphics& g) const;
    juce::Colour controlColour(bool hovered, bool selected) const;

    juce::TextEditor* typingBox = &searchBox; // the box that last had the focus
    bool spanish = false; // the language the browser shows, taken from the processor by updateTexts

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetLibrary)
};

} // namespace trv
