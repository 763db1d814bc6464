// Finishes the LV2 description that the framework writes into the bundle (dsp.ttl), so that what a
// host reads agrees with what the plug-in does:
//
// - Stepped and choice parameters are LV2 patch properties whose values travel in the parameter's own
//   units (the plug-in converts every value it receives from its plain range), but the framework writes
//   their scale points with normalised values (0, 0.5, 1 for a three-item choice). A host offering the
//   points as a menu would then set the wrong value. Each scale point is written anew here, with the
//   plain value of its step and the text the plug-in shows for it.
// - The maker has no homepage or mailbox in the build's identity; the framework writes them as empty
//   links, which read as links to the description file itself. They are left out.
// - The framework marks the sidechain's audio inputs as optional connections, but copies from every
//   input port on each cycle, so a host that left them unconnected would crash it. They are written as
//   sidechain ports instead, which hosts must connect and may feed with silence.
//
// Usage: trv-lv2-finish <bundle folder>. Running it again on a finished description changes nothing.
#include "engine/Processor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{

// Splits text at every occurrence of the separator; joining the pieces with it gives the text back.
juce::StringArray splitAt(const juce::String& text, const juce::String& separator)
{
    juce::StringArray pieces;
    int start = 0;
    for (int found = text.indexOf(separator); found >= 0; found = text.indexOf(start, separator))
    {
        pieces.add(text.substring(start, found));
        start = found + separator.length();
    }
    pieces.add(text.substring(start));
    return pieces;
}

// The shortest decimal text that reads back as exactly this float.
juce::String exactText(float value)
{
    for (int digits = 1; digits <= 9; ++digits)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%.*g", digits, (double)value);
        if (std::strtof(text, nullptr) == value)
            return text;
    }
    return juce::String(value);
}

juce::String scalePointsOf(const juce::RangedAudioParameter& parameter)
{
    const int steps = parameter.getNumSteps();
    juce::String text = "\tlv2:scalePoint ";
    for (int i = 0; i < steps; ++i)
    {
        const float normalised = (float)i / (float)(steps - 1);
        text << (i != 0 ? ", " : "") << "[\n"
             << "\t\trdfs:label \"" << parameter.getText(normalised, 1024) << "\" ;\n"
             << "\t\trdf:value " << exactText(parameter.convertFrom0to1(normalised)) << " ;\n"
             << "\t]";
    }
    return text;
}

// Rewrites the scale points of one parameter's block; false when the block names no parameter of ours.
bool finishParameter(trv::Processor& processor, juce::String& block)
{
    const auto id =
        block.upToFirstOccurrenceOf("\n", false, false).fromFirstOccurrenceOf("plug:", false, false);
    auto* parameter = processor.getTree().getParameter(id);
    if (parameter == nullptr)
        return false;

    const int start = block.indexOf("\tlv2:scalePoint ");
    if (start >= 0)
        block = block.substring(0, start) + scalePointsOf(*parameter);
    return true;
}

bool isSidechainAudioInput(const juce::String& port)
{
    return port.contains("lv2:InputPort , lv2:AudioPort") && !port.contains("pg:group plug:input_group_1 ");
}

juce::String finishPorts(const juce::String& ports, int& sidechainPorts)
{
    auto pieces = splitAt(ports, "]");
    for (auto& port : pieces)
        if (isSidechainAudioInput(port))
        {
            port = port.replace("lv2:portProperty lv2:connectionOptional ;",
                                "lv2:portProperty lv2:isSideChain ;");
            if (port.contains("lv2:isSideChain"))
                ++sidechainPorts;
        }
    return pieces.joinIntoString("]");
}

int fail(const juce::String& message)
{
    std::cerr << "trv-lv2-finish: " << message << std::endl;
    return 1;
}

int finish(const juce::File& bundle)
{
    const auto file = bundle.getChildFile("dsp.ttl");
    const auto original = file.loadFileAsString();
    if (original.isEmpty())
        return fail("cannot read " + file.getFullPathName());

    // The framework describes the plug-in with every bus enabled.
    trv::Processor processor;
    processor.enableAllBuses();
    const juce::String separator = " .\n\n";
    auto blocks = splitAt(original, separator);

    int parameters = 0, sidechainPorts = 0;
    for (auto& block : blocks)
    {
        if (block.startsWith("plug:") && block.contains("a lv2:Parameter ;"))
            parameters += finishParameter(processor, block) ? 1 : 0;
        else if (block.contains("\tlv2:port ["))
            block = finishPorts(block, sidechainPorts)
                        .replace("\t\tfoaf:homepage <> ;\n", "")
                        .replace("\t\tfoaf:mbox <> ;\n", "");
    }
    if (parameters != processor.getParameters().size())
        return fail("found " + juce::String(parameters) + " of the plug-in's parameters in " +
                    file.getFullPathName());
    if (sidechainPorts != processor.getChannelCountOfBus(true, 1))
        return fail("found " + juce::String(sidechainPorts) + " sidechain ports in " +
                    file.getFullPathName());

    const auto finished = blocks.joinIntoString(separator);
    if (finished != original && !file.replaceWithText(finished, false, false, "\n"))
        return fail("cannot write " + file.getFullPathName());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: trv-lv2-finish <bundle folder>");
    juce::ScopedJuceInitialiser_GUI juce;
    return finish(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1])));
}
