// trv-demo-signal: writes the synthesised drum-and-bass groove as a stereo 24-bit WAV file.

#include "AudioFiles.h"
#include "DemoArguments.h"
#include "DemoSignal.h"

#include <cstdio>

// Exits with 0 once the file is written, 1 when writing fails and 2 when the command line is
// wrong, so scripts can tell the cases apart.
int main(int argc, char* argv[])
{
    const trv::DemoArguments args(argc, argv, {"seconds", "rate"});
    double seconds = 8.0;
    double sampleRate = 48000.0;

    if (!args.isValid() || args.getPositional().size() != 1)
    {
        if (!args.isValid())
            std::fprintf(stderr, "trv-demo-signal: %s\n", args.getProblem().toRawUTF8());
        std::fputs("usage: trv-demo-signal <out.wav> [--seconds S (default 8)] [--rate HZ (default 48000)]\n",
                   stderr);
        return 2;
    }
    // An absent option does not reach number(), so the 8 seconds above stay in force; a present
    // one must be accepted by number() before anything is synthesised.
    if (args.has("seconds") && !args.number("seconds", 0.1, 600.0, seconds))
    {
        std::fputs("trv-demo-signal: --seconds must be a number from 0.1 to 600\n", stderr);
        return 2;
    }
    if (args.has("rate") && !args.number("rate", 8000.0, 384000.0, sampleRate))
    {
        std::fputs("trv-demo-signal: --rate must be a number from 8000 to 384000\n", stderr);
        return 2;
    }

    // A relative name is resolved against the working directory; getChildFile takes an absolute
    // path as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(args.getPositional()[0]);
    if (!trv::writeWav(file, trv::synthesiseDemoSignal(sampleRate, seconds), sampleRate))
    {
        std::fprintf(stderr, "trv-demo-signal: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
