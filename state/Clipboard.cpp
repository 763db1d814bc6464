/*
 * Keeps one preset text in memory: copying fills it with the processor's settings as XML, and
 * pasting parses that text and applies it with its stored range.
 */
#include "Clipboard.h"

#include "../engine/Processor.h"
#include "PresetElement.h"

namespace trv
{

juce::String& clipboardText()
{
    static juce::String text;
    return text;
}

juce::String copyPreset(const Processor& processor)
{
    clipboardText() = presetDocumentText(processor);
    return "COPIED";
}

juce::String pastePreset(Processor& processor)
{
    const auto element = parsePresetText(clipboardText());
    if (element == nullptr || !processor.applyPresetXml(*element, true))
        return {};
    return "PASTED";
}

} // namespace trv
