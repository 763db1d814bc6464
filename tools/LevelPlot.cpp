/*
 * Turns an input signal and its processed output into RMS levels per time window and draws them as
 * a chart. compareLevels cuts both buffers into equal windows, with the output starting at the
 * latency, and drawLevelPlot reads the LevelComparison it returns; makeupDb stays 0 unless the
 * caller sets it in between. drawLevelPlot settles one time span for both panels and takes the
 * reduction axis from the data, then gives each helper a Panel that maps time and value to pixels.
 * writePng stores the finished image.
 */
#include "LevelPlot.h"

#include <cmath>
#include <limits>

namespace trv
{

// Positive means the output is quieter than the input: -12 dB in, -20 dB out and 3 dB of makeup
// give 11 dB.
float LevelComparison::gainReductionDb(size_t window) const
{
    // NaN keeps "nothing to measure" apart from a true 0 dB. Only the input is tested for silence,
    // so an output that has been pushed down to silence still counts as reduction.
    if (window >= inputDb.size() || window >= outputDb.size() || inputDb[window] <= silenceDb)
        return std::numeric_limits<float>::quiet_NaN();
    return (float)(inputDb[window] - outputDb[window] + makeupDb);
}

std::vector<float> windowLevelsDb(const juce::AudioBuffer<float>& audio, int firstSample, int windowSamples,
                                  int count)
{
    std::vector<float> levels;
    const int channels = audio.getNumChannels();
    // Returns an empty list for these, which also keeps both divisors below from being zero.
    if (windowSamples <= 0 || channels == 0 || firstSample < 0)
        return levels;

    // Only whole windows count: 1000 samples from sample 100 on, in windows of 480, give 900 / 480
    // = 1. A start beyond the end would make the count negative, and the cast in reserve() would
    // turn that into a huge size.
    count = std::max(0, std::min(count, (audio.getNumSamples() - firstSample) / windowSamples));
    levels.reserve((size_t)count);
    for (int window = 0; window < count; ++window)
    {
        const int start = firstSample + window * windowSamples;
        // Summed in double so that small squares are not lost against a large running total.
        double sumOfSquares = 0.0;
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* samples = audio.getReadPointer(channel, start);
            for (int i = 0; i < windowSamples; ++i)
                sumOfSquares += (double)samples[i] * samples[i];
        }
        // Averages over channels instead of adding them up, so the same signal in both channels of
        // a stereo file reads no louder than in mono.
        const double meanSquare = sumOfSquares / ((double)windowSamples * channels);
        // 10 * log10 of the mean square equals 20 * log10 of the RMS value. The floor of 1e-12 is
        // -120 dB and keeps digital silence from giving minus infinity.
        levels.push_back((float)(meanSquare > 1.0e-12 ? 10.0 * std::log10(meanSquare) : -120.0));
    }
    return levels;
}

LevelComparison compareLevels(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, int latencySamples, double windowSeconds)
{
    LevelComparison levels;
    // A window is a whole number of samples and at least one, even for a tiny windowSeconds.
    const int window = std::max(1, (int)std::lround(windowSeconds * sampleRate));
    // Stores the length really used: 0.01 s at 11025 Hz is 110.25 samples, rounded to 110, or
    // 0.009977 s. Keeping the requested value would make the time axis drift from the audio.
    levels.windowSeconds = window / sampleRate;

    const int latency = std::max(0, latencySamples);
    // Two buffers of 48000 samples with a latency of 512 leave 47488 usable, which is 98 windows
    // of 480. An output shorter than the latency makes this negative, and the count then becomes
    // 0.
    const int usable = std::min(input.getNumSamples(), output.getNumSamples() - latency);
    const int count = std::max(0, usable / window);
    // Both calls get the same count, so the same index means the same moment in either list.
    levels.inputDb = windowLevelsDb(input, 0, window, count);
    levels.outputDb = windowLevelsDb(output, latency, window, count);
    return levels;
}

