// The history graph and the help strip in a real window, driven by real X pointer events (XTest):
// the window system delivers them to the framework, which hit-tests, transforms and counts clicks.
#include "../editor/XServer.h"

#include "DemoPlayback.h"
#include "ScreenInput.h"
#include "display/HelpStrip.h"
#include "display/HelpTexts.h"
#include "display/Meter.h"
#include "display/Recorder.h"
#include "engine/Processor.h"

#include <gtest/gtest.h>

namespace trv
{
namespace
{

void pump(int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The X pointer itself, moved and clicked through the XTest extension.
struct RealPointer
{
    bool ready() const { return screen.available(); }

    // Moves to a point of a component (in its own units, through every transform to the screen).
    void moveTo(juce::Component& c, juce::Point<float> local)
    {
        const auto scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
        screen.moveTo((c.localPointToGlobal(local) * (float)scale).roundToInt());
        pump(40);
    }

    void click(juce::Component& c, juce::Point<float> local, int button = 1)
    {
        moveTo(c, local);
        screen.press(button);
        pump(30);
        screen.release(button);
        pump(60);
    }

    ScreenInput screen;
};

void placeScaled(juce::Component& c, float x, float y, float w, float h, int naturalW, int naturalH)
{
    c.setBounds(0, 0, naturalW, naturalH);
    c.setTransform(juce::AffineTransform::scale(w / (float)naturalW, h / (float)naturalH).translated(x, y));
}

// A desktop window holding one history graph at about twice the panel's scale, fed by the engine
// playing the demo groove and pulled block by block as the panel clock does.
struct GraphWindow : juce::Component
{
    explicit GraphWindow(Processor& p) : recorder(p)
    {
        setSize(640, 250);
        addAndMakeVisible(recorder);
        placeScaled(recorder, 16.0f, 16.0f, 600.0f, 218.5f, Recorder::naturalWidth, Recorder::naturalHeight);
        setOpaque(true);
        addToDesktop(0);
        setTopLeftPosition(60, 60);
        setVisible(true);
    }
    ~GraphWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }

    Recorder recorder;
};

struct RecorderWindow : ::testing::Test
{
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(pointer.ready()) << "the X server has no XTest extension";
        applyDemoSetting(processor);
        window = std::make_unique<GraphWindow>(processor);
        pump(200);
        ASSERT_NE(window->recorder.getPeer(), nullptr);
        play(3.0);
    }
    void TearDown() override
    {
        window.reset();
        pump(20);
    }

    // Plays the groove through the engine; the graph takes what each block's time brings.
    void play(double seconds)
    {
        playDemo(processor, 48000.0, seconds, 384, [this](double ms) { window->recorder.pull(ms); });
    }

    Recorder& graph() { return window->recorder; }

    RealPointer pointer;
    Processor processor;
    std::unique_ptr<GraphWindow> window;
};

TEST_F(RecorderWindow, TheEngineFeedsTheGraphAtOnePointPerMillisecond)
{
    EXPECT_NEAR((double)graph().liveCount, 3000.0, 1.0);
    EXPECT_EQ(processor.getTelemetry().available(), 0u);
    // The groove is loud and compressed: the newest second holds both.
    const auto p = Recorder::pointsMax(graph().live, -1000, 0);
    EXPECT_GT(p.input, 0.3f);
    EXPECT_GT(p.gainReduction, 1.0f);
    EXPECT_LT(p.compressed, p.input);
}

TEST_F(RecorderWindow, HoverFollowsThePointerAndLeavesWithIt)
{
    pointer.moveTo(graph(), {95.0f + 402.0f, 150.0f});
    EXPECT_NEAR(graph().hoverX, 402, 2);
    const auto texts = graph().hoverTexts(Recorder::plotPixelsFor(600.0f / 928.0f));
    EXPECT_TRUE(texts.time.startsWith("-3.0") || texts.time.startsWith("-2.9")) << texts.time;
    EXPECT_TRUE(texts.input.startsWith("IN  -")) << texts.input;

    pointer.moveTo(graph(), {95.0f + 804.0f, 150.0f}); // the right edge: the newest point
    EXPECT_NEAR(graph().hoverX, 804, 2);
    pointer.moveTo(graph(), {40.0f, 150.0f}); // the level labels, outside the plot
    EXPECT_EQ(graph().hoverX, -1);
    pointer.moveTo(graph(), {500.0f, 150.0f});
    pointer.moveTo(*window, {630.0f, 245.0f}); // out of the graph
    EXPECT_EQ(graph().hoverX, -1);
}

TEST_F(RecorderWindow, LegendTogglesKeepOneTraceShown)
{
    pointer.click(graph(), {100.0f, 30.0f}); // "IN"
    EXPECT_FALSE(graph().showInput);
    EXPECT_TRUE(graph().showCompressed);
    pointer.click(graph(), {300.0f, 30.0f}); // "Compressed" off turns the input back on
    EXPECT_TRUE(graph().showInput);
    EXPECT_FALSE(graph().showCompressed);
    pointer.click(graph(), {100.0f, 30.0f}); // only the input shown: IN off, compressed on
    EXPECT_FALSE(graph().showInput);
    EXPECT_TRUE(graph().showCompressed);
    pointer.click(graph(), {600.0f, 30.0f}); // between the legend and the button: nothing
    EXPECT_FALSE(graph().showInput);
    EXPECT_FALSE(graph().frozen);
}

TEST_F(RecorderWindow, FreezeHoldsThePictureWhileTheAudioRuns)
{
    pointer.click(graph(), {840.0f, 30.0f}); // the button
    ASSERT_TRUE(graph().frozen);
    const auto held = graph().frozenCount;
    play(0.5);
    EXPECT_EQ(graph().frozenCount, held);
    EXPECT_NEAR((double)(graph().liveCount - held), 500.0, 1.0);

    pointer.click(graph(), {400.0f, 150.0f}); // the plot
    EXPECT_FALSE(graph().frozen);
    pointer.click(graph(), {400.0f, 150.0f});
    EXPECT_TRUE(graph().frozen);
}

// The popup window the graph opened, and its items from top to bottom.
std::vector<juce::Component*> openMenuItems(juce::Component& own)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != &own && c->isShowing() && c->getNumChildComponents() > 0)
        {
            std::vector<juce::Component*> items;
            for (auto* child : c->getChildren())
                if (child->isVisible() && child->getHeight() > 0)
                    items.push_back(child);
            std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->getY() < b->getY(); });
            return items;
        }
    return {};
}

