/*
 * Feeds stored state into a Processor, reads it back and compares, including documents from older
 * revisions and blocks that cannot be read. Live values come from the PARAM children by id, the
 * other bank from attributes starting with alt_, and lp and keyGain of the live bank from
 * legacyKeyLP and legacyKeyDb. Loading converts old revisions, clamps or replaces bad values and
 * fills gaps; saving writes revision 7 in a fixed order. An unreadable block must leave everything
 * as it was, which is checked against an Everything snapshot.
 */
#include "StateTestSupport.h"

#include "engine/Processor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trv;
using namespace trv::test;

namespace
{
// Gives the value of the first entry with this id. A missing entry reads as 0 when taken as a
// number, so hasEntry is the one to ask whether an entry exists.
juce::String paramValueIn(const juce::XmlElement& doc, const juce::String& id)
{
    for (auto* child : doc.getChildIterator())
        if (child->getStringAttribute("id") == id)
            return child->getStringAttribute("value");
    return {};
}

bool hasEntry(const juce::XmlElement& doc, const juce::String& id)
{
    for (auto* child : doc.getChildIterator())
        if (child->getStringAttribute("id") == id)
            return true;
    return false;
}
} // namespace

TEST(StateDocument, RevisionSevenLoadsAndSavesUnchanged)
{
    const auto original = juce::parseXML(revisionSevenDocument());
    Processor processor;
    load(processor, revisionSevenDocument());
    const auto saved = savedDocument(processor);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->hasTagName("QuillonState"));

    for (int a = 0; a < original->getNumAttributes(); ++a)
        EXPECT_EQ(saved->getDoubleAttribute(original->getAttributeName(a)),
                  original->getAttributeValue(a).getDoubleValue())
            << original->getAttributeName(a);
    // The loop above would not notice an attribute that saving adds.
    EXPECT_EQ(saved->getNumAttributes(), original->getNumAttributes());

    for (auto* entry : original->getChildIterator())
    {
        const auto id = entry->getStringAttribute("id");
        EXPECT_EQ(paramValueIn(*saved, id).getDoubleValue(), entry->getDoubleAttribute("value")) << id;
    }
    EXPECT_EQ(saved->getNumChildElements(), numHostParams);

    // Reading the fields directly catches what a round trip hides: banks swapped on loading and
    // swapped back on saving would still give the same document.
    EXPECT_EQ(processor.liveValue(idx::lp), 5000.0f);
    EXPECT_EQ(processor.liveValue(idx::keyGain), -6.5f);
    EXPECT_EQ(processor.liveValue(idx::threshold), -24.5f);
    EXPECT_EQ(processor.otherBank[idx::lp].load(), 2200.0f);
    EXPECT_EQ(processor.width.load(), 1234);
    EXPECT_EQ(processor.preset.load(), 5);
    EXPECT_TRUE(processor.bank.load());
}

TEST(StateDocument, SaveWritesEverySettingInOrder)
{
    Processor processor;
    disturb(processor);
    const auto saved = savedDocument(processor);
    ASSERT_NE(saved, nullptr);

    juce::StringArray expected{"revision", "legacyKeyLP", "legacyKeyDb", "oversampling",
                               "spanish",  "showHelp",    "lightSkin",   "width",
                               "bank",     "preset",      "otherPreset"};
    for (const auto& row : paramSpecs)
        expected.add(juce::String("alt_") + row.id);
    ASSERT_EQ(saved->getNumAttributes(), expected.size());
    for (int a = 0; a < expected.size(); ++a)
        EXPECT_EQ(saved->getAttributeName(a), expected[a]);

    EXPECT_EQ(saved->getStringAttribute("revision"), "7");
    EXPECT_EQ(saved->getStringAttribute("spanish"), "1");
    EXPECT_EQ(saved->getStringAttribute("showHelp"), "0");
    EXPECT_EQ(saved->getStringAttribute("legacyKeyLP"), "9000.0");
    // lp and keyGain, whose id is trim, are saved in the legacyKey attributes and must not appear
    // as entries too.
    EXPECT_FALSE(hasEntry(*saved, "lp"));
    EXPECT_FALSE(hasEntry(*saved, "trim"));

    Processor reloaded;
    const auto block = savedBlock(processor);
    reloaded.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_TRUE(Everything(reloaded) == Everything(processor));
}

