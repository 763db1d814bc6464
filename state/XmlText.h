#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace trv
{

// Parses XML text from outside the program (state blocks, preset files, the clipboard) only when
// the framework's reader can take it safely. That reader steps over malformed UTF-8 sequences and
// can run past the end of its buffer, and it loops forever on a processing instruction followed by
// text inside an element; such text gives nothing. Our documents never hold either.

// Strict UTF-8 up to the first zero byte or the end.
bool isValidUtf8(const char* bytes, size_t size);
bool hasOnlyLeadingDeclaration(const juce::String& text);
std::unique_ptr<juce::XmlElement> parseCheckedXml(const juce::String& text);

} // namespace trv
