/*
 * Checks the demo tools from end to end: signal synthesis, audio file input and output, level
 * measurement, the chart and command-line parsing. The helpers build signals whose levels can be
 * worked out by hand, and the tests compare the tools' results with those figures. Level checks on
 * whole stretches of audio go through the same windowing function that has its own test here, so a
 * fault there can also fail the signal tests. File tests work on temporary paths and share no
 * state.
 */
#include "AudioFiles.h"
#include "DemoArguments.h"
#include "DemoSignal.h"
#include "LevelPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

constexpr double rate = 48000.0;

// Compares the bytes of the samples, so even a difference in the last bit of one float counts. The
// shape is checked first because the comparison reads the same length from both buffers.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                        sizeof(float) * (size_t)a.getNumSamples()))
            return false;
    return true;
}

// Measures the stretch as one single window. If it does not fit inside the audio there is no level
// to return, and at(0) throws, which fails the test.
float rmsDb(const juce::AudioBuffer<float>& audio, double fromSeconds, double toSeconds)
{
    const int start = (int)(fromSeconds * rate);
    const int length = (int)((toSeconds - fromSeconds) * rate);
    return trv::windowLevelsDb(audio, start, length, 1).at(0);
}

// A 1 kHz tone, the same in both channels. At 48 kHz a cycle takes exactly 48 samples, so a
// 480-sample window holds ten whole cycles and its RMS does not depend on where the window starts.
juce::AudioBuffer<float> sine(int samples, float amplitude)
{
    juce::AudioBuffer<float> audio(2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            audio.setSample(channel, i,
                            amplitude *
                                (float)std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return audio;
}

// A burst every 100 ms, so that any misalignment of input and output shows in the levels.
juce::AudioBuffer<float> bursts(int samples)
{
    auto audio = sine(samples, 0.8f);
    // Blocks of 1200 samples last 25 ms, and one in four stays loud. Samples 0 to 1199 keep their
    // level, 1200 to 4799 drop by 40 dB, and the next burst starts at 4800.
    for (int i = 0; i < samples; ++i)
        if ((i / 1200) % 4 != 0)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample(channel, i, audio.getSample(channel, i) * 0.01f);
    return audio;
}

} // namespace

TEST(DemoSignal, IsDeterministicStereoAndPeaksAtItsLevel)
{
    const auto first = trv::synthesiseDemoSignal(rate, 4.0);
    const auto second = trv::synthesiseDemoSignal(rate, 4.0);
    ASSERT_EQ(first.getNumChannels(), 2);
    ASSERT_EQ(first.getNumSamples(), 192000);
    EXPECT_TRUE(sameSamples(first, second));
    EXPECT_NEAR(juce::Decibels::gainToDecibels(first.getMagnitude(0, first.getNumSamples())), trv::demoPeakDb,
                0.01);
    // JUCE reports zero level for a buffer flagged as cleared without looking at its samples, so
    // the flag must be off once audio has been written.
    EXPECT_FALSE(first.hasBeenCleared());
    EXPECT_GT(std::abs(first.getRMSLevel(0, 0, 192000) - first.getRMSLevel(1, 0, 192000)), 0.0f); // not mono

    EXPECT_EQ(trv::synthesiseDemoSignal(44100.0, 1.5).getNumSamples(), 66150);
    EXPECT_EQ(trv::synthesiseDemoSignal(rate, 0.0).getNumSamples(), 0);
}

TEST(DemoSignal, QuietBarsThenLouderBarsGiveTheCompressorSomethingToDo)
{
    const auto groove = trv::synthesiseDemoSignal(rate, 16.0);
    // The last loop reads up to the end of the eighth bar, so eight bars must fit into the 16
    // seconds made above.
    const double bar = trv::demoBarSeconds;
    // The first two bars are the quiet passage and the next four the loud one. The required step
    // of more than 4 dB is measured between their averages.
    const float soft = rmsDb(groove, 0.0, 2 * bar);
    const float full = rmsDb(groove, 2 * bar, 6 * bar);
    EXPECT_GT(full - soft, 4.0f);
    EXPECT_GT(full, -20.0f);
    EXPECT_LT(soft, full);

    // Every bar carries sound; the room noise keeps even the gaps above silence.
    for (size_t level : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u})
        EXPECT_GT(rmsDb(groove, (double)level * bar, (double)(level + 1) * bar), -40.0f) << "bar " << level;
}

