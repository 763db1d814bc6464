#include "XInput.h"
#include "XServer.h"

#include "EditorSession.h"
#include "HostedPlugin.h"
#include "engine/Params.h"
#include "state/FactoryPresets.h"
#include "state/LibraryFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace trv
{
namespace
{

void pumpMessages(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The session whose pointer eventually() nudges while it waits, if any.
EditorSession* waitingSession = nullptr;

// Runs the message loop until the condition holds, for at most 8 s: the plug-in handles the X
// server's events on its own schedule, which a busy machine slows down.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 8000.0;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pumpMessages(20);
        if (waitingSession != nullptr)
            waitingSession->nudge();
    }
    return true;
}

#define EXPECT_EVENTUALLY(condition) EXPECT_TRUE(eventually([&] { return (condition); })) << #condition

// The editor as a host gets it from the built TORVIK.vst3, inside a host window.
struct HostedEditor : ::testing::Test
{
    void SetUp() override
    {
        if (!test::XServer::available() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "no X display for the hosted editor: " << test::XServer::why();
        juce::String error;
        plugin = HostedPlugin::load(juce::File(TRV_VST3_PATH), error);
        ASSERT_NE(plugin, nullptr) << error;
    }

    void TearDown() override
    {
        closeEditor();
        plugin.reset();
        pumpMessages(10);
    }

    juce::AudioProcessorEditor& openEditor()
    {
        editor.reset(plugin->instance().createEditorIfNeeded());
        window = std::make_unique<juce::DocumentWindow>("TORVIK", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(editor.get(), true);
        window->setVisible(true);
        pumpMessages(100);
        return *editor;
    }

    void closeEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F(HostedEditor, OpensAt840WithTheHelpStripAndReopensAtTheStoredWidth)
{
    auto& first = openEditor();
    EXPECT_TRUE(plugin->instance().hasEditor());
    EXPECT_EQ(first.getWidth(), 840);
    EXPECT_EQ(first.getHeight(), 315);

    // The host resizes the window; the plug-in keeps the width for the next editor it opens.
    first.setSize(1050, 394);
    pumpMessages(100);
    closeEditor();

    // The framework's aspect constraint may move the host's request by a unit or two.
    auto& second = openEditor();
    EXPECT_NEAR(second.getWidth(), 1050, 2);
    EXPECT_EQ(second.getHeight(), (int)std::ceil(second.getWidth() * 281.0 / 750.0));
}

TEST_F(HostedEditor, OpensAtTheExactStoredWidthWhateverTheHeightRoundsTo)
{
    // With the help strip 1680 units give a height of 629.44: the wrapper's aspect check must not
    // take the width down to the height.
    for (const int width : {1680, 1050, 672})
    {
        ASSERT_TRUE(plugin->setStateSetting("width", juce::String(width)));
        ASSERT_TRUE(plugin->setStateSetting("showHelp", "1"));
        auto& opened = openEditor();
        EXPECT_EQ(opened.getWidth(), width);
        EXPECT_EQ(opened.getHeight(), (int)std::ceil(width * 281.0 / 750.0));
        closeEditor();
    }
}

// Panel points of the controls (centres of their rectangles, in 750-unit panel coordinates).
const juce::Point<float> headerIn{244, 11}, bankA{270, 11}, bankB{291.5f, 11}, copyButton{329.5f, 11},
    pasteButton{374.5f, 11}, headerSc{417.5f, 11}, advancedButton{465.5f, 11}, previousPreset{18.5f, 11},
    nextPreset{39.5f, 11}, brightness{713, 11}, menuButton{735, 11}, powerKey{652, 68}, extScKey{688, 68},
    listenKey{724, 68}, linkKey{662.5f, 128.5f}, analogKey{713.5f, 128.5f}, fadeKey{649, 214},
    normalKey{688, 214}, softKey{727, 214};

juce::Point<float> lookaheadKey(int i)
{
    return {360.0f + 26.0f * (float)i, 328.0f};
}

// The same editor, clicked with the real X pointer: every event goes through the X server, the
// plug-in's own window and the framework's hit testing, as a user's clicks do.
struct ClickedEditor : HostedEditor
{
    void SetUp() override
    {
        HostedEditor::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session = std::make_unique<EditorSession>(*plugin);
        if (!session->input().available())
            GTEST_SKIP() << "the X display has no XTest extension";
        session->open();
        waitingSession = session.get();
    }

    void TearDown() override
    {
        waitingSession = nullptr;
        session.reset();
        HostedEditor::TearDown();
    }

    float value(const char* id) const { return plugin->plainValue(id).value_or(-1000.0f); }

    void click(juce::Point<float> at)
    {
        session->click(at);
        pumpMessages(40); // the next refresh lights the lamps
    }

    // The pixel at a panel point of the editor as it is on screen now.
    juce::Colour pixelAt(const juce::Image& shot, juce::Point<float> at) const
    {
        const float scale = (float)shot.getWidth() / 750.0f;
        return shot.getPixelAt(juce::roundToInt(at.x * scale), juce::roundToInt(at.y * scale));
    }

    // A lit LED key's cap glows orange; an unlit one is grey. Looked at in the cap's lower left,
    // clear of its text.
    bool keyLit(const juce::Image& shot, juce::Point<float> keyCentre, float keySize) const
    {
        const auto c = pixelAt(shot, keyCentre + juce::Point<float>(-0.25f, 0.28f) * keySize);
        return (int)c.getRed() - (int)c.getBlue() > 60;
    }

    // A lit header button is a lighter grey than an unlit one.
    bool headerLit(const juce::Image& shot, juce::Point<float> buttonCentre) const
    {
        const auto c = pixelAt(shot, buttonCentre + juce::Point<float>(-8.0f, -6.0f));
        return c.getRed() > 0x52;
    }

    // The editor's pixels, with the pointer moved off the controls so nothing shows its hover look.
    juce::Image shot()
    {
        session->moveTo({380.0f, 32.0f});
        pumpMessages(150); // a busy machine may take a few frames to repaint
        return session->captureEditor();
    }

    int editorHeight() const { return session->editorScreenBounds().getHeight(); }

    std::unique_ptr<juce::XmlElement> state() { return plugin->stateDocument(); }

    std::unique_ptr<EditorSession> session;
};

TEST_F(ClickedEditor, SwitchesChangeTheirParametersAndLightTheirLamps)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        const char* id;
        float after;
        juce::Point<float> lamp;
        float lampSize;
        bool lit;
    };
    const Case cases[]{
        {"EXT SC", extScKey, "external", 1.0f, extScKey, 36.0f, true},
        {"header SC", headerSc, "external", 0.0f, extScKey, 36.0f, false},
        {"LISTEN", listenKey, "listen", 1.0f, listenKey, 36.0f, true},
        {"LISTEN again", listenKey, "listen", 0.0f, listenKey, 36.0f, false},
        {"ANALOG", analogKey, "analog", 1.0f, analogKey, 47.0f, true},
        {"FADE", fadeKey, "fadeOut", 1.0f, fadeKey, 38.0f, true},
        {"FADE again", fadeKey, "fadeOut", 0.0f, fadeKey, 38.0f, false},
        {"NORMAL", normalKey, "clip", 1.0f, normalKey, 38.0f, true},
        {"SOFT over NORMAL", softKey, "clip", 2.0f, normalKey, 38.0f, false},
        {"NORMAL over SOFT", normalKey, "clip", 1.0f, softKey, 38.0f, false},
        {"NORMAL again", normalKey, "clip", 0.0f, normalKey, 38.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        click(c.at);
        EXPECT_EVENTUALLY(value(c.id) == c.after);
        EXPECT_EVENTUALLY(keyLit(shot(), c.lamp, c.lampSize) == c.lit);
    }
    // SOFT while clip is 2 switches clipping off.
    click(softKey);
    click(softKey);
    EXPECT_EVENTUALLY(value("clip") == 0.0f);
}

TEST_F(ClickedEditor, TheHeaderInAndThePowerKeyBothToggleBypassAndAgree)
{
    EXPECT_EVENTUALLY(keyLit(shot(), powerKey, 36.0f) && headerLit(shot(), headerIn));

    click(headerIn);
    EXPECT_EVENTUALLY(value("bypass") == 1.0f);
    EXPECT_EVENTUALLY(!keyLit(shot(), powerKey, 36.0f) && !headerLit(shot(), headerIn));

    click(powerKey);
    EXPECT_EVENTUALLY(value("bypass") == 0.0f);
    EXPECT_EVENTUALLY(keyLit(shot(), powerKey, 36.0f) && headerLit(shot(), headerIn));
}

TEST_F(ClickedEditor, AdvancedOpensTheLookaheadKeysWhichSetTheReportedLatency)
{
    const int normal = editorHeight();
    click(advancedButton);
    EXPECT_EVENTUALLY(editorHeight() == (int)std::nearbyint(840.0 * 407.0 / 750.0));
    for (int i : {3, 6, 1, 0})
    {
        SCOPED_TRACE(i);
        click(lookaheadKey(i));
        EXPECT_EVENTUALLY(value("lookahead") == (float)i);
        EXPECT_EQ(plugin->instance().getLatencySamples(), lookaheadSamples(48000.0, (float)i) + 24);
        const auto onlyKeyLit = [&]
        {
            const auto picture = shot();
            for (int k = 0; k < 7; ++k)
                if (keyLit(picture, lookaheadKey(k), 26.0f) != (k == i))
                    return false;
            return true;
        };
        EXPECT_EVENTUALLY(onlyKeyLit());
    }
    click(advancedButton);
    EXPECT_EVENTUALLY(editorHeight() == normal);
}

TEST_F(ClickedEditor, LinkRemembersThePartialSetting)
{
    // Before any partial value was seen, 100 % gives 0 %.
    plugin->setPlainValue("link", 100.0f);
    click(linkKey);
    EXPECT_EVENTUALLY(value("link") == 0.0f);

    plugin->setPlainValue("link", 60.0f);
    click(linkKey);
    EXPECT_EVENTUALLY(value("link") == 100.0f);
    click(linkKey);
    EXPECT_EVENTUALLY(std::abs(value("link") - (60.0f)) <= 0.01f);
}

TEST_F(ClickedEditor, BanksArrowsAndTheTheme)
{
    plugin->setPlainValue("threshold", -30.0f);
    click(bankB);
    EXPECT_EVENTUALLY(value("threshold") != -30.0f);
    EXPECT_EVENTUALLY(state()->getIntAttribute("bank") == 1);
    click(bankB); // already active: nothing
    EXPECT_EVENTUALLY(state()->getIntAttribute("bank") == 1);
    click(bankA);
    EXPECT_EVENTUALLY(std::abs(value("threshold") - (-30.0f)) <= 0.01f);
    EXPECT_EVENTUALLY(state()->getIntAttribute("bank") == 0);

    // From the default (row 12) the next preset is row 0 and the previous one goes back.
    click(nextPreset);
    EXPECT_EVENTUALLY(state()->getIntAttribute("preset") == 0);
    EXPECT_EVENTUALLY(std::abs(value("threshold") - (factoryPresets[0].values[idx::threshold])) <= 0.01f);
    click(previousPreset);
    click(previousPreset);
    EXPECT_EVENTUALLY(state()->getIntAttribute("preset") == 11);

    EXPECT_EVENTUALLY(state()->getIntAttribute("lightSkin") == 0);
    const auto darkBackground = pixelAt(shot(), {380.0f, 32.0f});
    click(brightness);
    EXPECT_EVENTUALLY(state()->getIntAttribute("lightSkin") == 1);
    EXPECT_EVENTUALLY(pixelAt(shot(), {380.0f, 32.0f}).getBrightness() >
                      darkBackground.getBrightness() + 0.3f);
}

TEST_F(ClickedEditor, CopyInOneInstancePasteInAnother)
{
    plugin->setPlainValue("threshold", -33.0f);
    plugin->setPlainValue("range", 40.0f);
    click(copyButton);
    waitingSession = nullptr;
    session.reset();

    juce::String error;
    auto second = HostedPlugin::load(juce::File(TRV_VST3_PATH), error);
    ASSERT_NE(second, nullptr) << error;
    {
        EditorSession other(*second);
        other.open();
        waitingSession = &other;
        other.click(pasteButton);
        EXPECT_EVENTUALLY(std::abs(second->plainValue("threshold").value_or(0.0f) + 33.0f) < 0.01f);
        waitingSession = nullptr;
    }
    EXPECT_NEAR(second->plainValue("range").value_or(0.0f), 40.0f, 0.01f);
}

TEST_F(ClickedEditor, HostAutomationMovesKnobsAndLamps)
{
    plugin->setPlainValue("threshold", -60.0f);
    const auto before = shot();
    plugin->setPlainValue("threshold", 10.0f);
    plugin->setPlainValue("analog", 1.0f);
    EXPECT_EVENTUALLY(keyLit(shot(), analogKey, 47.0f));
    const auto after = shot();

    // The threshold knob's cap area changed; the ANALOG lamp came on.
    int changed = 0;
    for (float y = 80.0f; y < 120.0f; y += 2.0f)
        for (float x = 255.0f; x < 290.0f; x += 2.0f)
            changed += pixelAt(before, {x, y}) != pixelAt(after, {x, y}) ? 1 : 0;
    EXPECT_GT(changed, 20);
    EXPECT_FALSE(keyLit(before, analogKey, 47.0f));
    EXPECT_TRUE(keyLit(after, analogKey, 47.0f));
}

// A home folder of its own for the process while it lives: the per-user application data folder,
// and with it the preset library, is found under $HOME on Linux, so the plug-in's browser works on a
// library in a temporary folder and never on the user's own.
struct TemporaryHome
{
    TemporaryHome()
    {
        if (const char* home = std::getenv("HOME"))
            saved = home;
        EXPECT_TRUE(folder.createDirectory());
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (saved.has_value())
            setenv("HOME", saved->c_str(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("trv-hosted-home", "", false);
    std::optional<std::string> saved;
};

// What the host hears about its parameters from the plug-in, in order: gestures and value changes.
struct HostParameterLog : juce::AudioProcessorParameter::Listener
{
    struct Event
    {
        char kind; // 'b' gesture begins, 'c' value changes, 'e' gesture ends
        int index;
        bool operator==(const Event& other) const { return kind == other.kind && index == other.index; }
    };

    explicit HostParameterLog(juce::AudioPluginInstance& instance) : parameters(instance.getParameters())
    {
        for (auto* parameter : parameters)
            parameter->addListener(this);
    }

    ~HostParameterLog() override
    {
        for (auto* parameter : parameters)
            parameter->removeListener(this);
    }

    void parameterValueChanged(int index, float) override { events.push_back({'c', index}); }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back({starting ? 'b' : 'e', index});
    }

    // The parameters that changed, when each change sat alone inside a gesture of its own
    // parameter; nothing when any event was out of that order.
    std::optional<std::set<int>> gesturedChanges() const
    {
        std::set<int> changed;
        if (events.size() % 3 != 0)
            return std::nullopt;
        for (size_t i = 0; i < events.size(); i += 3)
        {
            const int index = events[i].index;
            if (!(events[i] == Event{'b', index} && events[i + 1] == Event{'c', index} &&
                  events[i + 2] == Event{'e', index}))
                return std::nullopt;
            changed.insert(index);
        }
        return changed;
    }

    const juce::Array<juce::AudioProcessorParameter*>& parameters;
    std::vector<Event> events;
};

// The preset browser of the built plug-in: a window of its own that drops down under the header's
// "Preset" button, found on screen by its fixed background colour and clicked in its own pixels.
struct BrowserInTheEditor : ClickedEditor
{
    const juce::Point<float> presetButton{140.0f, 11.5f};
    const float presetButtonBottom = 20.0f;

    void SetUp() override
    {
        // Before the plug-in and its editor exist: the editor takes its library's path when made.
        home = std::make_unique<TemporaryHome>();
        ClickedEditor::SetUp();
    }

    void TearDown() override
    {
        ClickedEditor::TearDown();
        home.reset();
    }

    // Where the browser opens: at the left edge of the editor's window, two pixels below the button.
    juce::Point<int> expectedBrowserOrigin() const
    {
        const int anchorBottom =
            session->editorScreenBounds().getY() +
            (int)std::ceil(presetButtonBottom * (float)session->editorScreenBounds().getWidth() / 750.0f);
        return {session->editorScreenBounds().getX(), anchorBottom + 2};
    }

    // The browser's bounds on screen near where it opens, from its background colour: the rows and
    // columns that hold much of it (a knob's shading may hold a pixel or two; the smoothing of the
    // rounded outline may tint the last column). Empty when it is not on screen.
    juce::Rectangle<int> findBrowser()
    {
        const auto screen = session->captureScreen();
        const auto area = juce::Rectangle<int>(340, 356)
                              .withPosition(expectedBrowserOrigin())
                              .expanded(30)
                              .getIntersection(screen.getBounds());
        std::vector<int> perRow((size_t)area.getHeight()), perColumn((size_t)area.getWidth());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (screen.getPixelAt(area.getX() + x, area.getY() + y).getARGB() == 0xff18191bu)
                {
                    ++perRow[(size_t)y];
                    ++perColumn[(size_t)x];
                }
        const auto span = [](const std::vector<int>& counts, int start) -> juce::Range<int>
        {
            constexpr int many = 40;
            const auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n >= many; });
            const auto last = std::find_if(counts.rbegin(), counts.rend(), [](int n) { return n >= many; });
            if (first == counts.end())
                return {};
            return {start + (int)(first - counts.begin()), start + (int)(counts.rend() - last)};
        };
        const auto xs = span(perColumn, area.getX()), ys = span(perRow, area.getY());
        if (xs.isEmpty() || ys.isEmpty())
            return {};
        return {xs.getStart(), ys.getStart(), xs.getLength(), ys.getLength()};
    }

    // Clicks a point of the browser given in its own pixels.
    void clickBrowser(juce::Point<int> local)
    {
        auto& pointer = session->input();
        pointer.moveTo(browser.getPosition() + local);
        pumpMessages(50);
        pointer.press();
        pumpMessages(50);
        pointer.release();
        pumpMessages(50);
        session->nudge();
    }

    // The middle of the apply area of row slot i, with the tag grid shown (six slots from y 151).
    static juce::Point<int> rowSlot(int i) { return {100, 151 + 21 * i + 9}; }

    // Every host parameter's plain value, by index.
    std::map<int, float> hostValues()
    {
        std::map<int, float> values;
        const auto ids = plugin->parameterIds();
        for (int i = 0; i < ids.size(); ++i)
            if (ids[i].isNotEmpty())
                values[i] = value(ids[i].toRawUTF8());
        return values;
    }

    // The host parameters whose values differ between two readings.
    static std::set<int> differences(const std::map<int, float>& a, const std::map<int, float>& b)
    {
        std::set<int> changed;
        for (const auto& [index, v] : a)
            if (!closeEnough(b.at(index), v))
                changed.insert(index);
        return changed;
    }

    // Values round trip through the host's normalised form.
    static bool closeEnough(float a, float b)
    {
        return std::abs(a - b) <= 1.0e-3f * std::max(1.0f, std::abs(b));
    }

    juce::StringArray libraryTitles() const
    {
        juce::StringArray titles;
        if (auto library = juce::parseXML(libraryFile()))
            for (auto* entry : library->getChildIterator())
                titles.add(entry->getStringAttribute("title"));
        return titles;
    }

    std::unique_ptr<TemporaryHome> home;
    test::XInput keyboard;
    juce::Rectangle<int> browser;
};

TEST_F(BrowserInTheEditor, AppliesFactoryAndUserRowsThatTheHostSeesAndClosesOnEscape)
{
    ASSERT_TRUE(libraryFile().isAChildOf(home->folder)) << libraryFile().getFullPathName();
    ASSERT_TRUE(keyboard.available());
    ASSERT_TRUE(findBrowser().isEmpty()) << "the browser's colour is on screen before it opens";

    click(presetButton);
    EXPECT_EVENTUALLY(!(browser = findBrowser()).isEmpty() && browser.getHeight() >= 355);
    ASSERT_FALSE(browser.isEmpty());
    EXPECT_NEAR(browser.getWidth(), 340, 1);
    EXPECT_NEAR(browser.getHeight(), 356, 1);
    EXPECT_NEAR(browser.getX(), expectedBrowserOrigin().x, 1);
    EXPECT_NEAR(browser.getY(), expectedBrowserOrigin().y, 1);

    // Factory row 0 sits in the second slot, after "Default".
    {
        const auto before = hostValues();
        HostParameterLog log(plugin->instance());
        clickBrowser(rowSlot(1));
        EXPECT_EVENTUALLY(state()->getIntAttribute("preset") == 0);
        const auto& row = factoryPresets[0].values;
        for (int k = 0; k < numValues; ++k)
            if (const auto* id = paramSpecs[(size_t)k].id;
                isHostParam(k) && k != idx::bypass && k != idx::fadeOut)
            {
                SCOPED_TRACE(id);
                EXPECT_EVENTUALLY(closeEnough(value(id), row[(size_t)k]));
            }
        const auto changed = log.gesturedChanges();
        ASSERT_TRUE(changed.has_value()) << "a change outside its own gesture";
        EXPECT_FALSE(changed->empty());
        EXPECT_EQ(*changed, differences(before, hostValues()));
    }

    // A user entry of the host's settings, saved through the name box and Save New.
    plugin->setPlainValue("threshold", -27.5f);
    plugin->setPlainValue("ratio", 6.0f);
    plugin->setPlainValue("attack", 12.0f);
    const auto saved = hostValues();
    clickBrowser({300, 310}); // the name box, which shows the applied row's title
    keyboard.selectAllAndDelete();
    keyboard.type("Hosted Bus");
    session->nudge();
    clickBrowser({62, 337}); // "Save New"
    EXPECT_EVENTUALLY(libraryTitles() == juce::StringArray("Hosted Bus"));

    // The host moves on; applying the entry, now the only row of the "User" list, brings it back.
    plugin->setPlainValue("threshold", -5.0f);
    plugin->setPlainValue("ratio", 1.5f);
    plugin->setPlainValue("attack", 80.0f);
    {
        const auto before = hostValues();
        HostParameterLog log(plugin->instance());
        clickBrowser(rowSlot(0));
        EXPECT_EVENTUALLY(differences(saved, hostValues()).empty());
        const auto changed = log.gesturedChanges();
        ASSERT_TRUE(changed.has_value()) << "a change outside its own gesture";
        EXPECT_EQ(changed->size(), 3u);
        EXPECT_EQ(*changed, differences(before, saved));
    }

    // Escape closes it and ends its modal state: the panel takes clicks again.
    keyboard.pressEscape();
    session->nudge();
    EXPECT_EVENTUALLY(findBrowser().isEmpty());
    click(headerIn);
    EXPECT_EVENTUALLY(value("bypass") == 1.0f);
}

TEST_F(BrowserInTheEditor, TheHostClosesTheEditorWhileTheBrowserIsOpen)
{
    // The host may close its plug-in window with the browser open and the name box focused: the
    // browser goes with the editor, and the next editor's browser works.
    click(presetButton);
    EXPECT_EVENTUALLY(!(browser = findBrowser()).isEmpty());
    ASSERT_FALSE(browser.isEmpty());
    clickBrowser({300, 310});
    session->close();
    EXPECT_EVENTUALLY(findBrowser().isEmpty());

    session->open();
    click(presetButton);
    EXPECT_EVENTUALLY(!(browser = findBrowser()).isEmpty());
    ASSERT_FALSE(browser.isEmpty());
    clickBrowser(rowSlot(1));
    EXPECT_EVENTUALLY(state()->getIntAttribute("preset") == 0);
    keyboard.pressEscape();
    session->nudge();
    EXPECT_EVENTUALLY(findBrowser().isEmpty());
}

// The settings menu on screen: a light box below the Menu button, whose rows are the panel's 25
// units at the editor's scale.
struct MenuOnScreen
{
    juce::Rectangle<int> box;
    float scale = 1.0f;

    // Item row k of a menu with a separator after row 5 (the main menu), or without one.
    juce::Point<int> row(int k, bool separatorAfterFive = true) const
    {
        float y = 2.0f + 25.0f * (float)k + 12.5f;
        if (separatorAfterFive && k >= 5)
            y += 2.0f;
        return {box.getX() + box.getWidth() / 3, box.getY() + juce::roundToInt(y * scale)};
    }
};

// The bounding box of the menu background colour within an area of the screen.
juce::Rectangle<int> findMenuBox(const juce::Image& screen, juce::Rectangle<int> area)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    area = area.getIntersection(screen.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (screen.getPixelAt(x, y).getARGB() == 0xfffafafa)
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

struct SettingsMenu : ClickedEditor
{
    MenuOnScreen open()
    {
        click(menuButton);
        MenuOnScreen menu;
        menu.scale = (float)session->editorScreenBounds().getWidth() / 750.0f;
        const auto button = session->screenPoint(menuButton);
        eventually(
            [&]
            {
                menu.box = findMenuBox(session->captureScreen(), {button.x - 400, button.y, 800, 600});
                return !menu.box.isEmpty();
            });
        pumpMessages(100);
        return menu;
    }

    // Opens "More" and returns its submenu.
    MenuOnScreen openMore(const MenuOnScreen& main)
    {
        session->input().moveTo(main.row(8));
        pumpMessages(40);
        session->input().press();
        pumpMessages(40);
        session->input().release();
        MenuOnScreen more;
        more.scale = main.scale;
        eventually(
            [&]
            {
                more.box = findMenuBox(session->captureScreen(),
                                       {main.box.getRight() + 1, main.box.getY() - 100, 600, 600});
                return !more.box.isEmpty();
            });
        pumpMessages(100);
        return more;
    }

    void choose(juce::Point<int> at)
    {
        session->input().moveTo(at);
        pumpMessages(300); // a submenu under the pointer opens after a moment
        session->input().press();
        pumpMessages(40);
        session->input().release();
        pumpMessages(100);
        session->nudge();
    }
};

TEST_F(SettingsMenu, ZoomLanguageAndOversamplingTakeEffectAndPersist)
{
    auto menu = open();
    ASSERT_FALSE(menu.box.isEmpty());
    EXPECT_GE(menu.box.getWidth(), juce::roundToInt(175 * menu.scale));

    choose(menu.row(2)); // 125 %
    EXPECT_EVENTUALLY(std::abs(session->editorScreenBounds().getWidth() - 1050) <= 2);
    EXPECT_NEAR(state()->getIntAttribute("width"), 1050, 2);

    menu = open();
    choose(menu.row(6)); // Español
    EXPECT_EVENTUALLY(state()->getIntAttribute("spanish") == 1);
    menu = open();
    choose(menu.row(6)); // English
    EXPECT_EVENTUALLY(state()->getIntAttribute("spanish") == 0);

    // Oversampling: its submenu opens to the right of the main menu; 8x is the fourth row.
    menu = open();
    session->input().moveTo(menu.row(5));
    pumpMessages(400);
    const auto sub =
        findMenuBox(session->captureScreen(), {menu.box.getRight() + 1, menu.box.getY() - 100, 600, 600});
    ASSERT_FALSE(sub.isEmpty());
    MenuOnScreen oversampling{sub, menu.scale};
    choose(oversampling.row(3, false));
    EXPECT_EVENTUALLY(state()->getIntAttribute("oversampling") == 3);

    // Dismissing the menu changes nothing.
    const auto before = state()->toString();
    open();
    choose(session->screenPoint({100.0f, 240.0f}));
    EXPECT_EQ(state()->toString(), before);
}

TEST_F(SettingsMenu, HelpStripHistoryAndFullScreen)
{
    const int withHelp = editorHeight();
    auto menu = open();
    auto more = openMore(menu);
    ASSERT_FALSE(more.box.isEmpty());
    choose(more.row(0, false)); // Help strip
    EXPECT_EVENTUALLY(state()->getIntAttribute("showHelp") == 0);
    EXPECT_EVENTUALLY(editorHeight() == (int)std::nearbyint(840.0 * 265.0 / 750.0));

    menu = open();
    more = openMore(menu);
    choose(more.row(0, false));
    EXPECT_EVENTUALLY(state()->getIntAttribute("showHelp") == 1);
    EXPECT_EVENTUALLY(editorHeight() == withHelp);

    // Full screen: the view covers the display below its own title bar; Escape is not available
    // without a keyboard focus here, so the menu item leaves it again.
    menu = open();
    choose(menu.row(7));
    EXPECT_EVENTUALLY(session->captureScreen().getPixelAt(200, 15).getARGB() == 0xff242426u);
    auto screen = session->captureScreen();
    EXPECT_EQ(screen.getPixelAt(screen.getWidth() - 100, 15).getARGB(), 0xff242426u);

    // Leaving through the view's close button. The menu above closed on the framework's poll of the
    // pointer, perhaps before the plug-in read that click's release, which then finds the menu's
    // window gone and leaves the framework's mouse source in a drag; the next pointer event it reads
    // takes the live button state and ends the drag only if the button is up by then. So each step
    // waits until the view shows it has handled the one before (the hover look, then the pressed
    // look): the gesture never runs ahead of a busy plug-in, and a failure names the missing step.
    const auto closeFill = [&]
    { return session->captureScreen().getPixelAt(screen.getWidth() - 40, 5).getARGB(); };
    session->input().moveTo({screen.getWidth() - 22, 15});
    ASSERT_TRUE(eventually([&] { return closeFill() == 0xffbd3333u; }))
        << "no hover look on the close button";
    session->input().press();
    ASSERT_TRUE(eventually([&] { return closeFill() == 0xff932626u; }))
        << "no pressed look on the close button";
    session->input().release();
    EXPECT_EVENTUALLY(session->captureScreen().getPixelAt(200, 15).getARGB() != 0xff242426u);
}

} // namespace
} // namespace trv
