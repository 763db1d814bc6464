/*
 * Exercises preset elements in memory: the XML a Processor writes, the forms it accepts and how it
 * refuses the rest. Many cases start from element, which builds a complete text and changes or
 * drops single attributes, and then go through apply, which parses the text and hands it to
 * applyPresetXml. An accepted element updates the live values and the preset number; a refused one
 * must leave the whole processor as it was. The last test covers parsePresetText and
 * parsePresetBytes, which return null for text the framework's reader cannot take.
 */
#include "StateTestSupport.h"

#include "state/FactoryPresets.h"
#include "state/PresetElement.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{
// A complete element of the given root and version with the values of factory row 4 and a few
// changes; `overrides` are appended as raw attribute text and win over earlier ones.
juce::String element(const juce::String& root, int version, const juce::String& overrides = {},
                     const juce::StringArray& omit = {})
{
    // Setting a key again replaces its value and keeps its place, so the fixed values and
    // overrides below win over the row's values.
    juce::StringPairArray attributes;
    attributes.set("version", juce::String(version));
    attributes.set("base", "4");
    const auto& row = factoryPresets[4].values;
    for (int i = 0; i <= idx::external; ++i)
        attributes.set(paramSpecs[(size_t)i].id, juce::String(row[(size_t)i]));
    attributes.set("range", "30");
    attributes.set("outputTrim", "-2.5");
    attributes.set("fadeRate", "25");
    attributes.set("lookahead", "2");

    // The overrides are read as attributes of a throwaway element, so they must be well-formed
    // attribute text.
    auto extra = juce::parseXML("<X " + overrides + "/>");
    for (int a = 0; a < extra->getNumAttributes(); ++a)
        attributes.set(extra->getAttributeName(a), extra->getAttributeValue(a));

    juce::XmlElement xml(root);
    // Omitting comes last and beats an override of the same name.
    for (const auto& key : attributes.getAllKeys())
        if (!omit.contains(key))
            xml.setAttribute(key, attributes[key]);
    return xml.toString();
}

bool apply(Processor& processor, const juce::String& text, bool keepRange = false)
{
    const auto xml = juce::parseXML(text);
    return xml != nullptr && processor.applyPresetXml(*xml, keepRange);
}
} // namespace

TEST(PresetElement, WrittenElement)
{
    Processor processor;
    disturb(processor);
    processor.setValue(idx::lookahead, 4.0f);
    const auto xml = processor.createPresetXml();
    ASSERT_TRUE(xml->hasTagName("QuillonPreset"));

    juce::StringArray expected{"version", "base"};
    for (int i = 0; i <= idx::external; ++i)
        expected.add(paramSpecs[(size_t)i].id);
    expected.addArray(juce::StringArray{"outputTrim", "fadeRate", "lookahead"});
    ASSERT_EQ(xml->getNumAttributes(), expected.size());
    for (int a = 0; a < expected.size(); ++a)
        EXPECT_EQ(xml->getAttributeName(a), expected[a]);

    EXPECT_EQ(xml->getIntAttribute("version"), 3);
    EXPECT_EQ(xml->getIntAttribute("base"), 4);
    // A whole number is written without a decimal part here, unlike in the state document, which
    // writes 9000.0.
    EXPECT_EQ(xml->getStringAttribute("lookahead"), "4");
    EXPECT_EQ(xml->getDoubleAttribute("lp"), 9000.0);
    // Compared as doubles, so the written text has to give back the stored value without rounding.
    EXPECT_EQ(xml->getDoubleAttribute("threshold"), (double)processor.liveValue(idx::threshold));
    EXPECT_EQ(xml->getNumChildElements(), 0);
    EXPECT_TRUE(presetDocumentText(processor).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(PresetElement, RoundTripForcesRangeUnlessKept)
{
    Processor source;
    disturb(source);
    source.setValue(idx::bypass, 0.0f);
    source.setValue(idx::fadeOut, 0.0f);
    const auto text = presetDocumentText(source);

    for (const bool keepRange : {false, true})
    {
        Processor target;
        target.setValue(idx::listen, 1.0f);
        target.setValue(idx::bypass, 1.0f);
        target.setValue(idx::fadeOut, 1.0f);
        const Everything before(target);
        ASSERT_TRUE(apply(target, text, keepRange));

        for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21})
            EXPECT_EQ(target.liveValue(i), source.liveValue(i)) << paramSpecs[(size_t)i].id;
        // With keepRange the range comes from the preset; without it the target gets 70 in its
        // place.
        EXPECT_EQ(target.liveValue(idx::range), keepRange ? source.liveValue(idx::range) : 70.0f);
        EXPECT_EQ(target.preset.load(), source.preset.load());
        EXPECT_EQ(target.liveValue(idx::listen), 0.0f);
        EXPECT_EQ(target.liveValue(idx::bypass), 1.0f);
        EXPECT_EQ(target.liveValue(idx::fadeOut), 1.0f);
        // Applying a preset is confined to the live bank: the other bank, its preset number and
        // the bank flag stay as they were.
        EXPECT_EQ(target.otherPreset.load(), before.otherPreset);
        EXPECT_EQ(target.bank.load(), before.bank);
        for (int i = 0; i < numValues; ++i)
            EXPECT_EQ(target.otherBank[(size_t)i].load(), before.other[(size_t)i]);
    }
}

