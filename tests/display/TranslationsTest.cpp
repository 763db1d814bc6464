/*
 * Checks that a text is translated only when the whole string matches, capitals and spaces
 * included, and otherwise comes back unchanged.
 */
#include "display/Translations.h"

#include <gtest/gtest.h>

using trv::localise;

TEST(Translations, ExactWholeStringMatchesOnly)
{
    struct Case
    {
        const char* text;
        bool spanish;
        const char* expected;
    };
    const Case cases[]{
        {"RATIO", false, "RATIO"},
        {"RATIO", true, "RELACI\xc3\x93N"},
        {"Ratio", true, "Ratio"},
        {"RATIO ", true, "RATIO "},
        {"Off", true, "No"},
        {"OFF", true, "NO"},
        {"Default", true, "Default"},
        {"    Favorites", true, "    Favoritos"},
        {"Favorites", true, "Favorites"},
        {"-18.0 dB", true, "-18.0 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localise(juce::String::fromUTF8(c.text), c.spanish), juce::String::fromUTF8(c.expected))
            << c.text;
    // Pins the size of the table, so adding or removing a translation means changing this number
    // too.
    EXPECT_EQ(trv::translationCount(), 65);
}