namespace
{

const juce::Colour ink{0xff22262b};
const juce::Colour quietInk{0xff6b717a};
const juce::Colour gridLine{0xffe3e6ea};
const juce::Colour frameLine{0xffb9bfc7};

juce::Font font(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

// A tick spacing that puts at most `maxTicks` ticks on the span.
double tickStep(double span, int maxTicks)
{
    // The steps ascend, so the first that fits is the finest: with 16 ticks, 8 seconds gets 0.5
    // and 10 seconds gets 1.
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (span / step <= maxTicks)
            return step;
    // With 16 ticks this is reached beyond 300 * 16 = 4800 seconds.
    return 600.0;
}

// One panel of the chart: time runs left to right, `top` is the value at the upper edge.
struct Panel
{
    juce::Rectangle<float> area;
    // Must be above zero, because x() divides by it.
    double seconds;
    // May be larger than `bottom` (levels) or smaller (reduction, which grows downwards), but not
    // equal to it, since y() maps across the difference.
    float top;
    float bottom;

    float x(double time) const { return area.getX() + (float)(time / seconds) * area.getWidth(); }
    float y(float value) const
    {
        // jlimit needs its lower limit first, whichever way the axis runs. Values off the scale
        // are held at the edge, so a window at -120 dB lies on the -60 dB line.
        const float clamped = juce::jlimit(std::min(top, bottom), std::max(top, bottom), value);
        return juce::jmap(clamped, top, bottom, area.getY(), area.getBottom());
    }
};

void drawValueGrid(juce::Graphics& g, const Panel& panel, float step)
{
    const float low = std::min(panel.top, panel.bottom);
    const float high = std::max(panel.top, panel.bottom);
    g.setFont(font(15.0f));
    // Starts at the first multiple of step inside the range; the small allowance keeps rounding
    // from dropping the line at the upper end.
    for (float value = std::ceil(low / step) * step; value <= high + 0.001f; value += step)
    {
        const float y = panel.y(value);
        // The exact comparison works because the values are whole multiples of a whole step.
        g.setColour(value == 0.0f ? frameLine : gridLine);
        g.drawHorizontalLine((int)std::round(y), panel.area.getX(), panel.area.getRight());
        g.setColour(quietInk);
        // A column 52 wide that ends 8 left of the panel, centred vertically on its grid line.
        g.drawText(juce::String(juce::roundToInt(value)),
                   juce::Rectangle<float>(0.0f, y - 10.0f, 0.0f, 20.0f)
                       .withLeft(panel.area.getX() - 60.0f)
                       .withRight(panel.area.getX() - 8.0f),
                   juce::Justification::centredRight);
    }
}

void drawTimeGrid(juce::Graphics& g, const Panel& panel, bool withLabels)
{
    // Uses the same tick limit as drawLevelPlot, which rounds the span up to a multiple of this
    // step, so the last tick falls on the right edge.
    const double step = tickStep(panel.seconds, 16);
    g.setFont(font(15.0f));
    for (double time = 0.0; time <= panel.seconds + 1.0e-9; time += step)
    {
        const float x = panel.x(time);
        g.setColour(gridLine);
        g.drawVerticalLine((int)std::round(x), panel.area.getY(), panel.area.getBottom());
        if (withLabels)
        {
            g.setColour(quietInk);
            g.drawText(juce::String(time, step < 1.0 ? 1 : 0),
                       juce::Rectangle<float>(x - 30.0f, panel.area.getBottom() + 6.0f, 60.0f, 20.0f),
                       juce::Justification::centredTop);
        }
    }
}

void drawVerticalTitle(juce::Graphics& g, const juce::String& text, const juce::Rectangle<float>& panelArea)
{
    const float centreY = panelArea.getCentreY();
    const float x = panelArea.getX() - 72.0f;
    // Restores the transform on return; otherwise everything drawn afterwards would be rotated as
    // well.
    juce::Graphics::ScopedSaveState state(g);
    // A quarter turn anticlockwise about the centre of the text box, so the title reads upwards
    // and stays centred beside the panel.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, x, centreY));
    g.setColour(ink);
    g.setFont(font(16.0f));
    g.drawText(text, juce::Rectangle<float>(x - 200.0f, centreY - 12.0f, 400.0f, 24.0f),
               juce::Justification::centred);
}

// A legend box whose upper right corner is `corner`: one row per entry, a filled swatch for an area
// and a bar for a line.
struct LegendEntry
{
    juce::String text;
    juce::Colour colour;
    bool filled;
};

void drawLegend(juce::Graphics& g, juce::Point<float> corner, const std::vector<LegendEntry>& entries)
{
    const auto legendFont = font(16.0f);
    float textWidth = 0.0f;
    // The widest text is needed first, because the box grows leftwards from its fixed right edge.
    for (const auto& entry : entries)
        textWidth = std::max(textWidth, legendFont.getStringWidthFloat(entry.text));

    const float rowHeight = 22.0f;
    // The 66 is 12 of margin, a 32 wide swatch, 10 of gap and 12 of margin on the right. Three
    // rows give a height of 3 * 22 + 10 = 76.
    const auto box = juce::Rectangle<float>(textWidth + 66.0f, rowHeight * (float)entries.size() + 10.0f)
                         .withPosition(corner.x - textWidth - 66.0f, corner.y);
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(frameLine);
    g.drawRoundedRectangle(box, 4.0f, 1.0f);

    g.setFont(legendFont);
    float y = box.getY() + 5.0f;
    for (const auto& entry : entries)
    {
        const auto swatch = juce::Rectangle<float>(box.getX() + 12.0f, y + 5.0f, 32.0f, 12.0f);
        g.setColour(entry.colour);
        if (entry.filled)
            g.fillRect(swatch);
        else
            g.fillRect(swatch.withSizeKeepingCentre(swatch.getWidth(), 3.0f));
        g.setColour(ink);
        g.drawText(entry.text,
                   juce::Rectangle<float>(swatch.getRight() + 10.0f, y, textWidth + 10.0f, rowHeight),
                   juce::Justification::centredLeft);
        y += rowHeight;
    }
}

// A path through one value per window, at each window's centre.
juce::Path tracePath(const Panel& panel, const std::vector<float>& values, double windowSeconds)
{
    juce::Path path;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // The half places a level in the middle of the time it covers: with 10 ms windows the
        // first point is at 5 ms.
        const juce::Point<float> point(panel.x(((double)i + 0.5) * windowSeconds), panel.y(values[i]));
        if (i == 0)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    return path;
}

// The same trace closed down (or up) to `base`, for a filled area.
juce::Path areaPath(const Panel& panel, const std::vector<float>& values, double windowSeconds, float base)
{
    juce::Path path;
    if (values.empty())
        return path;
    // Starts on the base line at time 0 and returns to it at the end of the last window, so the
    // fill covers the whole measured time and not just the span between the outer window centres.
    path.startNewSubPath(panel.x(0.0), panel.y(base));
    for (size_t i = 0; i < values.size(); ++i)
        path.lineTo(panel.x(((double)i + 0.5) * windowSeconds), panel.y(values[i]));
    path.lineTo(panel.x((double)values.size() * windowSeconds), panel.y(base));
    path.closeSubPath();
    return path;
}

// Gain reduction per window, with silent windows shown as no change.
std::vector<float> reductionTrace(const LevelComparison& levels)
{
    std::vector<float> reduction(levels.inputDb.size(), 0.0f);
    for (size_t i = 0; i < reduction.size(); ++i)
    {
        // NaN cannot be placed on a path and would upset the axis range, so it is replaced here
        // before either uses the values.
        const float value = levels.gainReductionDb(i);
        reduction[i] = std::isnan(value) ? 0.0f : value;
    }
    return reduction;
}

void drawLevelPanel(juce::Graphics& g, const Panel& panel, const LevelComparison& levels)
{
    drawValueGrid(g, panel, 6.0f);
    drawTimeGrid(g, panel, false);
    {
        juce::Graphics::ScopedSaveState state(g);
        // Keeps the width of the stroke inside the panel. The clip ends with this scope, so the
        // frame and title that follow are drawn in full.
        g.reduceClipRegion(panel.area.toNearestInt());
        g.setColour(juce::Colour(plotColours::input));
        g.fillPath(areaPath(panel, levels.inputDb, levels.windowSeconds, silenceDb));
        g.setColour(juce::Colour(plotColours::output));
        g.strokePath(tracePath(panel, levels.outputDb, levels.windowSeconds),
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved));
    }
    g.setColour(frameLine);
    g.drawRect(panel.area, 1.0f);
    drawVerticalTitle(g, "Level (dBFS)", panel.area);
}

void drawReductionPanel(juce::Graphics& g, const Panel& panel, const LevelComparison& levels,
                        const std::vector<float>& reduction)
{
    // A range of up to 18 dB gets lines every 3 dB, such as -3 to 15; a larger one every 6 dB, to
    // keep the labels apart.
    drawValueGrid(g, panel, std::abs(panel.bottom - panel.top) > 18.0f ? 6.0f : 3.0f);
    drawTimeGrid(g, panel, true);
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(panel.area.toNearestInt());
        const auto colour = juce::Colour(plotColours::reduction);
        {
            // Only actual reduction is shaded; above the 0 line the output is louder than the input.
            juce::Graphics::ScopedSaveState below(g);
            // Narrows the panel's clip to the part below the 0 line. It is lifted again before the
            // trace is stroked, so the line itself also shows above 0.
            g.reduceClipRegion(panel.area.withTop(panel.y(0.0f)).toNearestInt());
            g.setColour(colour.withAlpha(0.35f));
            g.fillPath(areaPath(panel, reduction, levels.windowSeconds, 0.0f));
        }
        g.setColour(colour);
        g.strokePath(tracePath(panel, reduction, levels.windowSeconds), juce::PathStrokeType(1.4f));
    }
    g.setColour(frameLine);
    g.drawRect(panel.area, 1.0f);
    drawVerticalTitle(g, "Gain reduction (dB)", panel.area);

