#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The sheets trv-render can draw: each one builds a component tree in panel units (a sheet's own
// size), which the tool paints offscreen at the requested scale, skin and language.
namespace trv::render
{

struct SheetOptions
{
    bool lightSkin = false;
    bool spanish = false;
};

struct Sheet
{
    juce::String name;
    juce::String description;
    std::function<std::unique_ptr<juce::Component>(const SheetOptions&)> build;
};

// Every sheet, in the order the tool lists and renders them. New sheets are appended by adding
// their function to the list in Sheets.cpp.
const std::vector<Sheet>& allSheets();

// The sheets of each area.
void addButtonSheets(std::vector<Sheet>& sheets);
void addKitSheets(std::vector<Sheet>& sheets);
void addEditorSheets(std::vector<Sheet>& sheets);
void addLibrarySheets(std::vector<Sheet>& sheets);
void addDisplaySheets(std::vector<Sheet>& sheets);

// Shows child in (x, y, w, h) of its parent while it paints in its own natural w x h units, the
// placement the panel uses for its controls.
void placeScaled(juce::Component& child, float x, float y, float w, float h, int naturalWidth,
                 int naturalHeight);

// A sheet's root: the panel background of the skin (optionally the dark top bar over the first
// `topBarHeight` units) and small captions under the cells, owning every child it is given.
struct SheetCanvas : juce::Component
{
    SheetCanvas(int width, int height, bool lightSkin, float topBarHeight = 0.0f);

    // Adds and owns a child; returns it for placement.
    template <typename ComponentType>
    ComponentType& adopt(std::unique_ptr<ComponentType> child)
    {
        auto& ref = *child;
        addAndMakeVisible(ref);
        owned.push_back(std::move(child));
        return ref;
    }

    // A caption drawn centred in area, in the skin's ink.
    void addCaption(const juce::String& text, juce::Rectangle<float> area);

    // Extra painting over the background, below the children.
    std::function<void(juce::Graphics&)> paintExtra;

    void paint(juce::Graphics& g) override;

    const bool lightSkin;
    const float topBarHeight;

private:
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> captions;
};

} // namespace trv::render
