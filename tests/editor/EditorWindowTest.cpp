#include "EditorTestSupport.h"
#include "XServer.h"

#include "editor/Editor.h"
#include "engine/Params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{
using test::HostSide;

void pumpMessages(int ms = 40)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// A minimal host: a desktop window titled like a host's plug-in window, holding the editor the
// processor creates and following its size, as hosts do.
struct HostWindow : juce::DocumentWindow
{
    explicit HostWindow(juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow("TORVIK", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar(true);
        setContentNonOwned(&editor, true);
        setTopLeftPosition(40, 40);
        setVisible(true);
    }
    ~HostWindow() override { clearContentComponent(); }
};

// Sends mouse events through a window's peer, so the framework does the hit testing, the transforms
// and the click counting.
struct PeerMouse
{
    void move(juce::Component& target, juce::Point<float> local) { send(target, local, {}); }
    void press(juce::Component& target, juce::Point<float> local, juce::ModifierKeys keys = {})
    {
        juce::ModifierKeys::currentModifiers = keys;
        send(target, local, keys.withFlags(juce::ModifierKeys::leftButtonModifier));
    }
    void release(juce::Component& target, juce::Point<float> local)
    {
        send(target, local, juce::ModifierKeys::currentModifiers.withoutMouseButtons());
        juce::ModifierKeys::currentModifiers = {};
    }
    void click(juce::Component& target, juce::Point<float> local)
    {
        move(target, local);
        press(target, local);
        release(target, local);
    }
    void doubleClick(juce::Component& target, juce::Point<float> local)
    {
        click(target, local);
        click(target, local);
    }
    void wheel(juce::Component& target, juce::Point<float> local, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        auto* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, toPeer(*peer, target, local),
                               next(), details);
    }

    static juce::Point<float> toPeer(juce::ComponentPeer& peer, juce::Component& target,
                                     juce::Point<float> local)
    {
        return peer.getComponent().getLocalPoint(&target, local);
    }
    void send(juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, toPeer(*peer, target, local),
                               mods, juce::MouseInputSource::defaultPressure, 0.0f, next());
    }
    juce::int64 next() { return time += 20; }

    juce::int64 time = juce::Time::currentTimeMillis();
};

struct EditorWindow : ::testing::Test
{
    void open(int storedWidth, bool showHelp)
    {
        processor.width.store(storedWidth);
        processor.showHelp.store(showHelp);
        hostEditor.reset(processor.createEditorIfNeeded());
        editor = dynamic_cast<Editor*>(hostEditor.get());
        ASSERT_NE(editor, nullptr);
        window = std::make_unique<HostWindow>(*editor);
        pumpMessages();
    }

    void TearDown() override
    {
        window.reset();
        hostEditor.reset();
        pumpMessages(10);
    }

    Panel& panel() { return editor->getPanel(); }
    FullView& view() { return editor->getFullView(); }

    // Where the panel's corners land in the editor.
    juce::Rectangle<float> panelArea()
    {
        return editor->getLocalArea(&panel(), panel().getLocalBounds().toFloat());
    }

    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor;
    Editor* editor = nullptr;
    std::unique_ptr<HostWindow> window;
    PeerMouse mouse;
};

TEST_F(EditorWindow, TheDisplayReportsARefreshRateForTheFrameClock)
{
    // A virtual framebuffer has no refresh rate of its own and is given a 60 Hz mode, as a monitor
    // has, so that the framework paces the panel's vertical blanks as a real display would instead
    // of by its 100 Hz stand-in; a real display reports its own rate. The test programs' other
    // platform is Wine, whose virtual desktop has no rate to report.
#if !JUCE_LINUX
    GTEST_SKIP() << "the 60 Hz mode is given to X displays only";
#endif
    REQUIRE_DISPLAY();
    open(840, false);
    const auto* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(editor->getScreenBounds());
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->verticalFrequencyHz.has_value());
    EXPECT_GE(*display->verticalFrequencyHz, 23.0);
    EXPECT_LE(*display->verticalFrequencyHz, 500.0);
}

