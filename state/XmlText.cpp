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

namespace
{
bool isLegalCodePoint(long long value)
{
    return value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
}

// Length of the character reference starting at the '&' at `text`, or 0 when it is not one the
// reader can take: &amp; &quot; &apos; &lt; &gt; (any case), &#digits; or &#xhex;.
size_t referenceLength(const char* text)
{
    for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        if (juce::CharacterFunctions::compareIgnoreCaseUpTo(juce::CharPointer_ASCII(text + 1),
                                                            juce::CharPointer_ASCII(name),
                                                            (int)std::strlen(name)) == 0)
            return 1 + std::strlen(name);

    if (text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    size_t i = hex ? 3 : 2;
    long long value = 0;
    int digits = 0;
    for (; text[i] != ';'; ++i, ++digits)
    {
        const int digit =
            hex ? juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar)(unsigned char)text[i])
                : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0 || digits >= 7)
            return 0;
        value = value * (hex ? 16 : 10) + digit;
    }
    return digits > 0 && isLegalCodePoint(value) ? i + 1 : 0;
}
} // namespace

bool isSafeForXmlReader(const juce::String& text)
{
    const char* raw = text.toRawUTF8();

    const char* body = raw;
    while (juce::CharacterFunctions::isWhitespace(*body))
        ++body;
    if (std::strncmp(body, "<?", 2) == 0)
    {
        const char* declarationEnd = std::strstr(body + 2, "?>");
        if (declarationEnd == nullptr)
            return false;
        body = declarationEnd + 2;
    }
    if (std::strstr(body, "<?") != nullptr || std::strstr(raw, "<!DOCTYPE") != nullptr)
        return false;

    for (const char* amp = std::strchr(raw, '&'); amp != nullptr; amp = std::strchr(amp + 1, '&'))
        if (referenceLength(amp) == 0)
            return false;
    return true;
}

std::unique_ptr<juce::XmlElement> parseCheckedXml(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const size_t length = std::strlen(raw);
    if (!isValidUtf8(raw, length))
        return nullptr;

    // A copy that ends at the first zero byte, so nothing after it is ever read.
    const auto checked = juce::String::fromUTF8(raw, (int)length);
    if (!isSafeForXmlReader(checked))
        return nullptr;
    return juce::parseXML(checked);
}

} // namespace trv