TEST(PresetElement, AcceptedFormats)
{
    struct Case
    {
        const char* root;
        int version;
        const char* overrides;
        int index;
        float expected;
    };
    // Index -1 stands for the preset number, which is clamped: 40 gives 12 and -3 gives 0. The
    // lookahead of 2 that element writes counts in version 3 and reads as 0 before. Version 1
    // converts release and ratio: release 50 becomes 100, 1400 becomes 1200, and a set autoRel
    // gives 1600 whatever the release; in version 2 autoRel is ignored, so 1600 stays. A
    // FarrowPreset attack of 80 or 100 is cut to 30 and its clip of 2 ends as 0, while a
    // QuillonPreset keeps clip 2.
    const Case cases[] = {
        {"QuillonPreset", 3, "", idx::lookahead, 2.0f},
        {"QuillonPreset", 2, "", idx::lookahead, 0.0f},
        {"QuillonPreset", 1, "lookahead=\"5\"", idx::lookahead, 0.0f},
        {"QuillonPreset", 1, "release=\"50\"", idx::release, 100.0f},
        {"QuillonPreset", 1, "release=\"50\" autoRel=\"1\"", idx::release, 1600.0f},
        {"QuillonPreset", 1, "release=\"800\" autoRel=\"yes\"", idx::release, 1600.0f},
        {"QuillonPreset", 1, "release=\"800\" autoRel=\"0\"", idx::release, 800.0f},
        {"QuillonPreset", 1, "release=\"1400\"", idx::release, 1200.0f},
        {"QuillonPreset", 1, "ratio=\"1\"", idx::ratio, 2.0f},
        {"QuillonPreset", 1, "ratio=\"20\"", idx::ratio, 10.0f},
        {"QuillonPreset", 2, "release=\"1600\" autoRel=\"0\"", idx::release, 1600.0f},
        {"FarrowPreset", 3, "attack=\"80\"", idx::attack, 30.0f},
        {"FarrowPreset", 3, "attack=\"100\"", idx::attack, 30.0f},
        {"FarrowPreset", 3, "clip=\"2\"", idx::clip, 0.0f},
        {"FarrowPreset", 3, "clip=\"junk\"", idx::clip, 0.0f},
        {"FarrowPreset", 2, "", idx::lookahead, 0.0f},
        {"FarrowPreset", 1, "release=\"5000\"", idx::release, 1200.0f},
        {"QuillonPreset", 3, "clip=\"2\"", idx::clip, 2.0f},
        {"QuillonPreset", 3, "base=\"40\"", -1, 12.0f},
        {"QuillonPreset", 3, "base=\"-3\"", -1, 0.0f},
    };
    for (const auto& c : cases)
    {
        Processor processor;
        processor.preset = 6;
        ASSERT_TRUE(apply(processor, element(c.root, c.version, c.overrides)))
            << c.root << c.version << c.overrides;
        const float actual = c.index < 0 ? (float)processor.preset.load() : processor.liveValue(c.index);
        EXPECT_EQ(actual, c.expected) << c.root << " " << c.version << " " << c.overrides;
    }

    // The second element lacks four attributes. They must fall back to fixed values rather than
    // keep what the first one set: analog 1 goes to 0, outputTrim -2.5 to 0, fadeRate 25 to 10 and
    // base 4 to 0.
    Processor processor;
    ASSERT_TRUE(apply(processor, element("QuillonPreset", 3, "analog=\"1\"")));
    ASSERT_TRUE(
        apply(processor, element("QuillonPreset", 3, "", {"analog", "outputTrim", "fadeRate", "base"})));
    EXPECT_EQ(processor.liveValue(idx::analog), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::outputTrim), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::fadeRate), 10.0f);
    EXPECT_EQ(processor.preset.load(), 0);
}

