/*
 * Tests the hover help in its stages: a point on the panel becomes a control name, a name becomes
 * a sentence in English or Spanish, and the strip keeps the sentence it shows. An empty or unknown
 * name has to end in the default sentence instead of an error. The hit rules run against
 * PanelModel, a component tree with a real meter and recorder and plain components for the other
 * controls, laid out in panel units.
 */
#include "display/HelpStrip.h"
#include "display/HelpTexts.h"
#include "display/Meter.h"
#include "display/Recorder.h"
#include "engine/Processor.h"

#include <gtest/gtest.h>

#include <set>

namespace trv
{
namespace
{

TEST(HelpTexts, TableHoldsEveryKeyOnceInBothLanguages)
{
    // ASSERT stops the test here on a wrong size, because rows 26 and 38 are read next and 38 is
    // the last index of a table of 39.
    ASSERT_EQ(helpTableSize(), 39);
    EXPECT_STREQ(helpTable()[0].key, "outputTrim");
    EXPECT_STREQ(helpTable()[26].key, "VU");
    EXPECT_STREQ(helpTable()[38].key, "Menu");
    std::set<juce::String> keys;
    for (int i = 0; i < helpTableSize(); ++i)
    {
        const auto& row = helpTable()[i];
        // insert().second is false when the key is already in the set, so a duplicate row fails
        // here and is named in the message.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(row.spanish, 1000)) << row.key;
        EXPECT_NE(juce::String::fromUTF8(row.english), juce::String::fromUTF8(row.spanish)) << row.key;
    }
}

TEST(HelpTexts, NamesResolveThroughAliasesToTheirRowOrTheDefault)
{
    // A hex escape in C++ swallows every hex digit after it, so the literals are split where the
    // text goes on with one: before "20", "3", "0.5" and the "b" of "brica". The rows for "LINK"
    // and "link" expect different sentences, so the lookup must not fold case.
    const struct
    {
        const char* name;
        bool spanish;
        const char* text;
    } cases[]{
        {"threshold", false, "Lower Threshold to compress more of the signal."},
        {"VU", false,
         "The needle shows 0\xe2\x80\x93"
         "20 dB of gain reduction."},
        {"VU", true, "La aguja indica cu\xc3\xa1ntos dB reduce el compresor, de 0 a 20."},
        {"Power", false, "Enable compression or hear the original signal at matching latency."},
        {"B", false, "Compare settings in banks A and B."},
        {">", true,
         "Recorre los presets de f\xc3\xa1"
         "brica."},
        {"ahead0", false, "Anticipate peaks. The host receives the total latency."},
        {"ahead6", true,
         "Anticipa la reducci\xc3\xb3n para controlar el primer pico. El DAW recibe la latencia total."},
        {"SOFT", false,
         "Soften peaks above \xe2\x88\x92"
         "3 dBFS with a \xe2\x88\x92"
         "0.5 dBFS ceiling."},
        {"", false, "Hover over a control to see its function."},
        {"", true, "Pasa el puntero sobre un control para ver su funci\xc3\xb3n."},
        {"Threshold", false, "Hover over a control to see its function."}, // keys are case-sensitive
        {"recorder", false, "Hover over a control to see its function."},
        {"LINK", false, "Fully link both channels or recall the previous link value."},
        {"link", false, "Adjust how much gain reduction the left and right channels share."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpTextFor(c.name, c.spanish), juce::String::fromUTF8(c.text))
            << c.name << " " << c.spanish;
}

TEST(HelpStrip, StoresTheTextAndLanguageItShows)
{
    HelpStrip strip;
    EXPECT_TRUE(strip.text.isEmpty());
    // An empty name is a valid request and shows the default sentence; before the first call the
    // strip holds no text at all.
    strip.setHelp("", false);
    EXPECT_EQ(strip.text, defaultHelpText(false));
    strip.setHelp("History", false);
    EXPECT_TRUE(strip.text.startsWith("Compare input and compression."));
    strip.setHelp("History", true); // a language switch alone changes the text
    EXPECT_TRUE(strip.spanish);
    EXPECT_TRUE(strip.text.startsWith("Compara entrada"));
}

// A stand-in for the panel with the children the rules look at, at their panel rectangles.
struct PanelModel : juce::Component
{
    PanelModel()
    {
        setSize(750, 407);
        // A JUCE component starts invisible and hit-testing skips invisible ones. The children get
        // this from addAndMakeVisible, but the panel has no parent to do it.
        setVisible(true);
        addAndMakeVisible(meter);
        placeScaled(meter, 24, 45, 187, 94, Meter::naturalWidth, Meter::naturalHeight);
        recorder.setComponentID("recorder");
        addAndMakeVisible(recorder);
        placeScaled(recorder, 20, 277, 300, 102, Recorder::naturalWidth, Recorder::naturalHeight);
        bankB.setComponentID("B");
        addAndMakeVisible(bankB);
        bankB.setBounds(282, 3, 19, 17);
        knob.setComponentID("threshold");
        addAndMakeVisible(knob);
        knob.setBounds(233, 52, 78, 92);
        // The part carries no component ID, so a hit on it must be named through its parent. The
        // point (250, 70) is (17, 18) inside the knob and therefore lands on this part.
        knob.addAndMakeVisible(knobPart);
        knobPart.setBounds(10, 10, 30, 30);
        addAndMakeVisible(status);
        status.setBounds(9, 220, 217, 27);
        addAndMakeVisible(latency);
        latency.setBounds(343, 350, 189, 21);
        library.setComponentID("libraryPanel");
        addAndMakeVisible(library);
        library.setBounds(56, 20, 300, 20);
        // The row fills the whole library, so the mouse meets the row first and the name has to
        // come from the library around it.
        library.addAndMakeVisible(libraryRow);
        libraryRow.setBounds(0, 0, 300, 20);
    }

    static void placeScaled(juce::Component& c, float x, float y, float w, float h, int nw, int nh)
    {
        // The child keeps its natural size as its bounds and is fitted by the transform, so its
        // own layout and hit tests still work in natural units.
        c.setBounds(0, 0, nw, nh);
        c.setTransform(juce::AffineTransform::scale(w / (float)nw, h / (float)nh).translated(x, y));
    }

    // A point in the graph's own units, in panel units.
    static juce::Point<float> inGraph(float x, float y)
    {
        // Repeats the recorder's placement for a graph of 928 by 338 units and must change with
        // it. For example (800, 30) becomes about (278.6, 286.1) on the panel.
        return {20.0f + x * 300.0f / 928.0f, 277.0f + y * 102.0f / 338.0f};
    }

    // Must stay above recorder: members are built in declaration order and the recorder is
    // constructed from this processor.
    Processor processor;
    Meter meter;
    Recorder recorder{processor};
    juce::Component bankB, knob, knobPart, status, latency, library, libraryRow;
};

TEST(HelpStrip, NamesFollowWhatIsUnderTheMouse)
{
    PanelModel panel;
    // Points without a child under them, such as (650, 170) for "Clip", are named by position
    // alone. The advanced flag matters there too: (100, 385) lies below the recorder, which ends
    // at y 379, and reads "History" with the flag and nothing without it.
    const struct
    {
        juce::Point<float> at;
        bool advanced;
        const char* name;
    } cases[]{
        {{100, 90}, false, "VU"},
        {PanelModel::inGraph(100, 30), true, "Input"},
        {PanelModel::inGraph(300, 30), true, "Compressed"},
        {PanelModel::inGraph(600, 30), true, "Compressed"}, // a click there does nothing
        {PanelModel::inGraph(800, 30), true, "Freeze"},
        {PanelModel::inGraph(400, 61), true, "History"},
        {{290, 10}, false, "B"},
        {{300, 130}, false, "threshold"},
        {{250, 70}, false, "threshold"}, // inside a part of the knob
        {{100, 30}, false, "Library"},
        {{50, 230}, false, ""}, // the status readout has no name
        {{650, 170}, false, "Clip"},
        {{650, 200}, false, ""},
        {{400, 360}, true, "Lookahead"}, // the latency readout
        {{600, 300}, true, "Advanced"},
        {{100, 385}, true, "History"},
        {{100, 385}, false, ""},
        {{-1, -1}, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpNameAt(panel, c.at, c.advanced, &panel.library), juce::String(c.name))
            << c.at.toString();

    // A bypassed graph takes no clicks; its area then reads as the advanced section's left part.
    panel.recorder.setInterceptsMouseClicks(false, false);
    // The same point gave "Freeze" in the table above, while the graph still took clicks.
    EXPECT_EQ(helpNameAt(panel, PanelModel::inGraph(800, 30), true), "History");
}

} // namespace
} // namespace trv
