// Cost of painting the whole editor with the software renderer into offscreen images at 840, 1680
// and 3840 px wide, in the normal and the advanced layout: a full repaint (the panel's pictures
// already made, as after an expose or a theme-independent change), a full repaint that rebuilds
// them (a resize or a skin change), and a steady frame with the demo playing through the engine
// without a break: one panel tick at 60 frames a second and a repaint of the regions it asked for,
// painted as the X window's repaint manager paints them (each region's pixels cleared, then the
// editor painted through a clip of all of them), which is what the live editor does per frame.
#include "DemoPlayback.h"
#include "DemoSignal.h"
#include "editor/Editor.h"
#include "editor/PanelCache.h"
#include "engine/Processor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

using namespace trv;

namespace
{

// Collects the areas a component tree asks to repaint, as a window would before its next paint.
struct DirtyRegions : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        regions.add(area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int> regions;
};

// An editor of the given width and layout, with the demo's setting and some history behind it.
struct PaintedEditor
{
    PaintedEditor(int width, int advanced)
    {
        processor.showHelp.store(true);
        applyDemoSetting(processor);
        editor = std::make_unique<Editor>(processor);
        // The editor's repaints stop at a window that collects them.
        window.setCachedComponentImage(dirty = new DirtyRegions());
        window.addAndMakeVisible(*editor);
        window.setVisible(true);
        editor->getPanel().setAdvanced(advanced);
        editor->applyWidth(width);
        window.setSize(editor->getWidth(), editor->getHeight());
        image = juce::Image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), false,
                            juce::SoftwareImageType());
        play(3000.0);
        processor.prepareToPlay(sampleRate, blockFrames);
    }

    // Plays the next ms of a long stretch of the groove through the engine, carrying on where the
    // last call stopped (in whole blocks of 2.67 ms, as a host's audio thread hands them over
    // meanwhile), then ticks the panel once, as its frame clock does.
    void frame(double ms)
    {
        owed += ms * sampleRate / 1000.0;
        juce::MidiBuffer midi;
        while (owed >= blockFrames)
        {
            if (position + blockFrames > groove.getNumSamples())
                position = 0;
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom(channel, 0, groove, channel, position, blockFrames);
            processor.processBlock(block, midi);
            position += blockFrames;
            owed -= blockFrames;
        }
        clock += ms;
    }

    // Plays ms of the demo through the engine in blocks of 8.33 ms, ticking the panel after each
    // block as its frame clock would, unless tickAfterBlocks is false.
    void play(double ms, bool tickAfterBlocks = true)
    {
        playDemo(processor, 48000.0, ms / 1000.0, 400,
                 [this, tickAfterBlocks](double blockMs)
                 {
                     clock += blockMs;
                     if (tickAfterBlocks)
                         editor->getPanel().tick(clock);
                 });
    }

    void paint(juce::Rectangle<int> area)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        editor->paintEntireComponent(g, true);
    }

    // The editor pixels of a panel rectangle.
    juce::Rectangle<int> onEditor(juce::Rectangle<float> panelArea) const
    {
        const float s = (float)editor->getWidth() / 750.0f;
        return (panelArea * s).getSmallestIntegerContainer().expanded(1);
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockFrames = 128;
    const juce::AudioBuffer<float> groove = synthesiseDemoSignal(sampleRate, 20.0);
    juce::AudioBuffer<float> block{2, blockFrames};
    int position = 0;
    double owed = 0.0;
    Processor processor;
    juce::Component window;
    DirtyRegions* dirty = nullptr;
    std::unique_ptr<Editor> editor;
    juce::Image image;
    double clock = juce::Time::getMillisecondCounterHiRes();
};

void fullRepaint(benchmark::State& state)
{
    PaintedEditor painted((int)state.range(0), (int)state.range(1));
    painted.paint(painted.image.getBounds()); // builds the cached backdrop
    for (auto _ : state)
        painted.paint(painted.image.getBounds());
    if (auto* c = dynamic_cast<PanelCache*>(painted.editor->getPanel().getCachedComponentImage()))
        state.counters["updates"] = c->updates();
    state.counters["px"] = (double)painted.image.getWidth() * painted.image.getHeight();
}

