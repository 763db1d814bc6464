// What hosts, saved sessions and preset files hold on to, written out as literals: a rename or a
// reordering in the code's own tables breaks every saved project, so it must fail here.
#include "engine/Params.h"
#include "engine/Processor.h"

#include <gtest/gtest.h>

using namespace trv;

namespace
{
// Index, id and host name of every value, as saved sessions, banks and presets store them.
struct PinnedValue
{
    int index;
    const char* id;
    const char* name;
};
constexpr PinnedValue pinnedValues[]{
    {0, "threshold", "Threshold"},
    {1, "makeup", "Makeup"},
    {2, "ratio", "Ratio"},
    {3, "attack", "Attack"},
    {4, "release", "Release"},
    {5, "knee", "Knee"},
    {6, "range", "Range"},
    {7, "mix", "Mix"},
    {8, "hp", "SC High Pass"},
    {9, "lp", "SC Low Pass"},
    {10, "trim", "SC Gain"},
    {11, "link", "Stereo Link"},
    {12, "rms", "RMS Blend"},
    {13, "drive", "Colour"},
    {14, "analog", "Analog"},
    {15, "clip", "Clip"},
    {16, "external", "External Sidechain"},
    {17, "listen", "SC Listen"},
    {18, "bypass", "Bypass"},
    {19, "lookahead", "Lookahead"},
    {20, "outputTrim", "Trim"},
    {21, "fadeRate", "Rate-S"},
    {22, "fadeOut", "Fade Out"},
};

// The host's parameter list, in the order hosts number it.
const char* const hostOrder[]{"threshold",  "makeup",   "ratio",    "attack", "release", "knee",
                              "range",      "mix",      "hp",       "link",   "rms",     "drive",
                              "analog",     "clip",     "external", "listen", "bypass",  "lookahead",
                              "outputTrim", "fadeRate", "fadeOut"};
} // namespace

TEST(Contracts, ValueIdsAndIndices)
{
    ASSERT_EQ(std::size(pinnedValues), (size_t)numValues);
    for (const auto& v : pinnedValues)
    {
        EXPECT_STREQ(paramSpecs[(size_t)v.index].id, v.id) << v.index;
        EXPECT_STREQ(paramSpecs[(size_t)v.index].name, v.name) << v.id;
        EXPECT_EQ(indexOfId(v.id), v.index) << v.id;
    }
    // The engine and the state code name the indices through these constants.
    const int named[]{idx::threshold,  idx::makeup,   idx::ratio,  idx::attack, idx::release,
                      idx::knee,       idx::range,    idx::mix,    idx::hp,     idx::lp,
                      idx::keyGain,    idx::link,     idx::rms,    idx::drive,  idx::analog,
                      idx::clip,       idx::external, idx::listen, idx::bypass, idx::lookahead,
                      idx::outputTrim, idx::fadeRate, idx::fadeOut};
    for (int i = 0; i < numValues; ++i)
        EXPECT_EQ(named[i], i) << pinnedValues[i].id;
}

TEST(Contracts, HostParametersInTheirOrder)
{
    Processor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), (int)std::size(hostOrder));
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), hostOrder[i]) << i;
        EXPECT_EQ(p->getVersionHint(), 1) << hostOrder[i];
    }
    EXPECT_EQ(processor.getBypassParameter(), processor.getTree().getParameter("bypass"));
}

TEST(Contracts, PlugInCodes)
{
    // The VST3 class ids hosts store are derived from these two codes.
    EXPECT_EQ(JucePlugin_ManufacturerCode, 0x5473776b); // 'Tswk'
    EXPECT_EQ(JucePlugin_PluginCode, 0x5472766b);       // 'Trvk'
}

TEST(Contracts, StateDocumentNames)
{
    Processor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto document = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasTagName("QuillonState"));
    EXPECT_EQ(document->getIntAttribute("revision"), 7);
    for (const char* attribute : {"legacyKeyLP", "legacyKeyDb", "oversampling", "width", "alt_threshold",
                                  "alt_lp", "alt_trim", "alt_fadeOut"})
        EXPECT_TRUE(document->hasAttribute(attribute)) << attribute;

    juce::StringArray stored;
    for (auto* child : document->getChildIterator())
    {
        EXPECT_TRUE(child->hasTagName("PARAM"));
        stored.add(child->getStringAttribute("id"));
    }
    stored.sort(false);
    juce::StringArray expected(hostOrder, (int)std::size(hostOrder));
    expected.sort(false);
    EXPECT_EQ(stored, expected);
}
