// Cost of the displays' painting with the software renderer into offscreen images, at the sizes the
// panel shows them in editors 840, 1680 and 3840 px wide: the meter's face build, a full paint (from
// the graph's cached pictures, and with them redrawn) and a steady frame of the history graph fed
// with the demo groove through the engine, and a steady frame of the meter and the status readout.
#include "DemoPlayback.h"
#include "display/Meter.h"
#include "display/Readout.h"
#include "display/Recorder.h"
#include "engine/Processor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

using namespace trv;

namespace
{

constexpr float panelWidth = 750.0f;

// Where the panel shows a child (panel units) and its natural size.
struct Placement
{
    float x, y, w, h;
    int naturalW, naturalH;
};
constexpr Placement meterPlace{24.0f, 45.0f, 187.0f, 94.0f, Meter::naturalWidth, Meter::naturalHeight};
constexpr Placement recorderPlace{
    20.0f, 277.0f, 300.0f, 102.0f, Recorder::naturalWidth, Recorder::naturalHeight};

// An offscreen target holding one child at its editor size: the child's transform to device pixels
// keeps the fractional part of its place on the editor, as the real window gives it.
struct Target
{
    Target(const Placement& p, float editorWidth)
    {
        const float scale = editorWidth / panelWidth;
        const float left = p.x * scale, top = p.y * scale;
        transform =
            juce::AffineTransform::scale(p.w * scale / (float)p.naturalW, p.h * scale / (float)p.naturalH)
                .translated(left - std::floor(left), top - std::floor(top));
        image = juce::Image(juce::Image::ARGB, (int)std::ceil(p.w * scale) + 1,
                            (int)std::ceil(p.h * scale) + 1, true, juce::SoftwareImageType());
    }

    // Paints the component into the image, limited to `area` in the component's own units, as a
    // window paints it: the area in whole device pixels, cleared and then painted.
    void paint(juce::Component& component, const juce::RectangleList<int>& area)
    {
        juce::RectangleList<int> pixels;
        for (const auto& r : area)
            pixels.add(r.toFloat().transformedBy(transform).getSmallestIntegerContainer());
        for (const auto& r : pixels)
            image.clear(r);
        juce::Graphics g(image);
        g.reduceClipRegion(pixels);
        g.addTransform(transform);
        component.paintEntireComponent(g, true);
    }

    juce::AffineTransform transform;
    juce::Image image;
};

// Plain text readout placement: no transform, only the panel's scale.
struct ReadoutTarget
{
    explicit ReadoutTarget(float editorWidth) : scale(editorWidth / panelWidth)
    {
        image = juce::Image(juce::Image::ARGB, (int)std::ceil(217.0f * scale) + 1,
                            (int)std::ceil(27.0f * scale) + 1, true, juce::SoftwareImageType());
    }
    void paint(Readout& readout)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale).translated(0.2f, 0.6f));
        readout.paintEntireComponent(g, true);
    }
    float scale;
    juce::Image image;
};

// A processor and a graph that has heard 12 s of the demo through the engine, and the engine's
// frames of another second kept to feed it frame by frame.
struct FedGraph
{
    FedGraph()
    {
        applyDemoSetting(processor);
        playDemo(processor, 48000.0, 12.0, 480, [&](double ms) { recorder.pull(ms, false); });
        // One more second of history frames, straight from the engine, for the steady frames.
        auto& telemetry = processor.getTelemetry();
        spare.resize(48000);
        int filled = 0;
        playDemo(processor, 48000.0, 1.0, 480,
                 [&](double)
                 { filled += telemetry.read(spare.data() + filled, (int)spare.size() - filled); });
    }

    // 8 ms of frames, as one tick of the panel clock at 120 Hz brings.
    void feedTick()
    {
        recorder.consume(spare.data() + position, 384);
        recorder.countNewPoints();
        position = (position + 384) % (48000 - 384);
    }

    Processor processor;
    Recorder recorder{processor};
    std::vector<HistoryFrame> spare;
    int position = 0;
};

FedGraph& fedGraph()
{
    static FedGraph graph;
    return graph;
}