TEST(StateDocument, UnreadableBlocksChangeNothing)
{
    Processor source;
    disturb(source);
    // The source differs from the processor below in its threshold, so a cut-off copy that was
    // accepted by mistake would change something.
    source.setValue(idx::threshold, -40.0f);
    const auto valid = savedBlock(source);

    Processor processor;
    disturb(processor);
    const Everything before(processor);
    const auto documentBefore = savedDocument(processor)->toString();

    std::vector<juce::MemoryBlock> inputs;
    inputs.emplace_back();
    inputs.push_back(blockOf("<OtherState revision=\"7\" width=\"1000\"/>"));
    inputs.push_back(blockOf("<QuillonPreset version=\"3\"/>"));
    {
        // Text the framework's XML reader would never finish reading.
        const juce::String endless = "<QuillonState revision=\"7\" width=\"1000\"><?pi?>text</QuillonState>";
        // Framed by hand: a four-byte marker, the text length in four bytes, the text and a
        // closing zero. flush then trims the block to what was written, so it has to come before
        // the copy is stored.
        juce::MemoryBlock framed;
        juce::MemoryOutputStream out(framed, false);
        out.writeInt(0x21324356);
        out.writeInt((int)endless.getNumBytesAsUTF8());
        out << endless;
        out.writeByte(0);
        out.flush();
        inputs.push_back(framed);
    }
    juce::Random random(17);
    for (int n : {1, 8, 9, 64, 4096})
    {
        juce::MemoryBlock noise((size_t)n);
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        inputs.push_back(noise);
    }
    const juce::MemoryBlock header = blockOf("<QuillonState/>");
    {
        // The right header in front of text that is not XML.
        juce::MemoryBlock garbage((size_t)200);
        random.fillBitsRandomly(garbage.getData(), garbage.getSize());
        // The length in these 8 bytes belongs to the short header document, not to the 200 bytes
        // that follow.
        juce::MemoryBlock framed(header.getData(), 8);
        framed.append(garbage.getData(), garbage.getSize());
        inputs.push_back(framed);
    }
    {
        // Malformed UTF-8 inside an otherwise complete document.
        juce::MemoryOutputStream text;
        // The width and the threshold entry are readable before the bad bytes begin, so a reader
        // that applies values as it goes would be caught.
        text << "<QuillonState revision=\"7\" width=\"1000\"><PARAM id=\"threshold\" value=\"-3\"/></Quil";
        for (int n = 0; n < 100; ++n)
            text.writeByte((char)0xfd);
        text << "</QuillonState>";
        juce::MemoryBlock framed;
        juce::MemoryOutputStream out(framed, false);
        out.write(header.getData(), 4);
        out.writeInt((int)text.getDataSize());
        out.write(text.getData(), text.getDataSize());
        out.flush();
        inputs.push_back(framed);
    }
    // Every half-written copy of a valid block, cut anywhere before its closing tag is complete.
    for (size_t length = 0; length + 2 < valid.getSize(); ++length)
        inputs.emplace_back(valid.getData(), length);

    // One processor takes all inputs in turn, so the first failure has to stop the loop: later
    // comparisons would start from a changed state. The longest cut copy is three bytes short of
    // the full block.
    for (size_t n = 0; n < inputs.size(); ++n)
    {
        processor.setStateInformation(inputs[n].getData(), (int)inputs[n].getSize());
        ASSERT_TRUE(Everything(processor) == before) << "input " << n << " of " << inputs.size();
    }
    EXPECT_EQ(savedDocument(processor)->toString(), documentBefore);
    processor.setStateInformation(nullptr, 0);
    EXPECT_TRUE(Everything(processor) == before);
}

TEST(StateDocument, WidthMigration)
{
    struct Case
    {
        const char* attributes;
        int width;
    };
    // Widths from before revision 7 are multiplied by about 0.866 and then clamped to 630 to 3840:
    // 1000 gives 866, while 500 gives 433 and so 630. A missing width counts as 970, which becomes
    // 840 in revision 6 and stays 970 in revision 7.
    const Case cases[] = {
        {"width=\"1200\"", 840},                // no revision: stored width ignored, 970 rescaled
        {"revision=\"3\" width=\"1200\"", 840}, // before revision 4 as well
        {"revision=\"5\" width=\"1000\"", 866}, // 866.05
        {"revision=\"5\" width=\"3000\"", 2598},
        {"revision=\"5\" width=\"500\"", 630}, // 433, clamped
        {"revision=\"6\"", 840},
        {"revision=\"7\"", 970},
        {"revision=\"7\" width=\"5000\"", 3840},
        {"revision=\"7\" width=\"100\"", 630},
        {"revision=\"5\" width=\"433\"", 630},
    };
    for (const auto& c : cases)
    {
        Processor processor;
        load(processor, document(c.attributes));
        EXPECT_EQ(processor.width.load(), c.width) << c.attributes;
    }
}