void fullRepaintWithBackdrop(benchmark::State& state)
{
    PaintedEditor painted((int)state.range(0), (int)state.range(1));
    auto& panel = painted.editor->getPanel();
    for (auto _ : state)
    {
        // A skin change invalidates the cached backdrop: this paint builds it again.
        painted.processor.lightSkin.store(!painted.processor.lightSkin.load());
        panel.refresh();
        painted.paint(painted.image.getBounds());
    }
}

// Opening and closing the advanced section in turn: each switch builds the new layout's background
// picture and paints the whole editor once.
void layoutSwitch(benchmark::State& state)
{
    PaintedEditor painted((int)state.range(0), 1); // its picture is the advanced layout's size
    auto& panel = painted.editor->getPanel();
    painted.paint(painted.image.getBounds());
    int mode = 1;
    for (auto _ : state)
    {
        mode = 1 - mode;
        panel.setAdvanced(mode);
        painted.paint(painted.image.getBounds());
    }
}

// The layout's second argument 2 is the advanced layout with the history frozen: what it repaints
// beyond the normal layout's frame then comes from the rest of the advanced section.
void steadyFrame(benchmark::State& state)
{
    PaintedEditor painted((int)state.range(0), state.range(1) != 0 ? 1 : 0);
    painted.paint(painted.image.getBounds());
    auto& panel = painted.editor->getPanel();
    if (state.range(1) == 2)
        panel.history.toggleFreeze();
    double area = 0.0, rectangles = 0.0;
    for (auto _ : state)
    {
        // The audio runs on its own thread in a host: only the editor's share is timed.
        state.PauseTiming();
        painted.frame(Panel::pacedFramePeriodMs);
        painted.dirty->regions.clear();
        state.ResumeTiming();
        panel.tick(painted.clock);
        // What the tick asked to repaint, as the window paints it before its next frame.
        const auto regions = painted.dirty->regions;
        for (const auto& r : regions)
        {
            area += r.getWidth() * (double)r.getHeight();
            painted.image.clear(r);
        }
        rectangles += regions.getNumRectangles();
        juce::Graphics g(painted.image);
        g.reduceClipRegion(regions);
        if (!g.isClipEmpty())
            painted.editor->paintEntireComponent(g, true);
    }
    state.counters["px_per_frame"] = area / (double)state.iterations();
    state.counters["rects_per_frame"] = rectangles / (double)state.iterations();
}

void tickOnly(benchmark::State& state)
{
    PaintedEditor painted(840, (int)state.range(0));
    auto& panel = painted.editor->getPanel();
    double clock = painted.clock;
    for (auto _ : state)
    {
        clock += 1000.0 / 120.0;
        panel.tick(clock);
    }
}

// Where a full repaint spends its time: the panel's own paint and each kind of child, painted alone
// at its place in an editor of the given width (advanced layout).
void paintBreakdown(benchmark::State& state)
{
    PaintedEditor painted((int)state.range(0), 1);
    auto& panel = painted.editor->getPanel();
    const float s = (float)painted.editor->getWidth() / 750.0f;
    const auto paintChild = [&](juce::Component& child)
    {
        juce::Graphics g(painted.image);
        g.addTransform(child.getTransform().followedBy(juce::AffineTransform::scale(s)));
        child.paintEntireComponent(g, true);
    };
    const int part = (int)state.range(1);
    for (auto _ : state)
    {
        if (part == 0)
        {
            juce::Graphics g(painted.image);
            g.addTransform(juce::AffineTransform::scale(s));
            panel.paint(g);
        }
        for (auto* child : panel.getChildren())
        {
            const bool knob = dynamic_cast<Rotary*>(child) != nullptr;
            const bool key = dynamic_cast<Action*>(child) != nullptr;
            if ((part == 1 && knob) || (part == 2 && key) || (part == 3 && !knob && !key))
                paintChild(*child);
        }
    }
    state.SetLabel(part == 0 ? "panel" : part == 1 ? "knobs" : part == 2 ? "buttons" : "displays");
}

void layouts(benchmark::internal::Benchmark* b)
{
    for (int width : {840, 1680, 3840})
        for (int advanced : {0, 1})
            b->Args({width, advanced});
}

} // namespace

BENCHMARK(fullRepaint)->Apply(layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(fullRepaintWithBackdrop)->Apply(layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(steadyFrame)->Apply(layouts)->Args({1680, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(layoutSwitch)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(paintBreakdown)->ArgsProduct({{840, 3840}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(tickOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
