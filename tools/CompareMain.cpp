// trv-compare: compares what two builds of TORVIK produced, e.g. the Linux build and the Windows
// build under Wine.
//
//   trv-compare audio a.wav b.wav [--tolerance 1e-6]      largest sample difference; fails above it
//   trv-compare json  a.json b.json [--ignore key ...]    every field that differs; fails on any
#include "AudioFiles.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <iostream>

namespace
{
// Returns 2 for callers to pass on as the exit status, which keeps "could not compare" apart from
// the 1 of a comparison that found differences.
int fail(const juce::String& message)
{
    std::cerr << "trv-compare: " << message << std::endl;
    return 2;
}

int compareAudio(const juce::File& first, const juce::File& second, double tolerance)
{
    juce::AudioBuffer<float> a, b;
    double rateA = 0.0, rateB = 0.0;
    if (!trv::readAudio(first, a, rateA))
        return fail("cannot read " + first.getFullPathName());
    if (!trv::readAudio(second, b, rateB))
        return fail("cannot read " + second.getFullPathName());
    // The rates must be exactly equal too. Past this check the loop below can index both buffers
    // with the sizes of the first.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || rateA != rateB)
    {
        std::cout << "shape differs: " << a.getNumChannels() << " x " << a.getNumSamples() << " at " << rateA
                  << " Hz against " << b.getNumChannels() << " x " << b.getNumSamples() << " at " << rateB
                  << " Hz" << std::endl;
        return 1;
    }

    double largest = 0.0;
    int where = 0, channel = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const double difference = std::abs((double)a.getSample(c, n) - (double)b.getSample(c, n));
            // A NaN on one side only is the largest difference there is.
            if (difference > largest || (std::isnan(difference) && !std::isnan(largest)))
            {
                // On equal differences the earlier position stays, since only a larger one gets
                // in. Once largest is NaN no later sample can replace it, so the first NaN found
                // is the position printed.
                largest = difference;
                where = n;
                channel = c;
            }
        }

    std::cout << "largest difference " << juce::String(largest, 0, true) << " (channel " << channel
              << ", sample " << where << ") over " << a.getNumChannels() << " x " << a.getNumSamples()
              << " samples" << std::endl;
    // A NaN compares false with the tolerance and so gives 1.
    return largest <= tolerance ? 0 : 1;
}

// Collects "path: first != second" for every field that differs, depth first.
void diffJson(const juce::var& a, const juce::var& b, const juce::String& path,
              const juce::StringArray& ignored, juce::StringArray& differences)
{
    // The type of a picks the branch. When only b is an object or array, the pair reaches the text
    // comparison at the end and is reported there.
    if (auto* objectA = a.getDynamicObject())
    {
        auto* objectB = b.getDynamicObject();
        if (objectB == nullptr)
        {
            differences.add(path + ": an object against " + juce::JSON::toString(b, true));
            return;
        }
        // Keys from both sides are merged so that one present only in b is visited too; a key
        // absent from one side reads as a void value there.
        juce::StringArray keys;
        for (const auto& property : objectA->getProperties())
            keys.addIfNotAlreadyThere(property.name.toString());
        for (const auto& property : objectB->getProperties())
            keys.addIfNotAlreadyThere(property.name.toString());
        // ignored holds bare key names, matched at every depth, and a match skips everything
        // beneath that key.
        for (const auto& key : keys)
            if (!ignored.contains(key))
                diffJson(objectA->getProperty(key), objectB->getProperty(key), path + "." + key, ignored,
                         differences);
        return;
    }
    if (auto* arrayA = a.getArray())
    {
        auto* arrayB = b.getArray();
        // Entries are paired by index, so arrays of different length are reported once as a whole
        // rather than entry by entry.
        if (arrayB == nullptr || arrayA->size() != arrayB->size())
        {
            differences.add(path + ": " + juce::String(arrayA->size()) + " entries against " +
                            juce::JSON::toString(b, true));
            return;
        }
        for (int i = 0; i < arrayA->size(); ++i)
            diffJson((*arrayA)[i], (*arrayB)[i], path + "[" + juce::String(i) + "]", ignored, differences);
        return;
    }
    // Leaves are compared as JSON text, so type counts as well as value: the string "1" keeps its
    // quotes and differs from the number 1.
    const auto textA = juce::JSON::toString(a, true);
    const auto textB = juce::JSON::toString(b, true);
    if (textA != textB)
        differences.add(path + ": " + textA + " != " + textB);
}

int compareJson(const juce::File& first, const juce::File& second, const juce::StringArray& ignored)
{
    juce::var a, b;
    // loadFileAsString gives an empty string for a file it cannot open, so this test catches
    // missing and empty files before parsing.
    if (first.loadFileAsString().isEmpty() || juce::JSON::parse(first.loadFileAsString(), a).failed())
        return fail("no JSON in " + first.getFullPathName());
    if (second.loadFileAsString().isEmpty() || juce::JSON::parse(second.loadFileAsString(), b).failed())
        return fail("no JSON in " + second.getFullPathName());

    juce::StringArray differences;
    // The root path is empty, so {"a":[1,2]} against {"a":[1,3]} prints ".a[1]: 2 != 3".
    diffJson(a, b, "", ignored, differences);
    for (const auto& difference : differences)
        std::cout << difference << std::endl;
    std::cout << (differences.isEmpty() ? "equal" : juce::String(differences.size()) + " fields differ")
              << std::endl;
    return differences.isEmpty() ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    if (args.size() < 3 || (args[0] != "audio" && args[0] != "json"))
        return fail(
            "usage: trv-compare audio a.wav b.wav [--tolerance t] | json a.json b.json [--ignore key ...]");

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto first = here.getChildFile(args[1]);
    const auto second = here.getChildFile(args[2]);
    // Without --tolerance, only a largest difference of exactly 0 passes.
    double tolerance = 0.0;
    juce::StringArray ignored;
    for (int i = 3; i < args.size(); ++i)
    {
        // An option in last place has no value to take and falls through to the unknown-option
        // error.
        if (args[i] == "--tolerance" && i + 1 < args.size())
            tolerance = args[++i].getDoubleValue();
        else if (args[i] == "--ignore" && i + 1 < args.size())
            ignored.add(args[++i]);
        else
            return fail("unknown option " + args[i]);
    }
    return args[0] == "audio" ? compareAudio(first, second, tolerance) : compareJson(first, second, ignored);
}