TEST(StateDocument, SettingsClampedOrDefaulted)
{
    Processor processor;
    // The settings start away from their defaults, so those missing from the document have to be
    // reset rather than left alone.
    disturb(processor);
    load(processor,
         document("revision=\"4\" oversampling=\"7\" preset=\"-4\" otherPreset=\"40\" spanish=\"1\""));
    EXPECT_EQ(processor.oversampling.load(), 3);
    EXPECT_EQ(processor.preset.load(), 0);
    EXPECT_EQ(processor.otherPreset.load(), 12);
    EXPECT_FALSE(processor.spanish.load()); // the language is only stored from revision 5 on
    EXPECT_TRUE(processor.showHelp.load());
    EXPECT_FALSE(processor.lightSkin.load());
    EXPECT_FALSE(processor.bank.load());
    // Without legacyKeyLP the live lp goes back to 20000, whereas a missing PARAM entry such as
    // threshold keeps the current value.
    EXPECT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_EQ(processor.liveValue(idx::keyGain), 0.0f);

    load(processor, document("revision=\"7\" oversampling=\"-2\" spanish=\"1\""));
    EXPECT_EQ(processor.oversampling.load(), 0);
    EXPECT_TRUE(processor.spanish.load());
    EXPECT_EQ(processor.preset.load(), 0);
}

TEST(StateDocument, ReleaseConversionBeforeRevisionTwo)
{
    struct Case
    {
        const char* release;
        const char* autoRel; // nullptr: no entry
        float expected;
    };
    // Old releases are rounded to coarser times: 350 goes up to 400, 500 down to 400 and 1500 down
    // to 1200. autoRel on gives 1600 whatever the release; an autoRel of 0.4 or none at all counts
    // as off.
    const Case cases[] = {{"350", "0", 400.0f},    {"350", "1", 1600.0f},  {"500", nullptr, 400.0f},
                          {"50", nullptr, 100.0f}, {"1500", "0", 1200.0f}, {"700", "0.4", 600.0f}};
    for (const auto& c : cases)
    {
        juce::String children = param("release", c.release);
        if (c.autoRel != nullptr)
            children << param("autoRel", c.autoRel);
        Processor processor;
        load(processor, document("revision=\"1\"", children));
        EXPECT_EQ(processor.liveValue(idx::release), c.expected) << c.release;
        EXPECT_EQ(processor.otherBank[idx::release].load(), 100.0f); // absent alt_release converts from 0
    }

    Processor processor;
    // A document without a revision is converted like revision 1. Each bank has its own autoRel:
    // alt_autoRel sends the other bank to 1600, while the live release of 900 becomes 800.
    load(processor, document("alt_release=\"350\" alt_autoRel=\"1\"", param("release", "900")));
    EXPECT_EQ(processor.otherBank[idx::release].load(), 1600.0f);
    EXPECT_EQ(processor.liveValue(idx::release), 800.0f);

    load(processor, document("revision=\"2\" alt_release=\"350\"", param("release", "900")));
    EXPECT_EQ(processor.otherBank[idx::release].load(), 350.0f); // from revision 2 on no conversion
}

TEST(StateDocument, MissingEntriesTakeFallbacksOrKeepCurrent)
{
    Processor processor;
    // None of these equals its default, so it shows afterwards whether a value was kept or
    // replaced.
    processor.setValue(idx::threshold, -33.0f);
    processor.setValue(idx::analog, 1.0f);
    processor.setValue(idx::lookahead, 5.0f);
    processor.setValue(idx::outputTrim, 6.0f);
    processor.setValue(idx::fadeRate, 30.0f);
    processor.setValue(idx::fadeOut, 1.0f);
    processor.setValue(idx::makeup, 4.0f);

    load(processor, document("revision=\"7\"", param("makeup", "-2")));

    EXPECT_EQ(processor.liveValue(idx::threshold), -33.0f); // no entry: the instance keeps it
    EXPECT_EQ(processor.liveValue(idx::makeup), -2.0f);
    // These five are written even without an entry, unlike threshold, so a document that lacks
    // them does not leave the previous settings in force.
    EXPECT_EQ(processor.liveValue(idx::analog), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::lookahead), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::outputTrim), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::fadeRate), 10.0f);
    EXPECT_EQ(processor.liveValue(idx::fadeOut), 0.0f);

    // No alt_ attributes: the other bank holds the fallback column, not the host defaults.
    for (int i = 0; i < numValues; ++i)
        EXPECT_EQ(processor.otherBank[(size_t)i].load(), paramSpecs[(size_t)i].fallback)
            << paramSpecs[(size_t)i].id;
}

