// Sheets of the displays: the needle meter at several values, lit and bypassed, the status and
// latency readouts with the texts the panel gives them, and the history graph fed with the demo
// groove played through the real engine.

#include "Sheets.h"

#include "DemoPlayback.h"
#include "display/HelpStrip.h"
#include "display/Meter.h"
#include "display/Readout.h"
#include "display/Recorder.h"
#include "engine/Processor.h"

namespace trv::render
{

namespace
{

Meter& addMeter(SheetCanvas& canvas, float value, bool lit, const SheetOptions& options)
{
    auto& meter = canvas.adopt(std::make_unique<Meter>());
    meter.value = value;
    meter.lit = lit;
    meter.spanish = options.spanish;
    return meter;
}

Readout& addReadout(SheetCanvas& canvas, const juce::String& text, bool large, const SheetOptions& options)
{
    auto& readout = canvas.adopt(std::make_unique<Readout>());
    readout.large = large;
    readout.lightSkin = options.lightSkin;
    readout.text = text;
    return readout;
}

juce::String pick(const SheetOptions& options, const char* english, const char* spanish)
{
    return options.spanish ? juce::String::fromUTF8(spanish) : juce::String(english);
}

// Meters at the panel's size (187 x 94 for 121 x 57 units) across the scale, one pinned past 20 dB,
// two bypassed (holding an old value that the needle must not show), and one at natural size x 3.
std::unique_ptr<juce::Component> buildMeters(const SheetOptions& options)
{
    constexpr float cellW = 197.0f, cellH = 112.0f;
    auto canvas =
        std::make_unique<SheetCanvas>((int)(cellW * 4 + 10), (int)(cellH * 2 + 190), options.lightSkin);
    const struct
    {
        float value;
        bool lit;
        const char* caption;
    } cells[]{{0.0f, true, "0 dB"},
              {2.5f, true, "2.5 dB"},
              {7.0f, true, "7 dB"},
              {12.5f, true, "12.5 dB"},
              {20.0f, true, "20 dB"},
              {26.0f, true, "26 dB (pinned)"},
              {9.0f, false, "bypassed, 9 dB held"},
              {0.0f, false, "bypassed, 0 dB"}};
    for (int i = 0; i < 8; ++i)
    {
        const float x = 10.0f + cellW * (float)(i % 4);
        const float y = 8.0f + cellH * (float)(i / 4);
        auto& meter = addMeter(*canvas, cells[i].value, cells[i].lit, options);
        placeScaled(meter, x, y, 187.0f, 94.0f, Meter::naturalWidth, Meter::naturalHeight);
        canvas->addCaption(cells[i].caption, {x, y + 96.0f, 187.0f, 10.0f});
    }
    auto& large = addMeter(*canvas, 4.0f, true, options);
    placeScaled(large, 10.0f, 2.0f * cellH + 12.0f, 363.0f, 171.0f, Meter::naturalWidth,
                Meter::naturalHeight);
    canvas->addCaption("4 dB, natural size x 3", {380.0f, 2.0f * cellH + 90.0f, 150.0f, 10.0f});
    return canvas;
}

// The status readout (217 x 27) and the latency readout (189 x 21) with the texts of each state.
std::unique_ptr<juce::Component> buildReadouts(const SheetOptions& options)
{
    auto canvas = std::make_unique<SheetCanvas>(470, 250, options.lightSkin);
    const juce::String status[]{
        pick(options, "GR 3.2 dB   IN  -6.0   OUT -4.1", "GR 3.2 dB   ENT  -6.0   SAL -4.1"),
        pick(options, "GR 14.8 dB   IN  -10.3   OUT -12.6", "GR 14.8 dB   ENT  -10.3   SAL -12.6"),
        pick(options, "GR 0.0 dB   IN  -inf   OUT -inf", "GR 0.0 dB   ENT  -inf   SAL -inf"),
        pick(options, "BYPASS", "INACTIVO"),
        pick(options, "SC  /  NO KEY", "SC SIN SEÑAL"),
        pick(options, "LINK   100 %", "ENLACE   100 %"),
        pick(options, "Preset error / A very long preset file name.trvk",
             "Preset error / Un nombre de archivo muy largo.trvk"),
    };
    for (int i = 0; i < 7; ++i)
    {
        const float x = 10.0f + 235.0f * (float)(i % 2);
        const float y = 8.0f + 38.0f * (float)(i / 2);
        auto& readout = addReadout(*canvas, status[i], true, options);
        readout.setBounds((int)x, (int)y, 217, 27);
    }
    const juce::String latency[]{
        pick(options, "PDC    24 samples    /    0.50 ms", "PDC    24 muestras    /    0.50 ms"),
        pick(options, "PDC    504 samples    /    10.50 ms", "PDC    504 muestras    /    10.50 ms"),
    };
    for (int i = 0; i < 2; ++i)
    {
        auto& readout = addReadout(*canvas, latency[i], false, options);
        readout.setBounds(10 + 235 * i, 166, 189, 21);
    }
    canvas->addCaption("status readout 217 x 27 (large), latency readout 189 x 21", {10, 200, 450, 10});
    canvas->paintExtra = [](juce::Graphics& g)
    {
        // The readouts' boxes, to check that nothing spills out of them.
        g.setColour(juce::Colours::red.withAlpha(0.35f));
        for (int i = 0; i < 7; ++i)
            g.drawRect(juce::Rectangle<float>(10.0f + 235.0f * (float)(i % 2), 8.0f + 38.0f * (float)(i / 2),
                                              217, 27),
                       0.5f);
        for (int i = 0; i < 2; ++i)
            g.drawRect(juce::Rectangle<float>(10.0f + 235.0f * (float)i, 166, 189, 21), 0.5f);
    };
    return canvas;
}

// What a history graph holds after 12 s of the demo groove through the engine with the demo's
// drum-bus setting, pulled from the telemetry block by block as the panel clock does. Played once and
// copied into every graph of the sheets.
struct DemoHistory
{
    Recorder::Ring live;
    std::int64_t liveCount = 0;
};

const DemoHistory& demoHistory()
{
    static const DemoHistory history = []
    {
        Processor processor;
        applyDemoSetting(processor);
        Recorder recorder(processor);
        playDemo(processor, 48000.0, 12.0, 512, [&](double blockMs) { recorder.pull(blockMs); });
        return DemoHistory{recorder.live, recorder.liveCount};
    }();
    return history;
}

// A canvas that also owns the processor its graphs read their language from.
struct HistoryCanvas : SheetCanvas
{
    HistoryCanvas(int width, int height, const SheetOptions& options)
        : SheetCanvas(width, height, options.lightSkin)
    {
        processor.spanish.store(options.spanish);
    }
    Processor processor;
};

Recorder& addRecorder(HistoryCanvas& canvas, const SheetOptions& options)
{
    auto& recorder = canvas.adopt(std::make_unique<Recorder>(canvas.processor));
    recorder.lightSkin = options.lightSkin;
    recorder.live = demoHistory().live;
    recorder.liveCount = demoHistory().liveCount;
    return recorder;
}

// The graph at the panel's size (300 x 102 units for 928 x 338) in each state, and one larger.
std::unique_ptr<juce::Component> buildHistory(const SheetOptions& options)
{
    constexpr float cellW = 316.0f, cellH = 122.0f;
    auto canvas = std::make_unique<HistoryCanvas>((int)(cellW * 3 + 12), (int)(cellH * 2 + 290), options);
    const char* captions[]{"6 s (as opened)",         "10 s",         "1 s",
                           "frozen, hover at -2.6 s", "input hidden", "bypassed"};
    for (int i = 0; i < 6; ++i)
    {
        auto& recorder = addRecorder(*canvas, options);
        const float x = 10.0f + cellW * (float)(i % 3);
        const float y = 8.0f + cellH * (float)(i / 3);
        placeScaled(recorder, x, y, 300.0f, 102.0f, Recorder::naturalWidth, Recorder::naturalHeight);
        canvas->addCaption(captions[i], {x, y + 104.0f, 300.0f, 10.0f});
        if (i == 1)
            recorder.windowSeconds = 10;
        else if (i == 2)
            recorder.windowSeconds = 1;
        else if (i == 3)
        {
            recorder.toggleFreeze();
            recorder.hoverX = 455; // 2.6 s back in the 6 s window
        }
        else if (i == 4)
            recorder.showInput = false;
        else if (i == 5)
            recorder.active = false;
    }
    auto& large = addRecorder(*canvas, options);
    large.windowSeconds = 3;
    large.hoverX = 700;
    placeScaled(large, 10.0f, 2.0f * cellH + 14.0f, 696.0f, 253.5f, Recorder::naturalWidth,
                Recorder::naturalHeight);
    canvas->addCaption("3 s, hover near Now, 0.75 of natural size",
                       {716.0f, 2.0f * cellH + 130.0f, 220.0f, 10.0f});
    return canvas;
}

// The help strip (750 x 16) with the texts of a few controls, the longest ones included, each under
// a strip of panel background as the panel shows it.
std::unique_ptr<juce::Component> buildHelp(const SheetOptions& options)
{
    const char* names[]{"", "threshold", "VU", "ANALOG", "Library", "History", "EXT SC", "ahead4"};
    constexpr int rowHeight = 28;
    auto canvas = std::make_unique<SheetCanvas>(750, rowHeight * 8 + 4, options.lightSkin);
    for (int i = 0; i < 8; ++i)
    {
        auto& strip = canvas->adopt(std::make_unique<HelpStrip>());
        strip.setHelp(names[i], options.spanish);
        strip.setTopLeftPosition(0, 4 + rowHeight * i + 8);
        canvas->addCaption(juce::String("key \"") + names[i] + "\"",
                           {620.0f, (float)(rowHeight * i + 2), 120.0f, 9.0f});
    }
    return canvas;
}

} // namespace

void addDisplaySheets(std::vector<Sheet>& sheets)
{
    sheets.push_back({"meter", "the needle meter across its scale, lit and bypassed", buildMeters});
    sheets.push_back(
        {"readouts", "the status and latency readouts with the texts of each state", buildReadouts});
    sheets.push_back({"history",
                      "the history graph fed with the demo groove through the engine, in each state",
                      buildHistory});
    sheets.push_back({"help", "the help strip with the texts of a few controls", buildHelp});
}

} // namespace trv::render