TEST(PresetElement, RejectedElementsChangeNothing)
{
    struct Case
    {
        const char* root;
        int version;
        const char* overrides;
        const char* omit;
    };
    // Each row spoils one thing in an otherwise complete element. Several are the counterpart of
    // an accepted form: attack 80 is fine in a FarrowPreset but out of range in a QuillonPreset,
    // and release 50 is converted in version 1 but refused in version 2. outputTrim and fadeRate
    // may be absent, yet a bad value in them, such as outputTrim 19, still refuses the whole
    // element. 1e999 overflows to infinity and is refused like inf.
    const Case cases[] = {
        {"QuillonPreset", 3, "threshold=\"-70\"", ""},
        {"QuillonPreset", 3, "", "threshold"},
        {"QuillonPreset", 3, "", "lookahead"},
        {"QuillonPreset", 3, "lookahead=\"7\"", ""},
        {"QuillonPreset", 3, "lookahead=\"-1\"", ""},
        {"QuillonPreset", 4, "", ""},
        {"QuillonPreset", 0, "", ""},
        {"QuillonPreset", 3, "", "version"},
        {"OtherPreset", 3, "", ""},
        {"QuillonState", 3, "", ""},
        {"FarrowPreset", 3, "attack=\"120\"", ""},
        {"QuillonPreset", 3, "attack=\"80\"", ""},
        {"QuillonPreset", 2, "release=\"50\"", ""},
        {"QuillonPreset", 3, "ratio=\"1\"", ""},
        {"QuillonPreset", 3, "lp=\"100\"", ""},
        {"QuillonPreset", 3, "trim=\"30\"", ""},
        {"QuillonPreset", 3, "outputTrim=\"19\"", ""},
        {"QuillonPreset", 3, "fadeRate=\"0.5\"", ""},
        {"QuillonPreset", 3, "knee=\"nan\"", ""},
        {"QuillonPreset", 3, "makeup=\"inf\"", ""},
        {"QuillonPreset", 3, "mix=\"1e999\"", ""},
        {"QuillonPreset", 3, "outputTrim=\"-inf\"", ""},
        {"QuillonPreset", 3, "fadeRate=\"nan\"", ""},
        {"QuillonPreset", 3, "", "external"},
        {"FarrowPreset", 3, "", "attack"},
    };
    for (const bool keepRange : {false, true})
        for (const auto& c : cases)
        {
            Processor processor;
            disturb(processor);
            const Everything before(processor);
            const auto text =
                element(c.root, c.version, c.overrides, juce::StringArray::fromTokens(c.omit, false));
            EXPECT_FALSE(apply(processor, text, keepRange)) << text;
            // Everything has to be checked before the first write; a load that stops halfway would
            // leave earlier values behind.
            EXPECT_TRUE(Everything(processor) == before) << text;
        }
}

