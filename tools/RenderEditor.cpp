// trv-render-editor: renders the editor, its knobs and the full-screen view to PNG files, for
// looking at the drawing without a host. Usage: trv-render-editor <output folder>
#include "editor/Editor.h"
#include "editor/FullView.h"
#include "editor/Panel.h"
#include "editor/Rotary.h"
#include "engine/Params.h"
#include "engine/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Puts every knob's pointer on its value at once, as if the animation had finished.
void settle(trv::Panel& panel)
{
    for (auto* knob : panel.knobs)
    {
        knob->shownAngle = knob->targetAngle();
        knob->glow = 0.0f;
    }
}

void setSettings(trv::Processor& processor, trv::Panel& panel, bool light, bool spanish)
{
    processor.lightSkin.store(light);
    processor.spanish.store(spanish);
    panel.refresh();
}

// A value set that moves every knob away from its default, so pointers point somewhere else.
void setValues(trv::Processor& processor, int variant)
{
    using namespace trv;
    const float t = variant == 0 ? 0.0f : (variant == 1 ? 0.5f : 1.0f);
    for (int index :
         {idx::threshold, idx::makeup, idx::ratio, idx::attack, idx::release, idx::range, idx::mix, idx::hp,
          idx::outputTrim, idx::fadeRate, idx::knee, idx::link, idx::rms, idx::drive})
    {
        auto* parameter = processor.hostParameter(index);
        processor.setValue(index, parameter->convertFrom0to1(t));
    }
}

juce::Image renderComponent(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

// Knobs of a panel side by side in their natural size (times scale), one row per value set.
juce::Image knobSheet(trv::Processor& processor, trv::Panel& panel, float scale,
                      const juce::Array<int>& which)
{
    const int cellW = 264;
    const int cellH = 310;
    const int columns = which.size();
    juce::Image sheet(juce::Image::ARGB, juce::roundToInt(columns * cellW * scale),
                      juce::roundToInt(3 * cellH * scale), true);
    juce::Graphics g(sheet);
    g.fillAll(processor.lightSkin.load() ? juce::Colour(0xffdcdad4) : juce::Colour(0xff333335));

    for (int row = 0; row < 3; ++row)
    {
        setValues(processor, row);
        settle(panel);
        for (int column = 0; column < columns; ++column)
        {
            auto* knob = panel.knobs[which[column]];
            // One knob per row shows the hover pointer and the touch glow.
            knob->dragging = column == row;
            knob->glow = column == row ? 1.0f : 0.0f;
            auto image = knob->createComponentSnapshot(knob->getLocalBounds(), true, scale);
            g.drawImageAt(image, juce::roundToInt(column * cellW * scale),
                          juce::roundToInt(row * cellH * scale));
            knob->dragging = false;
            knob->glow = 0.0f;
        }
    }
    return sheet;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: trv-render-editor <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    bool ok = true;

    trv::Processor processor;
    processor.width.store(750);
    auto editor = std::make_unique<trv::Editor>(processor);
    auto& panel = editor->getPanel();

    for (const bool light : {false, true})
    {
        for (const bool spanish : {false, true})
        {
            setSettings(processor, panel, light, spanish);
            const juce::String tag = juce::String(light ? "light" : "dark") + (spanish ? "-es" : "-en");

            for (const float scale : {1.0f, 2.0f})
            {
                const juce::String size = scale == 1.0f ? "1x" : "2x";
                // Every knob at 1x (in two sheets); one of each body and label style at 2x.
                if (scale == 1.0f)
                {
                    ok &= writePng(knobSheet(processor, panel, scale, {0, 1, 2, 3, 4, 5, 6}),
                                   folder.getChildFile("knobs-" + tag + "-1x-a.png"));
                    ok &= writePng(knobSheet(processor, panel, scale, {7, 8, 9, 10, 11, 12, 13}),
                                   folder.getChildFile("knobs-" + tag + "-1x-b.png"));
                }
                else
                {
                    ok &= writePng(knobSheet(processor, panel, scale, {0, 1, 8, 13}),
                                   folder.getChildFile("knobs-" + tag + "-2x.png"));
                }

                setValues(processor, 1);
                panel.setAdvanced(1);
                settle(panel);
                editor->applyWidth(juce::roundToInt(750 * scale));
                ok &= writePng(renderComponent(*editor, 1.0f),
                               folder.getChildFile("editor-" + tag + "-" + size + ".png"));
                panel.setAdvanced(0);
            }
        }
    }

    // A host forcing a wider shape: black bars left and right.
    setSettings(processor, panel, false, false);
    editor->setSize(1200, 300);
    ok &= writePng(renderComponent(*editor, 1.0f), folder.getChildFile("editor-letterbox.png"));

    // The full-screen view at a display size, with the panel in it.
    trv::FullView& view = editor->getFullView();
    panel.fullScreen = true;
    view.addAndMakeVisible(panel, 0);
    view.setBounds(0, 0, 1280, 720);
    view.resized();
    ok &= writePng(renderComponent(view, 1.0f), folder.getChildFile("fullview-1280x720.png"));
    view.close.setState(juce::Button::buttonOver);
    ok &= writePng(view.close.createComponentSnapshot(view.close.getLocalBounds(), true, 4.0f),
                   folder.getChildFile("fullview-close-hover-4x.png"));
    panel.fullScreen = false;
    editor->addAndMakeVisible(panel, 0);

    editor.reset();
    std::cout << (ok ? "written to " : "failed writing to ") << folder.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
