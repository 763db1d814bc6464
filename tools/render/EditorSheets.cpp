// Sheets of the editor: the knobs in every body and scale style at three values, the windowed
// editor, a host-forced letter-boxed size and the full-screen view.

#include "Sheets.h"

#include "editor/Editor.h"
#include "editor/FullView.h"
#include "editor/Panel.h"
#include "editor/Rotary.h"
#include "engine/Params.h"
#include "engine/Processor.h"

namespace trv::render
{

namespace
{

struct KnobSpec
{
    int index;
    int radius;
    bool compact;
};

// The panel's knobs in creation order, with their radius and variant.
const KnobSpec panelKnobs[]{
    {idx::threshold, 75, false},  {idx::ratio, 75, false},  {idx::attack, 75, false},
    {idx::release, 75, false},    {idx::range, 75, false},  {idx::mix, 62, false},
    {idx::outputTrim, 62, false}, {idx::makeup, 75, false}, {idx::hp, 62, false},
    {idx::fadeRate, 62, false},   {idx::knee, 62, true},    {idx::link, 62, true},
    {idx::rms, 62, true},         {idx::drive, 62, true},
};

const juce::Image& sharedTexture()
{
    static const juce::Image texture = makeKnobTexture();
    return texture;
}

// Sets every knob parameter to the same normalised position.
void setAllKnobs(Processor& processor, float normalised)
{
    for (const auto& knob : panelKnobs)
        if (auto* parameter = processor.hostParameter(knob.index))
            processor.setValue(knob.index, parameter->convertFrom0to1(normalised));
}

void applyOptions(Panel& panel, Processor& processor, const SheetOptions& options)
{
    processor.lightSkin.store(options.lightSkin);
    processor.spanish.store(options.spanish);
    panel.refresh();
    for (auto* knob : panel.knobs)
        knob->shownAngle = knob->targetAngle();
}

// A canvas that also owns the processors its knobs are bound to.
struct KnobCanvas : SheetCanvas
{
    using SheetCanvas::SheetCanvas;
    std::vector<std::unique_ptr<Processor>> processors;
};

Rotary& addKnob(KnobCanvas& canvas, Processor& processor, const KnobSpec& placement,
                const SheetOptions& options)
{
    auto& knob = canvas.adopt(std::make_unique<Rotary>(processor, placement.index, placement.radius,
                                                       placement.compact, sharedTexture()));
    knob.lightSkin = options.lightSkin;
    knob.spanish = options.spanish;
    knob.setInterceptsMouseClicks(false, false);
    return knob;
}

// Every knob at its panel size, at the bottom, the middle and the top of its range; in each row a
// few knobs show the hover pointer and the touch glow.
std::unique_ptr<juce::Component> buildKnobs(const SheetOptions& options)
{
    constexpr int cell = 84;
    constexpr int rowHeight = 112;
    const float values[]{0.0f, 0.5f, 1.0f};
    auto canvas = std::make_unique<KnobCanvas>(cell * 14 + 8, rowHeight * 3 + 4, options.lightSkin);

    for (int row = 0; row < 3; ++row)
    {
        auto& processor = *canvas->processors.emplace_back(std::make_unique<Processor>());
        setAllKnobs(processor, values[row]);
        for (int column = 0; column < 14; ++column)
        {
            const auto& placement = panelKnobs[column];
            auto& knob = addKnob(*canvas, processor, placement, options);
            const float x = 4.0f + (float)(column * cell);
            const float y = 4.0f + (float)(row * rowHeight);
            if (placement.compact)
                placeScaled(knob, x + 13.0f, y + 10.0f, 52.0f, 72.0f, 184, 254);
            else
                placeScaled(knob, x, y, 78.0f, 92.0f, 264, 310);
            if (column % 3 == row)
            {
                knob.dragging = true; // drawn as under the mouse
                knob.glow = 1.0f;
            }
            canvas->addCaption(juce::String(values[row], 1), {x, y + 94.0f, 78.0f, 10.0f});
        }
    }
    return canvas;
}

// One knob of each body and scale style at its natural size, for looking at edges and labels.
std::unique_ptr<juce::Component> buildNaturalKnobs(const SheetOptions& options)
{
    const KnobSpec shown[]{
        {idx::threshold, 75, false}, {idx::ratio, 75, false}, {idx::hp, 62, false}, {idx::knee, 62, true}};
    auto canvas = std::make_unique<KnobCanvas>(4 * 270 + 6, 320, options.lightSkin);
    auto& processor = *canvas->processors.emplace_back(std::make_unique<Processor>());
    setAllKnobs(processor, 0.35f);
    for (int i = 0; i < 4; ++i)
    {
        auto& knob = addKnob(*canvas, processor, shown[i], options);
        knob.setBounds(6 + i * 270, 5, shown[i].compact ? 184 : 264, shown[i].compact ? 254 : 310);
        if (i == 1)
        {
            knob.dragging = true;
            knob.glow = 0.6f;
        }
        if (i == 3)
            knob.openEntry(); // the typed-value box
    }
    return canvas;
}

// A processor with its editor, owned together; the editor goes first.
struct EditorHolder : juce::Component
{
    EditorHolder(const SheetOptions& options, int width, bool advanced)
    {
        processor.width.store(width);
        processor.showHelp.store(true);
        setAllKnobs(processor, 0.35f);
        editor = std::make_unique<Editor>(processor);
        addAndMakeVisible(*editor);
        if (advanced)
            editor->getPanel().setAdvanced(1);
        applyOptions(editor->getPanel(), processor, options);
        setSize(editor->getWidth(), editor->getHeight());
    }

