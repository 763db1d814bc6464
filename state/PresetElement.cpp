/*
 * Turns the processor's live settings into a preset XML element and back. Reading first builds a
 * complete PresetContent, adapting older versions and the FarrowPreset form, and gives nothing at
 * the first missing or illegal value it cannot replace. Only a complete result is written to the
 * processor, so a rejected preset changes no setting. Text and raw bytes are parsed to an element
 * here too, but the caller must still pass that element on to be read or applied.
 */
#include "PresetElement.h"

#include "../engine/Processor.h"
#include "FactoryPresets.h"
#include "XmlText.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace trv
{

namespace
{
constexpr int writtenVersion = 3;
constexpr int lastReadIndex = idx::external; // indices 0..16 travel as one block

// Narrows a stored double; a value beyond float's range reads as infinite so that the finite
// check rejects it instead of the conversion being undefined.
float narrow(double value)
{
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    // A stored 1e39, for example, becomes positive infinity.
    if (std::abs(value) > (double)FLT_MAX)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float)value;
}

bool isLegal(int index, float value)
{
    const auto& row = paramSpecs[(size_t)index];
    return std::isfinite(value) && value >= row.minimum && value <= row.maximum;
}

// An empty result makes readPresetElement reject the whole preset, so a value that may be absent
// needs its own default here, ahead of the general attribute check.
std::optional<float> readBlockValue(const juce::XmlElement& element, int index, int version, bool farrow)
{
    const auto* id = paramSpecs[(size_t)index].id;

    // The attribute is ignored even when present, so clip is off for every FarrowPreset.
    if (farrow && index == idx::clip)
        return 0.0f;
    if (index == idx::analog && !element.hasAttribute(id))
        return 0.0f;
    if (!element.hasAttribute(id))
        return std::nullopt;

    float value = narrow(element.getDoubleAttribute(id));

    // An attack of 80 becomes 30, while one above 100 is left alone for the range check below to
    // judge.
    if (farrow && index == idx::attack && value <= 100.0f)
        value = std::min(value, 30.0f);

    if (version == 1 && index == idx::release)
    {
        // The autoRel flag wins over the stored number and gives 1600. Without it the release is
        // held to 100..1200: 50 becomes 100 and 1500 becomes 1200.
        if (element.getBoolAttribute("autoRel"))
            value = 1600.0f;
        else if (value < 100.0f)
            value = 100.0f;
        else
            value = std::min(value, 1200.0f);
    }

    // A ratio of 1.5 becomes 2 and 20 becomes 10. NaN fails both comparisons and stays NaN, so the
    // check below still rejects it.
    if (version == 1 && index == idx::ratio)
        value = value < 2.0f ? 2.0f : std::min(value, 10.0f);

    if (!isLegal(index, value))
        return std::nullopt;
    return value;
}

int lookaheadChoiceOf(float rawValue)
{
    if (!std::isfinite(rawValue))
        return 0;
    // Clamping before rounding keeps the result in the 0..6 that readPresetElement accepts: 2.6
    // gives 3 and 9 gives 6.
    return (int)(juce::jlimit(0.0f, 6.0f, rawValue) + 0.5f);
}
} // namespace

std::optional<PresetContent> readPresetElement(const juce::XmlElement& element)
{
    const bool farrow = element.hasTagName("FarrowPreset");
    // A missing version reads as 0 and is refused below.
    const int version = element.getIntAttribute("version", 0);

    if (!farrow && !element.hasTagName("QuillonPreset"))
        return std::nullopt;
    if (version < 1 || version > 3)
        return std::nullopt;

    PresetContent content;
    // Entries that are not read below, such as listen, bypass and fadeOut, keep these fallbacks.
    for (int i = 0; i < numValues; ++i)
        content.values[(size_t)i] = paramSpecs[(size_t)i].fallback;

    for (int i = 0; i <= lastReadIndex; ++i)
    {
        const auto value = readBlockValue(element, i, version, farrow);
        if (!value)
            return std::nullopt;
        content.values[(size_t)i] = *value;
    }

    if (version >= 3)
    {
        // The default of -1 makes a version 3 preset without this attribute fail; older versions
        // skip the check.
        content.lookahead = element.getIntAttribute("lookahead", -1);
        if (content.lookahead < 0 || content.lookahead > 6)
            return std::nullopt;
    }

    for (const int i : {(int)idx::outputTrim, (int)idx::fadeRate})
    {
        const auto& row = paramSpecs[(size_t)i];
        // Either attribute may be missing and then takes its fallback, but an illegal stored value
        // still rejects the preset.
        const float value = narrow(element.getDoubleAttribute(row.id, row.fallback));
        if (!isLegal(i, value))
            return std::nullopt;
        content.values[(size_t)i] = value;
    }

    // An unknown base is clamped instead of refused, so 40 becomes 12.
    content.base = juce::jlimit(0, numFactoryPresets - 1, element.getIntAttribute("base", 0));
    return content;
}

std::unique_ptr<juce::XmlElement> Processor::createPresetXml() const
{
    auto element = std::make_unique<juce::XmlElement>("QuillonPreset");
    element->setAttribute("version", writtenVersion);
    element->setAttribute("base", preset.load());
    for (int i = 0; i <= lastReadIndex; ++i)
        element->setAttribute(paramSpecs[(size_t)i].id, (double)liveValue(i));
    element->setAttribute("outputTrim", (double)liveValue(idx::outputTrim));
    element->setAttribute("fadeRate", (double)liveValue(idx::fadeRate));
    element->setAttribute("lookahead", lookaheadChoiceOf(liveValue(idx::lookahead)));
    return element;
}

bool Processor::applyPresetXml(const juce::XmlElement& element, bool keepRange)
{
    auto content = readPresetElement(element);
    if (!content)
        return false;

    setValue(idx::outputTrim, content->values[idx::outputTrim]);
    setValue(idx::fadeRate, content->values[idx::fadeRate]);
    // Without keepRange the stored range gives way to 70, the value every factory row has. Library
    // entries are applied this way, while a paste keeps its range.
    if (!keepRange)
        content->values[idx::range] = 70.0f;
    for (int i = 0; i <= lastReadIndex; ++i)
        setValue(i, content->values[(size_t)i]);
    setHostParam(idx::lookahead, (float)content->lookahead);
    // Listen is not part of the written preset, so it is switched off here.
    setHostParam(idx::listen, 0.0f);
    preset.exchange(content->base);
    return true;
}

juce::String presetDocumentText(const Processor& processor)
{
    return processor.createPresetXml()->toString();
}

std::unique_ptr<juce::XmlElement> parsePresetText(const juce::String& text)
{
    return parseCheckedXml(text);
}

std::unique_ptr<juce::XmlElement> parsePresetBytes(const void* data, size_t size)
{
    // The upper limit protects the conversion of size to int at the end.
    if (data == nullptr || size == 0 || size > (size_t)std::numeric_limits<int>::max())
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*>(data);
    // Text with a UTF-16 byte order mark skips the UTF-8 check, which it could not pass: the bytes
    // FE and FF never occur in valid UTF-8.
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes) ||
                                     juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes));
    if (!utf16 && !isValidUtf8(static_cast<const char*>(data), size))
        return nullptr;
    return parsePresetText(juce::String::createStringFromData(data, (int)size));
}

} // namespace trv
