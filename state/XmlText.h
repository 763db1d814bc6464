#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace trv
{

// Text from outside the program (state blocks, preset files, the clipboard) reaches the framework's
// XML reader only in a form it reads safely. That reader runs past the end of its buffer on
// malformed UTF-8 and on a character reference cut short ("&#x4" at the end), loops forever on a
// processing instruction followed by text inside an element, and expands entities declared in a
// document type. The standard safe form applies: strict UTF-8, no document type, no processing
// instruction but a leading declaration, and only the predefined and numeric character references.
// Our own documents always pass. The framework has no checked reader of its own, so this one is ours;
// it parses with the framework's reader once the text has passed.

// Strict UTF-8 up to the first zero byte or the end.
bool isValidUtf8(const char* bytes, size_t size);

// The structural rules above, for text already known to be valid UTF-8.
bool isSafeForXmlReader(const juce::String& text);

// Parses the text up to its first zero character when it passes both checks; else nothing.
std::unique_ptr<juce::XmlElement> parseCheckedXml(const juce::String& text);

} // namespace trv