TEST_F(EditorWindow, OpensAtTheStoredWidthWithThePanelsAspect)
{
    REQUIRE_DISPLAY();
    open(840, true);
    EXPECT_TRUE(editor->isShowing());
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_EQ(editor->getHeight(), 315);
    EXPECT_EQ(window->getContentComponent()->getBounds().getHeight(), 315);

    // Advanced section: the width stays, only the height follows.
    panel().setAdvanced(1);
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_EQ(editor->getHeight(), 456);
    panel().setAdvanced(0);
    EXPECT_EQ(editor->getHeight(), 315);
    EXPECT_EQ(processor.width.load(), 840);

    // The help strip setting reaches the layout on the next refresh.
    processor.showHelp.store(false);
    panel().refresh();
    EXPECT_EQ(panel().getHeight(), 265);
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_EQ(editor->getHeight(), 297);
}

TEST_F(EditorWindow, SizesAndLimitsForTheFourPanelHeights)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        bool help;
        int advanced;
        int width;
        int height;
        int minHeight;
        int maxHeight;
    };
    // Window heights are rounded up, the limits to the nearest.
    const Case cases[]{
        {false, 0, 1000, 354, 223, 1357},
        {true, 0, 1000, 375, 236, 1439},
        {false, 1, 1000, 522, 328, 2002},
        {true, 1, 1000, 543, 342, 2084},
    };
    open(1000, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(panel().layoutHeight());
        processor.showHelp.store(c.help);
        panel().setAdvanced(c.advanced);
        const int hp = panel().getHeight();
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        auto* limits = editor->getConstrainer();
        EXPECT_EQ(limits->getMinimumWidth(), 630);
        EXPECT_EQ(limits->getMaximumWidth(), 3840);
        EXPECT_EQ(limits->getMinimumHeight(), c.minHeight);
        EXPECT_EQ(limits->getMaximumHeight(), c.maxHeight);
        EXPECT_DOUBLE_EQ(limits->getFixedAspectRatio(), 750.0 / hp);
        // The panel fills the window up to the rounding of its height, centred.
        const float scale = std::min((float)c.height / (float)hp, (float)c.width / 750.0f);
        EXPECT_NEAR(panelArea().getWidth(), 750.0f * scale, 0.01f);
        EXPECT_NEAR(panelArea().getCentreX(), (float)c.width / 2.0f, 0.01f);
        EXPECT_GT(panelArea().getWidth(), (float)c.width - 1.0f);
    }
}

TEST_F(EditorWindow, UserResizingObeysTheLimitsAndTheAspect)
{
    REQUIRE_DISPLAY();
    open(840, true);
    struct Case
    {
        juce::Rectangle<int> asked;
        int width;
    };
    const Case cases[]{{{0, 0, 400, 100}, 630}, {{0, 0, 5000, 5000}, 3840}, {{0, 0, 1000, 375}, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked.toString());
        editor->setBoundsConstrained(c.asked);
        // The framework's aspect constraint rounds to whole units.
        EXPECT_NEAR(editor->getWidth(), c.width, 1);
        EXPECT_NEAR(editor->getHeight(), editor->getWidth() * 281.0 / 750.0, 1.0);
        EXPECT_EQ(processor.width.load(), editor->getWidth());
    }
}

TEST_F(EditorWindow, AForcedSizeIsLetterBoxedAndStoredOnlyFrom630)
{
    REQUIRE_DISPLAY();
    open(840, true);

    // A host forcing a wider shape: the panel is centred between black bars.
    editor->setSize(1200, 300);
    const float s = 300.0f / 281.0f;
    EXPECT_NEAR(panelArea().getHeight(), 300.0f, 0.01f);
    EXPECT_NEAR(panelArea().getX(), (1200.0f - 750.0f * s) / 2.0f, 0.01f);
    EXPECT_EQ(processor.width.load(), 1200);

    const auto pixels = editor->createComponentSnapshot(editor->getLocalBounds());
    EXPECT_EQ(pixels.getPixelAt(10, 150).getARGB(), 0xff000000u);
    EXPECT_EQ(pixels.getPixelAt(1190, 150).getARGB(), 0xff000000u);
    EXPECT_NE(pixels.getPixelAt(600, 150).getARGB(), 0xff000000u);

    // A taller shape: bars above and below.
    editor->setSize(700, 600);
    EXPECT_NEAR(panelArea().getWidth(), 700.0f, 0.01f);
    EXPECT_NEAR(panelArea().getY(), (600.0f - 281.0f * 700.0f / 750.0f) / 2.0f, 0.01f);
    EXPECT_EQ(processor.width.load(), 700);

    // Below the limit the panel still scales, but the width is not remembered.
    editor->setSize(600, 225);
    EXPECT_NEAR(panelArea().getWidth(), 600.0f, 0.01f);
    EXPECT_EQ(processor.width.load(), 700);
    editor->setSize(630, 236);
    EXPECT_EQ(processor.width.load(), 630);
}

