/*
 * Builds saved-state documents as XML text, feeds them to a Processor and reads back what it then
 * holds or saves. Text from the document builders passes through load into the processor, and the
 * outcome can be inspected as live values, as a full snapshot, as saved XML or as raw saved bytes.
 * Calling disturb before a load moves the processor off its starting state, so a load that leaves
 * something alone can be told from one that resets it.
 */
#pragma once

#include "engine/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace trv::test
{

// Wraps XML text into a state block the way hosts hand it back.
inline juce::MemoryBlock blockOf(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Text that does not parse leaves the block empty, so load then hands the processor zero bytes
    // instead of a damaged document.
    if (auto xml = juce::parseXML(xmlText))
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

inline void load(Processor& processor, const juce::String& xmlText)
{
    const auto block = blockOf(xmlText);
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

inline std::unique_ptr<juce::XmlElement> savedDocument(Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // JUCE returns null when the bytes do not carry its binary XML header, so callers check the
    // pointer before using it.
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
}

inline juce::MemoryBlock savedBlock(Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline std::array<float, numValues> liveValues(const Processor& processor)
{
    std::array<float, numValues> values{};
    for (int i = 0; i < numValues; ++i)
        values[(size_t)i] = processor.liveValue(i);
    return values;
}

// Everything a load or an import may change: the 23 live values, the other bank and every setting.
struct Everything
{
    std::array<float, numValues> live{}, other{};
    int oversampling, width, preset, otherPreset;
    bool spanish, showHelp, bank, lightSkin;

    // Copies every value out of the processor, so a snapshot taken before a load stays as it was
    // and can be compared with one taken afterwards.
    explicit Everything(const Processor& p)
        : live(liveValues(p)), oversampling(p.oversampling), width(p.width), preset(p.preset),
          otherPreset(p.otherPreset), spanish(p.spanish), showHelp(p.showHelp), bank(p.bank),
          lightSkin(p.lightSkin)
    {
        for (int i = 0; i < numValues; ++i)
            other[(size_t)i] = p.otherBank[(size_t)i].load();
    }

    bool operator==(const Everything& o) const
    {
        // Floats are compared exactly, without a tolerance, so a value must survive unchanged to
        // count as equal, and a NaN makes two snapshots differ.
        return live == o.live && other == o.other && oversampling == o.oversampling && width == o.width &&
               preset == o.preset && otherPreset == o.otherPreset && spanish == o.spanish &&
               showHelp == o.showHelp && bank == o.bank && lightSkin == o.lightSkin;
    }
};

// Moves every setting and value away from its initial state so that a load has something to change.
inline void disturb(Processor& p)
{
    const std::array<float, numValues> values{-30.0f, 3.0f,    6.0f, 1.0f,  800.0f, 9.0f,  20.0f, 50.0f,
                                              120.0f, 9000.0f, 6.0f, 50.0f, 40.0f,  30.0f, 1.0f,  2.0f,
                                              1.0f,   1.0f,    1.0f, 5.0f,  -4.0f,  20.0f, 1.0f};
    for (int i = 0; i < numValues; ++i)
        p.setValue(i, values[(size_t)i]);
    p.oversampling = 1;
    p.width = 1000;
    p.preset = 4;
    p.otherPreset = 7;
    p.spanish = true;
    p.showHelp = false;
    p.bank = true;
    p.lightSkin = true;
    // Slot i receives the value i, so no two slots are alike and a value that lands in the wrong
    // slot shows up.
    for (int i = 0; i < numValues; ++i)
        p.otherBank[(size_t)i] = (float)i;
}

inline juce::String param(const juce::String& id, const juce::String& value)
{
    // Both strings go in unescaped: a caller can write text that is no number, but a quote or an
    // angle bracket would break the XML.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

inline juce::String document(const juce::String& rootAttributes, const juce::String& children = {})
{
    return "<QuillonState " + rootAttributes + ">" + children + "</QuillonState>";
}

// A complete revision-7 document whose values are all exactly representable as floats.
inline juce::String revisionSevenDocument()
{
    // Ordered by parameter index. Entries whose index isHostParam rejects are never read.
    const char* values[] = {"-24.5", "2.5", "6", "3", "800", "7.5", "12.5", "75.5", "120",  "",     "", "50",
                            "25",    "40",  "1", "2", "1",   "0",   "0",    "4",    "-3.5", "20.5", "1"};
    juce::String children;
    for (int i = 0; i < numValues; ++i)
        if (isHostParam(i))
            children << param(paramSpecs[(size_t)i].id, values[i]);

    juce::String attributes = "revision=\"7\" legacyKeyLP=\"5000\" legacyKeyDb=\"-6.5\" oversampling=\"1\" "
                              "spanish=\"1\" showHelp=\"0\" lightSkin=\"1\" width=\"1234\" bank=\"1\" "
                              "preset=\"5\" otherPreset=\"9\"";
    const char* other[] = {"-12", "1.5", "4", "10", "1600", "3", "20", "50", "80", "2200", "1.5", "100",
                           "18",  "0",   "0", "1",  "1",    "1", "0",  "3",  "2",  "15",   "0"};
    // The other bank travels as root attributes and covers every index, host parameter or not. The
    // leading space separates each attribute from the one before it.
    for (int i = 0; i < numValues; ++i)
        attributes << " alt_" << paramSpecs[(size_t)i].id << "=\"" << other[i] << "\"";
    return document(attributes, children);
}

} // namespace trv::test