TEST(AudioFiles, RoundTripKeepsRateChannelsAndSamplesTo24Bits)
{
    juce::TemporaryFile temporary(".wav");
    const auto audio = trv::synthesiseDemoSignal(rate, 0.5);
    ASSERT_TRUE(trv::writeWav(temporary.getFile(), audio, rate));

    juce::AudioBuffer<float> read;
    double readRate = 0.0;
    ASSERT_TRUE(trv::readAudio(temporary.getFile(), read, readRate));
    EXPECT_EQ(readRate, rate);
    ASSERT_EQ(read.getNumChannels(), 2);
    ASSERT_EQ(read.getNumSamples(), audio.getNumSamples());
    float worst = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(read.getSample(channel, i) - audio.getSample(channel, i)));
    // Permits an error of one 24-bit step, 1/8388608 of full scale.
    EXPECT_LE(worst, 1.0f / (1 << 23));
}

TEST(AudioFiles, UnreadableOrUnwritableFilesAreRefusedWithoutSideEffects)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto garbage = folder.getFile().getChildFile("garbage.wav");
    ASSERT_TRUE(garbage.replaceWithText("this is not audio"));
    const auto empty = folder.getFile().getChildFile("empty.wav");
    // Writing zero samples succeeds and gives a real WAV file, so the refusal below concerns its
    // lack of audio, not a broken header.
    ASSERT_TRUE(trv::writeWav(empty, juce::AudioBuffer<float>(2, 0), rate));

    for (const auto& file : {folder.getFile().getChildFile("missing.wav"), garbage, empty})
    {
        // Odd starting values act as markers: if readAudio touched its outputs before failing, the
        // three samples or the rate of 123 would be gone.
        juce::AudioBuffer<float> audio(1, 3);
        double readRate = 123.0;
        EXPECT_FALSE(trv::readAudio(file, audio, readRate)) << file.getFileName();
        EXPECT_EQ(audio.getNumSamples(), 3);
        EXPECT_EQ(readRate, 123.0);
    }

    const auto inMissingFolder = folder.getFile().getChildFile("no/such/folder/out.wav");
    EXPECT_FALSE(trv::writeWav(inMissingFolder, sine(100, 0.5f), rate));
    EXPECT_FALSE(inMissingFolder.exists());

    // A refused write leaves an existing file as it was.
    const auto kept = folder.getFile().getChildFile("kept.wav");
    ASSERT_TRUE(trv::writeWav(kept, sine(100, 0.5f), rate));
    const auto before = kept.getSize();
    // The new audio has 10 samples against the 100 already stored, so an overwrite would change
    // the file size that is compared next.
    EXPECT_FALSE(trv::writeWav(kept, juce::AudioBuffer<float>(2, 10), 0.0)); // no WAV at 0 Hz
    EXPECT_EQ(kept.getSize(), before);
}

TEST(LevelPlot, WindowLevelsAreRmsInDbfs)
{
    // Asks for 100 windows, but 4800 samples hold only ten of 480. A full-scale sine has an RMS of
    // 1/sqrt(2), which is -3.01 dB.
    const auto levels = trv::windowLevelsDb(sine(4800, 1.0f), 0, 480, 100);
    ASSERT_EQ(levels.size(), 10u); // only whole windows
    for (float level : levels)
        EXPECT_NEAR(level, -3.01f, 0.01f);

    juce::AudioBuffer<float> silence(2, 960);
    silence.clear();
    // Silence gives the floor of -120 dB instead of minus infinity, so the levels remain finite
    // numbers.
    EXPECT_EQ(trv::windowLevelsDb(silence, 0, 480, 2), std::vector<float>({-120.0f, -120.0f}));
    // A window of no length, or a start beyond the last sample, yields an empty list, not an
    // error.
    EXPECT_TRUE(trv::windowLevelsDb(silence, 0, 0, 2).empty());
    EXPECT_TRUE(trv::windowLevelsDb(silence, 961, 1, 2).empty());
}