    if (panel.top < 0.0f)
    {
        g.setColour(quietInk);
        g.setFont(font(14.0f).italicised());
        g.drawText("above 0: output louder than input", panel.area.reduced(10.0f, 4.0f).withHeight(18.0f),
                   juce::Justification::centredLeft);
    }

    g.setColour(ink);
    g.setFont(font(16.0f));
    // Sits under the tick labels, which end 26 below the panel, and within the 70 that
    // drawLevelPlot keeps free at the bottom.
    g.drawText("Time (seconds)", panel.area.withTop(panel.area.getBottom() + 28.0f).withHeight(22.0f),
               juce::Justification::centredTop);
}

// The reduction axis runs downwards from 0, in 3 dB steps, and shows negative values (output louder
// than input, e.g. from makeup gain) only when there are some.
std::pair<float, float> reductionRange(const std::vector<float>& reduction)
{
    // Both extremes start at 0, so the axis includes the 0 line even when all values lie on one
    // side of it.
    float most = 0.0f;
    float least = 0.0f;
    for (float value : reduction)
    {
        most = std::max(most, value);
        least = std::min(least, value);
    }
    // Rises of up to 0.25 dB are not worth an extra band. A least value of -1 gives a top of -3,
    // and -4 gives -6.
    const float top = least < -0.25f ? -3.0f * std::ceil(-least / 3.0f) : 0.0f;
    // At least 6 dB, so slight reduction is not blown up to full height; a peak of 7.2 dB gives 9.
    const float bottom = std::max(6.0f, 3.0f * std::ceil(most / 3.0f));
    return {top, bottom};
}

} // namespace

