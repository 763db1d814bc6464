// trv-demo-plot: draws the input level, the output level and the gain reduction of a processed file as a
// PNG chart, lining the output up with the input by the plug-in's reported latency.

#include "AudioFiles.h"
#include "DemoArguments.h"
#include "LevelPlot.h"

#include <cstdio>

namespace
{

const char* const usage =
    "usage: trv-demo-plot <input.wav> <output.wav> <chart.png> [--latency SAMPLES (default 0)]\n"
    "                     [--makeup DB (added back to the reduction)] [--title TEXT] [--subtitle TEXT]\n";

// An absolute path is used as given; a relative one is taken from the working directory.
juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Prints the failure itself, so main only has to return.
bool load(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    if (trv::readAudio(file, audio, sampleRate))
        return true;
    std::fprintf(stderr, "trv-demo-plot: cannot read %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce; // fonts and images need the GUI side of the framework
    const trv::DemoArguments args(argc, argv, {"latency", "makeup", "title", "subtitle"});
    // A wrong number of paths gets the usage text alone, while a parse problem is named first.
    // Status 2 marks a bad command line, 1 a failure with the files.
    if (!args.isValid() || args.getPositional().size() != 3)
    {
        if (!args.isValid())
            std::fprintf(stderr, "trv-demo-plot: %s\n", args.getProblem().toRawUTF8());
        std::fputs(usage, stderr);
        return 2;
    }

    double latency = 0.0;
    // number() returns false for a missing option as well as a bad one, so has() comes first to
    // let an absent --latency keep 0. The floor test refuses fractions such as 64.5, and the upper
    // limit keeps the later cast to int exact.
    if (args.has("latency") &&
        (!args.number("latency", 0.0, 1.0e7, latency) || latency != std::floor(latency)))
    {
        std::fputs("trv-demo-plot: --latency must be a whole number of samples, 0 or more\n", stderr);
        return 2;
    }

    const auto& paths = args.getPositional();
    juce::AudioBuffer<float> input, output;
    double inputRate = 0.0, outputRate = 0.0;
    if (!load(argumentFile(paths[0]), input, inputRate) || !load(argumentFile(paths[1]), output, outputRate))
        return 1;
    // The latency is a sample count and a single rate is passed on for both files, so they must
    // share it.
    if (inputRate != outputRate)
    {
        std::fprintf(stderr, "trv-demo-plot: the files differ in sample rate (%g and %g Hz)\n", inputRate,
                     outputRate);
        return 1;
    }

    // Checked once the files have loaded, so an unreadable file is reported ahead of a bad gain.
    double makeup = 0.0;
    if (args.has("makeup") && !args.number("makeup", -60.0, 60.0, makeup))
    {
        std::fputs("trv-demo-plot: --makeup must be a gain in dB between -60 and 60\n", stderr);
        return 2;
    }

    auto levels = trv::compareLevels(input, output, inputRate, (int)latency);
    levels.makeupDb = makeup;
    if (levels.inputDb.empty())
    {
        std::fputs("trv-demo-plot: the output is shorter than the latency plus one 10 ms window\n", stderr);
        return 1;
    }

    const auto chart =
        trv::drawLevelPlot(levels, args.text("title", "TORVIK demo"), args.text("subtitle", {}));
    const auto png = argumentFile(paths[2]);
    if (!trv::writePng(chart, png))
    {
        std::fprintf(stderr, "trv-demo-plot: cannot write %s\n", png.getFullPathName().toRawUTF8());
        return 1;
    }
    // The finished chart's path goes to stdout and the messages above to stderr, so a script can
    // capture the path alone.
    std::printf("%s\n", png.getFullPathName().toRawUTF8());
    return 0;
}