TEST(LevelPlot, LatencyAlignsTheOutputWithTheInputThatMadeIt)
{
    const int latency = 137;
    const auto input = bursts(48000);
    juce::AudioBuffer<float> output(2, 48000 + latency);
    for (int channel = 0; channel < 2; ++channel)
    {
        // These loud samples are what the misaligned check below relies on. Without them the burst
        // edges alone would put the worst error at only about 2 dB, under its 3 dB limit.
        juce::FloatVectorOperations::fill(output.getWritePointer(channel), 0.9f,
                                          latency); // junk before the delay
        // Equal start and end gains make this a plain copy at half level, so the true reduction is
        // 20*log10(2), or 6.02 dB, in every window.
        output.copyFromWithRamp(channel, latency, input.getReadPointer(channel), 48000, 0.5f, 0.5f);
    }

    const auto aligned = trv::compareLevels(input, output, rate, latency);
    // One second of input in 10 ms windows of 480 samples gives 100 windows. The 137 extra output
    // samples add none.
    ASSERT_EQ(aligned.inputDb.size(), 100u);
    EXPECT_DOUBLE_EQ(aligned.windowSeconds, 0.01);
    for (size_t window = 0; window < aligned.inputDb.size(); ++window)
        EXPECT_NEAR(aligned.gainReductionDb(window), 6.02f, 0.01f) << "window " << window;

    // Read without the latency, the same files show reductions that are not there.
    const auto misaligned = trv::compareLevels(input, output, rate, 0);
    float worstError = 0.0f;
    for (size_t window = 0; window < misaligned.inputDb.size(); ++window)
        worstError = std::max(worstError, std::abs(misaligned.gainReductionDb(window) - 6.02f));
    // The first window decides this. Its output holds 137 samples at 0.9 and 343 of the half-level
    // burst, an RMS near 0.54 against 0.57 for the input, so it reads about 0.5 dB instead of
    // 6.02.
    EXPECT_GT(worstError, 3.0f);

    // A latency as long as the whole output leaves nothing to compare.
    EXPECT_TRUE(trv::compareLevels(input, output, rate, 48000 + latency).inputDb.empty());
}

TEST(LevelPlot, NoGainReductionIsShownForSilentInput)
{
    trv::LevelComparison levels;
    levels.inputDb = {-10.0f, trv::silenceDb, -120.0f};
    levels.outputDb = {-14.0f, -90.0f, -120.0f};
    EXPECT_FLOAT_EQ(levels.gainReductionDb(0), 4.0f);
    EXPECT_TRUE(std::isnan(levels.gainReductionDb(1)));
    EXPECT_TRUE(std::isnan(levels.gainReductionDb(2)));
    // Index 3 lies past the end of both lists and must also give NaN.
    EXPECT_TRUE(std::isnan(levels.gainReductionDb(3)));
}

namespace
{

// Pixels in the lower part of the chart (the reduction panel) that carry the reduction colour.
int reductionPixels(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = image.getHeight() / 2; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = pixels.getPixelColour(x, y);
            // The channels are promoted to int before 40 is added, so bright pixels cannot wrap
            // around. The comparison then adds 0 or 1 to the count.
            count += colour.getRed() > colour.getGreen() + 40 && colour.getRed() > colour.getBlue() + 40;
        }
    return count;
}

// Dark (text) pixels inside an area.
int inkPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += pixels.getPixelColour(x, y).getBrightness() < 0.5f;
    return count;
}

// Keeps the input at -12 dB in all 800 windows and lowers the output by the given amount, so 6 dB
// of reduction means an output of -18 dB.
trv::LevelComparison constantComparison(float reductionDb)
{
    trv::LevelComparison levels;
    levels.inputDb.assign(800, -12.0f);
    levels.outputDb.assign(800, -12.0f - reductionDb);
    return levels;
}

} // namespace

