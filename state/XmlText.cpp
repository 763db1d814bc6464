#include "XmlText.h"

#include <limits>

namespace trv
{

bool isValidUtf8(const char* bytes, size_t size)
{
    if (size > (size_t)std::numeric_limits<int>::max())
        return false;
    return juce::CharPointer_UTF8::isValidString(bytes, (int)size);
}

bool hasOnlyLeadingDeclaration(const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith("<?"))
        body = body.fromFirstOccurrenceOf("?>", false, false);
    return !body.contains("<?");
}

std::unique_ptr<juce::XmlElement> parseCheckedXml(const juce::String& text)
{
    if (!hasOnlyLeadingDeclaration(text))
        return nullptr;
    return juce::parseXML(text);
}

} // namespace trv
