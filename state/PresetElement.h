#pragma once

#include "../engine/Params.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

namespace trv
{

class Processor;

// What a preset element carries once every check has passed: the values of indices 0..16, 20 and 21
// (the other slots hold the fallback column), the look-ahead choice and the factory reference row.
struct PresetContent
{
    std::array<float, numValues> values;
    int lookahead = 0;
    int base = 0;
};

// Reads a QuillonPreset (versions 1 to 3) or FarrowPreset element; nothing when any check fails.
std::optional<PresetContent> readPresetElement(const juce::XmlElement& element);

// The preset element as the framework writes a document: declaration line first, then the element.
juce::String presetDocumentText(const Processor& processor);

// Parses preset document text; nothing when the text holds no XML element or is not safe to read.
std::unique_ptr<juce::XmlElement> parsePresetText(const juce::String& text);

// Decodes file bytes (UTF-8, or UTF-16 with a byte-order mark) and parses them. Bytes that are not
// valid UTF-8 give nothing.
std::unique_ptr<juce::XmlElement> parsePresetBytes(const void* data, size_t size);

} // namespace trv