TEST(LevelPlot, ChartShowsTheReductionWithTitleAndAxisLabels)
{
    const auto reduced = trv::drawLevelPlot(constantComparison(6.0f), "Title", "Subtitle");
    ASSERT_EQ(reduced.getWidth(), 1600);
    ASSERT_EQ(reduced.getHeight(), 900);

    // Serves as the control: title, axes and legend are the same in both charts, so the gap
    // between the two pixel counts comes from the reduction itself.
    const auto untouched = trv::drawLevelPlot(constantComparison(0.0f), "Title", "Subtitle");
    EXPECT_GT(reductionPixels(reduced), 50000);
    EXPECT_LT(reductionPixels(untouched), 10000);

    EXPECT_GT(inkPixels(reduced, {100, 18, 200, 36}), 50);   // the title
    EXPECT_GT(inkPixels(reduced, {20, 100, 30, 400}), 50);   // the level axis title
    EXPECT_GT(inkPixels(reduced, {600, 850, 400, 50}), 50);  // the time axis title
    EXPECT_GT(inkPixels(reduced, {1000, 14, 560, 76}), 200); // the legend
}

TEST(LevelPlot, PngIsWrittenAndReadsBackAsTheSameImage)
{
    const juce::TemporaryFile png(".png");
    const auto chart = trv::drawLevelPlot(constantComparison(3.0f), "Title", {});
    ASSERT_TRUE(trv::writePng(chart, png.getFile()));

    const auto read = juce::ImageFileFormat::loadFrom(png.getFile());
    ASSERT_TRUE(read.isValid());
    ASSERT_EQ(read.getBounds(), chart.getBounds());
    // PNG is lossless, so the colours must match exactly. Three spread-out points stand for the
    // whole image.
    for (const auto& point : {juce::Point<int>(5, 5), juce::Point<int>(800, 700), juce::Point<int>(120, 30)})
        EXPECT_EQ(read.getPixelAt(point.x, point.y).getARGB(), chart.getPixelAt(point.x, point.y).getARGB());

    // The target lies beneath the PNG file itself, and a file cannot act as a folder, so the write
    // has to fail.
    EXPECT_FALSE(trv::writePng(chart, png.getFile().getChildFile("not/a/folder.png")));
}

TEST(DemoArguments, ReadsPositionalsAndOptionsAndRefusesBadOnes)
{
    struct Case
    {
        std::vector<const char*> argv;
        bool valid;
        // Compared only for valid command lines; in the refused cases the number has no effect.
        int positional;
    };
    // Both spellings of an option are accepted, with a space or an equals sign. The refused lines
    // have an unknown option, a repeated one and one without its value.
    const Case cases[] = {
        {{"tool", "a.wav", "--seconds", "8"}, true, 1},
        {{"tool", "--seconds=8", "a.wav", "b.wav"}, true, 2},
        {{"tool", "a.wav", "--speed", "8"}, false, 1},
        {{"tool", "--seconds", "1", "--seconds", "2"}, false, 0},
        {{"tool", "a.wav", "--seconds"}, false, 1},
    };
    for (const auto& c : cases)
    {
        const trv::DemoArguments args((int)c.argv.size(), c.argv.data(), {"seconds", "rate"});
        EXPECT_EQ(args.isValid(), c.valid) << c.argv[1] << " " << args.getProblem();
        if (c.valid)
        {
            EXPECT_EQ(args.getPositional().size(), c.positional);
        }
    }

    const char* argv[] = {"tool", "--seconds", "8.5", "--rate", "48k"};
    const trv::DemoArguments args(5, argv, {"seconds", "rate"});
    double value = 0.0;
    EXPECT_TRUE(args.number("seconds", 0.1, 600.0, value));
    EXPECT_EQ(value, 8.5);
    EXPECT_FALSE(args.number("seconds", 0.1, 8.0, value));      // out of range
    EXPECT_FALSE(args.number("rate", 8000.0, 384000.0, value)); // not a number in full
    EXPECT_FALSE(args.number("title", 0.0, 1.0, value));        // not given
    // Still the result of the one successful call: the three failures left the output alone, so a
    // caller can preset a default.
    EXPECT_EQ(value, 8.5);
    EXPECT_EQ(args.text("title", "fallback"), "fallback");
}