    void resized() override { editor->setBounds(getLocalBounds()); }

    Processor processor;
    std::unique_ptr<Editor> editor;
};

std::unique_ptr<juce::Component> buildEditor(const SheetOptions& options)
{
    return std::make_unique<EditorHolder>(options, 750, true);
}

// A host forcing a wider shape than the panel's: black bars left and right.
std::unique_ptr<juce::Component> buildLetterBox(const SheetOptions& options)
{
    auto holder = std::make_unique<EditorHolder>(options, 750, false);
    holder->setSize(1200, 300);
    return holder;
}

// The full-screen view as it covers a 1280 x 720 display, the panel centred below its title bar.
struct FullViewHolder : EditorHolder
{
    explicit FullViewHolder(const SheetOptions& options) : EditorHolder(options, 750, false)
    {
        auto& panel = editor->getPanel();
        auto& view = editor->getFullView();
        removeChildComponent(editor.get());
        panel.fullScreen = true;
        view.addAndMakeVisible(panel, 0);
        addAndMakeVisible(view);
        setSize(1280, 720);
    }

    ~FullViewHolder() override
    {
        auto& panel = editor->getPanel();
        panel.fullScreen = false;
        editor->addAndMakeVisible(panel, 0);
    }

    void resized() override
    {
        editor->getFullView().setBounds(getLocalBounds());
        editor->getFullView().resized();
    }
};

std::unique_ptr<juce::Component> buildFullView(const SheetOptions& options)
{
    auto holder = std::make_unique<FullViewHolder>(options);
    // The close button as under the mouse, to show its red face.
    holder->editor->getFullView().close.setState(juce::Button::buttonOver);
    return holder;
}

} // namespace

void addEditorSheets(std::vector<Sheet>& sheets)
{
    sheets.push_back(
        {"knobs", "every panel knob at its panel size, at 0, 0.5 and 1 of its range", buildKnobs});
    sheets.push_back({"knobs-natural",
                      "one knob of each style at its natural size, the last with its typed-value box",
                      buildNaturalKnobs});
    sheets.push_back(
        {"editor", "the windowed editor, 750 wide, advanced section and help strip", buildEditor});
    sheets.push_back({"editor-letterbox", "the editor forced to 1200 x 300 by a host", buildLetterBox});
    sheets.push_back({"fullview", "the full-screen view on a 1280 x 720 display", buildFullView});
}

} // namespace trv::render