TEST(StateDocument, OldHiddenEntriesMoveIntoAttributes)
{
    Processor processor;
    // In revision 3 the entries beat the attributes and are then clamped: lp 100 becomes 500 and
    // not 9000, trim 30 becomes 24 and not 3.
    load(processor, document("revision=\"3\" legacyKeyLP=\"9000\" legacyKeyDb=\"3\"",
                             param("lp", "100") + param("trim", "30") + param("threshold", "-20")));
    EXPECT_EQ(processor.liveValue(idx::lp), 500.0f);
    EXPECT_EQ(processor.liveValue(idx::keyGain), 24.0f);

    const auto saved = savedDocument(processor);
    EXPECT_FALSE(hasEntry(*saved, "lp"));
    EXPECT_FALSE(hasEntry(*saved, "trim"));
    EXPECT_EQ(saved->getDoubleAttribute("legacyKeyLP"), 500.0);
    EXPECT_EQ(saved->getDoubleAttribute("legacyKeyDb"), 24.0);

    load(processor, document("revision=\"7\" legacyKeyLP=\"30000\" legacyKeyDb=\"-30\""));
    EXPECT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_EQ(processor.liveValue(idx::keyGain), -24.0f);
}

TEST(StateDocument, MatchEntryAndAttributeRemoved)
{
    Processor processor;
    // Neither form of match survives a load and save, while the ratio entry beside it still loads.
    load(processor, document("revision=\"6\" alt_match=\"1\"", param("match", "1") + param("ratio", "4")));
    const auto saved = savedDocument(processor);
    EXPECT_FALSE(hasEntry(*saved, "match"));
    EXPECT_FALSE(saved->hasAttribute("alt_match"));
    EXPECT_EQ(processor.liveValue(idx::ratio), 4.0f);
}

TEST(StateDocument, NonFiniteStoredNumbersTakeFallbacks)
{
    Processor processor;
    // A number that is not finite costs that value alone, unlike in a preset element, where it
    // refuses the whole element. hp 123 and alt_knee 5 stand next to bad ones and still load.
    // 1e999 overflows to infinity.
    load(processor, document("revision=\"7\" legacyKeyLP=\"nan\" legacyKeyDb=\"-inf\" alt_threshold=\"nan\" "
                             "alt_lp=\"inf\" alt_release=\"1e999\" alt_knee=\"5\"",
                             param("threshold", "nan") + param("makeup", "inf") + param("knee", "-inf") +
                                 param("mix", "1e999") + param("hp", "123")));

    EXPECT_EQ(processor.liveValue(idx::threshold), -18.0f);
    EXPECT_EQ(processor.liveValue(idx::makeup), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::knee), 6.0f);
    EXPECT_EQ(processor.liveValue(idx::mix), 100.0f);
    EXPECT_EQ(processor.liveValue(idx::hp), 123.0f);
    EXPECT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_EQ(processor.liveValue(idx::keyGain), 0.0f);
    EXPECT_EQ(processor.otherBank[idx::threshold].load(), -18.0f);
    EXPECT_EQ(processor.otherBank[idx::lp].load(), 20000.0f);
    EXPECT_EQ(processor.otherBank[idx::release].load(), 1600.0f);
    EXPECT_EQ(processor.otherBank[idx::knee].load(), 5.0f);

    // An old lp entry that is not a number is as good as absent.
    load(processor, document("revision=\"3\"", param("lp", "nan") + param("release", "inf")));
    EXPECT_EQ(processor.liveValue(idx::lp), 20000.0f);
    EXPECT_TRUE(std::isfinite(processor.liveValue(idx::release)));

    // Covers the values that no check above names, in both banks.
    for (int i = 0; i < numValues; ++i)
    {
        EXPECT_TRUE(std::isfinite(processor.liveValue(i))) << i;
        EXPECT_TRUE(std::isfinite(processor.otherBank[(size_t)i].load())) << i;
    }
}

TEST(StateDocument, RepeatedAttributesCountOnceAndSaveAsLoaded)
{
    Processor processor;
    // The first of two equal attributes counts: width is 1000, not 2000, and link is 50, not 1.
    load(processor, "<QuillonState revision=\"7\" width=\"1000\" width=\"2000\">"
                    "<PARAM id=\"link\" value=\"50\" value=\"1\"/></QuillonState>");
    EXPECT_EQ(processor.width.load(), 1000);
    EXPECT_EQ(processor.liveValue(idx::link), 50.0f);

    // The same goes for repeated entries: lp 800 and threshold -20 come first and win. Both lp
    // entries have to go, or the saved document would still hold one.
    load(processor, document("revision=\"3\"", param("lp", "800") + param("threshold", "-20") +
                                                   param("lp", "100") + param("threshold", "-30")));
    EXPECT_EQ(processor.liveValue(idx::lp), 800.0f);
    EXPECT_EQ(processor.liveValue(idx::threshold), -20.0f);
    EXPECT_FALSE(hasEntry(*savedDocument(processor), "lp"));

    // Loading the saved block into a fresh processor must give the same state, so no second copy
    // of a value may surface later.
    const auto block = savedBlock(processor);
    Processor reloaded;
    reloaded.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_TRUE(Everything(reloaded) == Everything(processor));
}
