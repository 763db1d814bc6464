#include "XmlText.h"

#include <cstring>

namespace trv
{

// The framework's own check lets overlong forms through, whose decoded length differs from their
// byte length, and its string copies then overrun; this is the strict rule: shortest forms only,
// no surrogates, nothing beyond U+10FFFF. Like the framework, the text ends at the first zero byte.
bool isValidUtf8(const char* bytes, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < size && s[i] != 0)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, codePoint = lead & 0x1f, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, codePoint = lead & 0x0f, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, codePoint = lead & 0x07, smallest = 0x10000;
        else
            return false;

        if (extra >= size - i)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (s[i + k] & 0x3fu);
        }
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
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
    const char* raw = text.toRawUTF8();
    if (!isValidUtf8(raw, std::strlen(raw)) || !hasOnlyLeadingDeclaration(text))
        return nullptr;
    return juce::parseXML(text);
}

} // namespace trv