TEST_F(EditorWindow, ApplyingTheCurrentWidthRecentresThePanel)
{
    REQUIRE_DISPLAY();
    open(840, true);
    panel().setTransform({});
    editor->applyWidth(editor->getWidth());
    EXPECT_NEAR(panelArea().getWidth(), 840.0f, 0.01f);
}

TEST_F(EditorWindow, FullScreenCoversTheDisplayAndComesBack)
{
    REQUIRE_DISPLAY();
    open(900, true);
    const auto windowed = editor->getBounds();

    editor->toggleFullScreen();
    pumpMessages();
    ASSERT_TRUE(panel().fullScreen);
    EXPECT_TRUE(view().isOnDesktop());
    EXPECT_TRUE(view().isShowing());
    EXPECT_EQ(panel().getParentComponent(), &view());
    const auto* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(editor->getScreenBounds());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(view().getBounds(), display->totalArea);
    EXPECT_EQ(view().close.getBounds(), juce::Rectangle<int>(view().getWidth() - 44, 0, 44, 30));

    // The panel is centred below the 30-unit title bar.
    const auto area = view().getLocalArea(&panel(), panel().getLocalBounds().toFloat());
    const float w = (float)view().getWidth();
    const float h = (float)view().getHeight();
    const float s = std::min((h - 30.0f) / 281.0f, w / 750.0f);
    EXPECT_NEAR(area.getWidth(), 750.0f * s, 0.01f);
    EXPECT_NEAR(area.getCentreX(), w / 2.0f, 0.01f);
    EXPECT_NEAR(area.getCentreY(), (h + 30.0f) / 2.0f, 0.01f);
    EXPECT_GE(area.getY(), 30.0f - 0.01f);

    // While in full screen the window keeps its size and the stored width does not change.
    editor->applyWidth(1300);
    EXPECT_EQ(editor->getBounds(), windowed);
    EXPECT_EQ(processor.width.load(), 900);

    // Escape with Shift stays; Escape alone leaves.
    EXPECT_FALSE(
        view().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(view().keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(panel().fullScreen);
    EXPECT_TRUE(view().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel().fullScreen);
    EXPECT_FALSE(view().isOnDesktop());
    EXPECT_EQ(panel().getParentComponent(), editor);
    EXPECT_EQ(editor->getBounds(), windowed);
    EXPECT_NEAR(panelArea().getWidth(), 750.0f * std::min(windowed.getHeight() / 281.0f, 900.0f / 750.0f),
                0.01f);
    EXPECT_EQ(processor.width.load(), 900);
}

TEST_F(EditorWindow, FullScreenGesturesThroughTheWindow)
{
    REQUIRE_DISPLAY();
    open(840, true);
    HostSide host(processor);

    // A double-click on a knob resets it and does not enter full screen.
    processor.setValue(idx::threshold, -30.0f);
    auto* threshold = panel().knobs[0];
    mouse.doubleClick(*threshold, {132.0f, 177.0f});
    EXPECT_FALSE(panel().fullScreen);
    EXPECT_FLOAT_EQ(processor.liveValue(idx::threshold), 0.0f);

    // A double-click on the panel background enters it...
    mouse.doubleClick(panel(), {120.0f, 240.0f});
    pumpMessages();
    ASSERT_TRUE(panel().fullScreen);

    // ...a double-click on the full view's title bar leaves it.
    mouse.doubleClick(view(), {300.0f, 15.0f});
    EXPECT_FALSE(panel().fullScreen);

    // The close button leaves too, and so does a close request.
    editor->toggleFullScreen();
    pumpMessages();
    ASSERT_TRUE(panel().fullScreen);
    mouse.click(view().close, {22.0f, 15.0f});
    EXPECT_FALSE(panel().fullScreen);

    editor->toggleFullScreen();
    pumpMessages();
    view().userTriedToCloseWindow();
    EXPECT_FALSE(panel().fullScreen);

    // A right double-click does not count.
    mouse.move(panel(), {120.0f, 240.0f});
    for (int i = 0; i < 2; ++i)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::rightButtonModifier;
        mouse.send(panel(), {120.0f, 240.0f}, juce::ModifierKeys::rightButtonModifier);
        mouse.send(panel(), {120.0f, 240.0f}, {});
        juce::ModifierKeys::currentModifiers = {};
    }
    EXPECT_FALSE(panel().fullScreen);
}

TEST_F(EditorWindow, KnobsWorkThroughTheScaledWindow)
{
    REQUIRE_DISPLAY();
    open(1500, false); // twice the panel size
    HostSide host(processor);
    processor.setValue(idx::threshold, -60.0f);
    host.clear();
    auto* threshold = panel().knobs[0];

    // 117.5 natural units to the right: half of the travel, whatever the window scale.
    const juce::Point<float> centre(132.0f, 177.0f);
    mouse.move(*threshold, centre);
    mouse.press(*threshold, centre);
    mouse.send(*threshold, centre + juce::Point<float>(60.0f, 0.0f), juce::ModifierKeys::leftButtonModifier);
    mouse.send(*threshold, centre + juce::Point<float>(117.5f, 0.0f), juce::ModifierKeys::leftButtonModifier);
    mouse.release(*threshold, centre + juce::Point<float>(117.5f, 0.0f));
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_NEAR(threshold->parameter.getValue(), 0.5f, 0.004f);

    // The status area shows the knob's message.
    EXPECT_TRUE(panel().statusShown().startsWith("THRESHOLD    "));

    // A wheel notch on the caption goes to the panel, on the disc to the knob.
    const float before = threshold->parameter.getValue();
    mouse.wheel(*threshold, {132.0f, 20.0f}, 1.0f);
    EXPECT_EQ(threshold->parameter.getValue(), before);
    mouse.wheel(*threshold, centre, 1.0f);
    EXPECT_NEAR(threshold->parameter.getValue(), before + 0.011f, 0.0012f);
    EXPECT_EQ(host.begins, 2);
    EXPECT_EQ(host.ends, 2);
}

TEST_F(EditorWindow, AHiddenEditorDoesNotEnterFullScreen)
{
    REQUIRE_DISPLAY();
    open(840, true);
    window->setVisible(false);
    editor->toggleFullScreen();
    EXPECT_FALSE(panel().fullScreen);
    EXPECT_FALSE(view().isOnDesktop());
}

TEST_F(EditorWindow, ClosingTheEditorInFullScreenTakesTheViewDown)
{
    REQUIRE_DISPLAY();
    open(840, true);
    const int before = juce::Desktop::getInstance().getNumComponents();
    editor->toggleFullScreen();
    pumpMessages();
    ASSERT_TRUE(panel().fullScreen);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before + 1);

    window.reset();
    hostEditor.reset();
    editor = nullptr;
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before - 1);
}

TEST_F(EditorWindow, FullViewFollowsTheDisplay)
{
    REQUIRE_DISPLAY();
    open(840, true);
    editor->toggleFullScreen();
    pumpMessages();
    ASSERT_TRUE(panel().fullScreen);
    const auto full = view().getBounds();

    // Something shrank the view (as a resolution change would): the next tick puts it right.
    view().setBounds(full.reduced(100));
    view().timerCallback();
    EXPECT_EQ(view().getBounds(), full);
    editor->toggleFullScreen();
}

TEST_F(EditorWindow, KeepsTheSoftwareRenderer)
{
    REQUIRE_DISPLAY();
    open(840, true);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    const auto engines = peer->getAvailableRenderingEngines();
    ASSERT_TRUE(engines.contains("Software Renderer"));
    EXPECT_EQ(peer->getCurrentRenderingEngine(), engines.indexOf("Software Renderer"));
}

} // namespace
} // namespace trv