TEST(PresetElement, ReadingIsLenientAboutNumberText)
{
    Processor processor;
    // Reading takes the number at the start and drops the rest: 4,5 stops at the comma and gives
    // 4, and 90Hz gives 90 after the leading space.
    ASSERT_TRUE(apply(processor, element("QuillonPreset", 3, "makeup=\"abc\" knee=\"4,5\" hp=\" 90Hz\"")));
    EXPECT_EQ(processor.liveValue(idx::makeup), 0.0f); // text without a leading number reads as 0
    EXPECT_EQ(processor.liveValue(idx::knee), 4.0f);
    EXPECT_EQ(processor.liveValue(idx::hp), 90.0f);
}

TEST(PresetElement, TextTheXmlReaderCannotTakeGivesNothing)
{
    // A processing instruction followed by text inside an element sends the framework's reader
    // into an endless loop; malformed UTF-8 makes it read past its buffer.
    EXPECT_EQ(parsePresetText("<Qui>\n<QuillonPreset vers b<?xml version=\"1.0\"?>ase=\"4\"\n</Qui>"),
              nullptr);
    EXPECT_EQ(parsePresetText("<QuillonPreset version=\"3\"><?pi?>text</QuillonPreset>"), nullptr);
    // The byte 0xfd cannot occur in UTF-8. The size passed on leaves out the literal's closing
    // zero.
    const char malformed[] = "<QuillonPreset version=\"3\"\xfd\xfd\xfd/>";
    EXPECT_EQ(parsePresetBytes(malformed, sizeof(malformed) - 1), nullptr);
    // 0xc1 0x87 is a two-byte form of G, which fits in one byte; UTF-8 forbids such longer
    // spellings.
    const char overlong[] = "<QuillonPreset version=\"3\"><\xc1\x87ts/></QuillonPreset>";
    EXPECT_EQ(parsePresetBytes(overlong, sizeof(overlong) - 1), nullptr);
    // References that are unfinished, outside the Unicode range, zero or not predefined are
    // refused, and so is a bare ampersand.
    for (const char* text : {"<QuillonPreset version=\"3\">&#xf", "<QuillonPreset title=\"&#x110000;\"/>",
                             "<QuillonPreset title=\"&#0;\"/>", "<QuillonPreset title=\"&name;\"/>",
                             "<!DOCTYPE p [<!ENTITY a \"aaaa\">]><QuillonPreset title=\"&a;\"/>",
                             "<QuillonPreset title=\"a & b\"/>"})
        EXPECT_EQ(parsePresetText(text), nullptr) << text;
    // LT is accepted in capitals, and 65 and hex 42 are the codes of A and B.
    const auto references = parsePresetText("<QuillonPreset title=\"&amp;&LT;&#65;&#x42;&quot;\"/>");
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references->getStringAttribute("title"), "&<AB\"");
    // The text ends at the first zero byte, so the invalid bytes after it do not count.
    const char afterZero[] = "<QuillonPreset version=\"3\"/>\0\xff\xff";
    EXPECT_NE(parsePresetBytes(afterZero, sizeof(afterZero) - 1), nullptr);
    const char accented[] = "<QuillonPreset title=\"M\xc3\xa1ster \xf0\x9f\x8e\xb5\"/>";
    EXPECT_NE(parsePresetBytes(accented, sizeof(accented) - 1), nullptr);

    Processor processor;
    const auto own = presetDocumentText(processor);
    EXPECT_NE(parsePresetText(own), nullptr);
    EXPECT_NE(parsePresetBytes(own.toRawUTF8(), own.getNumBytesAsUTF8()), nullptr);
}