void meterFaceBuild(benchmark::State& state)
{
    // The meter's physical scale in an editor of the given width, as the face cache picks it.
    const float editorScale = (float)state.range(0) / panelWidth;
    const float physical = editorScale * std::sqrt((187.0f / 121.0f) * (94.0f / 57.0f));
    const float s = Meter::faceScaleFor(physical);
    for (auto _ : state)
    {
        juce::Image face(juce::Image::ARGB, juce::roundToInt(121.0f * s), juce::roundToInt(57.0f * s), true,
                         juce::SoftwareImageType());
        juce::Graphics g(face);
        g.addTransform(
            juce::AffineTransform::scale((float)face.getWidth() / 121.0f, (float)face.getHeight() / 57.0f));
        Meter::drawFace(g, true, false);
        benchmark::DoNotOptimize(face.getPixelData());
    }
    state.counters["face_px"] = 121.0 * s * 57.0 * s;
}

void recorderFullPaint(benchmark::State& state)
{
    auto& graph = fedGraph();
    Target target(recorderPlace, (float)state.range(0));
    for (auto _ : state)
        target.paint(graph.recorder, graph.recorder.getLocalBounds());
}

// A full paint after something that redraws the graph's cached pictures: here the theme, switched
// on every paint.
void recorderFirstPaint(benchmark::State& state)
{
    auto& graph = fedGraph();
    Target target(recorderPlace, (float)state.range(0));
    for (auto _ : state)
    {
        graph.recorder.lightSkin = !graph.recorder.lightSkin;
        target.paint(graph.recorder, graph.recorder.getLocalBounds());
    }
    graph.recorder.lightSkin = false;
}

void recorderSteadyFrame(benchmark::State& state)
{
    auto& graph = fedGraph();
    Target target(recorderPlace, (float)state.range(0));
    juce::RectangleList<int> area;
    Recorder::FrameArea frame;
    for (auto _ : state)
    {
        graph.feedTick();
        // What the frame's 8 new points repaint.
        area.clear();
        const int count = graph.recorder.frameArea(8, frame);
        for (int i = 0; i < count; ++i)
            area.add(frame[(size_t)i]);
        target.paint(graph.recorder, area);
    }
}

// The same frame with a silent history: what the graph costs without its traces' detail.
void recorderSteadyFrameSilent(benchmark::State& state)
{
    Processor processor;
    Recorder recorder(processor);
    Target target(recorderPlace, (float)state.range(0));
    const juce::Rectangle<int> plot{Recorder::plotRepaintX, Recorder::plotRepaintY, Recorder::plotRepaintW,
                                    Recorder::plotRepaintH};
    const std::vector<HistoryFrame> silence(384, HistoryFrame{});
    for (auto _ : state)
    {
        recorder.consume(silence.data(), (int)silence.size());
        recorder.countNewPoints();
        target.paint(recorder, plot);
    }
}

// Frames of a moving needle with the status readout showing a new summary each time. The meter
// repaints where its needle was and is, as its needle law asks, or, for comparison, all of itself.
void meterAndReadoutFrames(benchmark::State& state, bool needleOnly)
{
    Meter meter;
    Readout readout;
    readout.large = true;
    readout.setSize(217, 27);
    Target target(meterPlace, (float)state.range(0));
    ReadoutTarget text((float)state.range(0));
    target.paint(meter, meter.getLocalBounds()); // builds the face once
    int frame = 0;
    for (auto _ : state)
    {
        auto area = Meter::needleArea(meter.lastDrawnValue, true);
        meter.value = 6.0f + 3.0f * std::sin((float)frame * 0.05f);
        area.add(Meter::needleArea(meter.value, true));
        target.paint(meter, needleOnly ? area : juce::RectangleList<int>(meter.getLocalBounds()));
        readout.text = "GR " + juce::String(meter.value, 1) + " dB   IN  -8.2   OUT -6.0";
        text.paint(readout);
        ++frame;
    }
}

void meterAndReadoutSteadyFrame(benchmark::State& state)
{
    meterAndReadoutFrames(state, true);
}

void meterAndReadoutFullFrame(benchmark::State& state)
{
    meterAndReadoutFrames(state, false);
}

} // namespace

BENCHMARK(meterFaceBuild)->Arg(840)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(recorderFullPaint)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(recorderFirstPaint)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(recorderSteadyFrame)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(recorderSteadyFrameSilent)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(meterAndReadoutSteadyFrame)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(meterAndReadoutFullFrame)->Arg(840)->Arg(1680)->Arg(3840)->Unit(benchmark::kMicrosecond);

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