TEST_F(RecorderWindow, RightClickOpensTheWindowMenuEvenOnTheFreezeButton)
{
    EXPECT_EQ(graph().windowSeconds, 6);
    pointer.click(graph(), {840.0f, 30.0f}, 3);
    EXPECT_FALSE(graph().frozen);
    pump(300); // a menu ignores clicks in its first moments
    auto items = openMenuItems(*window);
    ASSERT_EQ(items.size(), 5u);
    // At the scale of the window that holds the graph, not the graph's own shrunk one.
    EXPECT_GE(items[0]->getScreenBounds().getHeight(), 20);
    pointer.click(*items[4], items[4]->getLocalBounds().getCentre().toFloat()); // "10 s"
    pump(100);
    EXPECT_EQ(graph().windowSeconds, 10);

    // A left click on the time axis opens it too; dismissing it changes nothing.
    pointer.click(graph(), {500.0f, 310.0f});
    pump(300);
    items = openMenuItems(*window);
    ASSERT_EQ(items.size(), 5u);
    pointer.click(*items[0], items[0]->getLocalBounds().getCentre().toFloat()); // "1 s"
    pump(100);
    EXPECT_EQ(graph().windowSeconds, 1);
    EXPECT_FALSE(graph().frozen);
}

TEST_F(RecorderWindow, BypassStopsCollectingButFreezeStillToggles)
{
    graph().active = false;
    const auto count = graph().liveCount;
    play(0.3);
    EXPECT_EQ(graph().liveCount, count);
    EXPECT_EQ(processor.getTelemetry().available(), 0u); // the frames were still taken and dropped
    pointer.click(graph(), {400.0f, 150.0f});
    EXPECT_TRUE(graph().frozen);
}

// A stand-in for the panel: the meter, the graph, a bank button and the help strip at their panel
// rectangles, shown at 1.5 times the panel's size, with the refresh's help rule on a 16 ms timer.
struct HelpWindow : juce::Component, juce::Timer
{
    explicit HelpWindow(Processor& p) : processor(p), recorder(p)
    {
        setSize(750, 407);
        addAndMakeVisible(meter);
        placeScaled(meter, 24, 45, 187, 94, Meter::naturalWidth, Meter::naturalHeight);
        addAndMakeVisible(recorder);
        placeScaled(recorder, 20, 277, 300, 102, Recorder::naturalWidth, Recorder::naturalHeight);
        bankB.setComponentID("B");
        addAndMakeVisible(bankB);
        bankB.setBounds(282, 3, 19, 17);
        addAndMakeVisible(strip);
        strip.setBounds(0, 391, 750, 16);
        setTransform(juce::AffineTransform::scale(1.5f));
        setOpaque(true);
        addToDesktop(0);
        setTopLeftPosition(40, 40);
        setVisible(true);
        startTimer(16);
    }
    ~HelpWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }

    void timerCallback() override
    {
        const auto mouse = getPeer() != nullptr ? getMouseXYRelative().toFloat() : juce::Point<float>(-1, -1);
        strip.setHelp(helpNameAt(*this, mouse, true), processor.spanish.load());
    }

    Processor& processor;
    Meter meter;
    Recorder recorder;
    juce::Component bankB;
    HelpStrip strip;
};

TEST(HelpStripWindow, AnswersTheControlUnderTheRealPointer)
{
    REQUIRE_DISPLAY();
    RealPointer pointer;
    ASSERT_TRUE(pointer.ready());
    Processor processor;
    HelpWindow window(processor);
    pump(200);

    const struct
    {
        juce::Component* target;
        juce::Point<float> at;
        const char* key;
    } cases[]{
        {&window.meter, {60.0f, 30.0f}, "VU"},
        {&window.bankB, {9.0f, 8.0f}, "A"},
        {&window.recorder, {850.0f, 30.0f}, "Freeze"},
        {&window.recorder, {100.0f, 30.0f}, "Input"},
        {&window.recorder, {600.0f, 30.0f}, "Compressed"},
        {&window.recorder, {500.0f, 200.0f}, "History"},
        {&window, {650.0f, 170.0f}, "Clip"},
        {&window, {450.0f, 360.0f}, "Lookahead"},
        {&window, {400.0f, 150.0f}, ""},
    };
    for (const auto& c : cases)
    {
        pointer.moveTo(*c.target, c.at);
        pump(40);
        EXPECT_EQ(window.strip.text, helpTextFor(c.key, false)) << c.key;
    }

    // The language follows on the next refresh without the mouse moving.
    pointer.moveTo(window.meter, {60.0f, 30.0f});
    processor.spanish.store(true);
    pump(60);
    EXPECT_EQ(window.strip.text, helpTextFor("VU", true));
}

} // namespace
} // namespace trv