juce::Image drawLevelPlot(const LevelComparison& levels, const juce::String& title,
                          const juce::String& subtitle, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);

    g.setColour(ink);
    g.setFont(font(28.0f, true));
    g.drawText(title, juce::Rectangle<int>(100, 18, width - 140, 36), juce::Justification::centredLeft);
    g.setColour(quietInk);
    g.setFont(font(16.0f));
    // Stays 640 narrower than the image to leave room for the legend at the upper right, and wraps
    // to two lines without squeezing the letters.
    g.drawFittedText(subtitle, juce::Rectangle<int>(100, 56, width - 640, 42), juce::Justification::topLeft,
                     2, 1.0f);

    const auto window = juce::String(juce::roundToInt(levels.windowSeconds * 1000.0)) + " ms RMS";
    const juce::String minus = juce::CharPointer_UTF8("\xe2\x88\x92");
    drawLegend(
        g, {(float)width - 40.0f, 14.0f},
        {{"Input level (" + window + ")", juce::Colour(plotColours::input), true},
         {"Output level (" + window + ", aligned for latency)", juce::Colour(plotColours::output), false},
         {"Gain reduction (input " + minus + " output + makeup)", juce::Colour(plotColours::reduction),
          true}});

    // The time axis ends on a tick, a little after the last window when the files end between ticks.
    const double step = tickStep(levels.seconds(), 16);
    // 8.2 seconds has a step of 1 and ends at 9. The 1e-6 stops rounding noise from adding a whole
    // step, and the outer max gives an empty comparison one step, so Panel::x never divides by
    // zero.
    const double seconds = std::max(std::ceil(levels.seconds() / step - 1.0e-6) * step, step);
    const float left = 110.0f;
    const float right = (float)width - 40.0f;
    const float top = 112.0f;
    const float bottom = (float)height - 70.0f;
    const float gap = 28.0f;
    // At the default height of 900 the panels share 830 - 112 - 28 = 690, split into 414 for
    // levels and 276 for reduction.
    const float levelHeight = (bottom - top - gap) * 0.6f;

    const Panel levelPanel{{left, top, right - left, levelHeight}, seconds, 0.0f, silenceDb};
    drawLevelPanel(g, levelPanel, levels);

    // Worked out once, so the axis range and the drawn trace rest on the same values.
    const auto reduction = reductionTrace(levels);
    const auto [reductionTop, reductionBottom] = reductionRange(reduction);
    const float reductionY = top + levelHeight + gap;
    const Panel reductionPanel{
        {left, reductionY, right - left, bottom - reductionY}, seconds, reductionTop, reductionBottom};
    drawReductionPanel(g, reductionPanel, levels, reduction);
    return image;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // Each early return below leaves the existing target untouched, and the temporary file is
    // deleted when this object goes out of scope.
    juce::TemporaryFile temporary(file);
    {
        // The scope closes the stream before the replacement, since an open file cannot be moved
        // on some systems.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return false;
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(image, *stream))
            return false;
        // Pushes out buffered bytes first, so that a late error such as a full disk shows in the
        // status before the target is replaced.
        stream->flush();
        if (stream->getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace trv
