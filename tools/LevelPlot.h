#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace trv
{

// Levels at or below this are drawn as silence, and no gain reduction is shown for them.
constexpr float silenceDb = -60.0f;

// The level of an input and of its processed output, window by window, with the output read
// `latencySamples` later so that each window of the output lines up with the input that caused it.
struct LevelComparison
{
    std::vector<float> inputDb;
    std::vector<float> outputDb;
    double windowSeconds = 0.01;
    // Makeup gain the setting adds after compression: added back so the reduction is the compressor's.
    double makeupDb = 0.0;

    // Input level minus output level of one window, plus the makeup; NaN where the input is silent.
    float gainReductionDb(size_t window) const;
    double seconds() const { return windowSeconds * (double)inputDb.size(); }
};

// RMS level in dBFS (full-scale sine = -3 dBFS) of `count` consecutive windows of `windowSamples`
// samples each, starting at `firstSample`, taken over all channels together.
std::vector<float> windowLevelsDb(const juce::AudioBuffer<float>& audio, int firstSample, int windowSamples,
                                  int count);

// Compares as many whole windows as both files hold once the output has been shifted by the latency.
LevelComparison compareLevels(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, int latencySamples, double windowSeconds = 0.01);

// A white chart of two panels: input and output level over time, and the gain reduction below it,
// with axes, grid, labels and a legend.
juce::Image drawLevelPlot(const LevelComparison& levels, const juce::String& title,
                          const juce::String& subtitle, int width = 1600, int height = 900);

// Writes the image as PNG, replacing the file only once the whole image is written.
bool writePng(const juce::Image& image, const juce::File& file);

// Colours of the chart's traces, also used by its legend.
namespace plotColours
{
constexpr juce::uint32 input = 0xffb4c6dd;
constexpr juce::uint32 output = 0xffd9760f;
constexpr juce::uint32 reduction = 0xffc23b32;
} // namespace plotColours

} // namespace trv
