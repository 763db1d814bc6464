// The preset browser on screen, driven by real X input: it drops down from a real "Preset" button in
// a host window, over a real processor, on a library file in a temporary folder.

#include "LibraryFixture.h"

#include "editor/Action.h"
#include "engine/Params.h"
#include "state/FactoryPresets.h"
#include "state/PresetLibrary.h"
#include "tests/editor/XInput.h"
#include "tests/editor/XServer.h"

#include <unistd.h>

using namespace trv;

namespace
{

using test::XInput;

// What a VST3 host hears from the processor, in order: the framework's VST3 wrapper turns these very
// callbacks into beginEdit, performEdit and endEdit.
struct HostLog : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' gesture begins, 'c' value changes, 'e' gesture ends
        int index;
        bool operator==(const Event& other) const { return kind == other.kind && index == other.index; }
    };

    explicit HostLog(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back({'c', index});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', index});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', index});
    }

    // True when every change sits alone inside a gesture of its own parameter; fills changed.
    bool everyChangeInItsOwnGesture(std::set<int>& changed) const
    {
        if (events.size() % 3 != 0)
            return false;
        for (size_t i = 0; i < events.size(); i += 3)
        {
            const int index = events[i].index;
            if (!(events[i] == Event{'b', index} && events[i + 1] == Event{'c', index} &&
                  events[i + 2] == Event{'e', index}))
                return false;
            changed.insert(index);
        }
        return true;
    }

    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

// A host's plug-in window: the "Preset" button the browser drops down from, and free space on its
// right for clicks outside the browser.
struct HostWindow : juce::Component
{
    explicit HostWindow(PresetLibrary& browser) : anchor("Preset", Action::presetStyle)
    {
        setSize(900, 520);
        anchor.setBounds(60, 20, 180, 30);
        anchor.onClick = [this, &browser] { browser.toggleOpen(anchor); };
        addAndMakeVisible(anchor);
        setTopLeftPosition(100, 100);
        addToDesktop(0);
        setVisible(true);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff424244)); }

    Action anchor;
};

struct BrowserWindow : test::LibraryFixture
{
    void SetUp() override
    {
        LibraryFixture::SetUp();
        if (!test::canOpenWindows() || !input.available())
            GTEST_SKIP() << "no X display with the XTEST extension: " << test::XServer::why();
        store.reset(); // the browser is the store here
        makeBrowser();
    }

    void TearDown() override
    {
        host.reset();
        browser.reset();
        XInput::settle(20);
        LibraryFixture::TearDown();
    }

    void makeBrowser()
    {
        host.reset();
        browser = std::make_unique<PresetLibrary>(processor, libraryPath);
        browser->onChange = [this] { ++changes; };
        host = std::make_unique<HostWindow>(*browser);
        XInput::settle(60);
    }

    void open()
    {
        input.click(host->anchor, {90, 15});
        ASSERT_TRUE(browser->isShowing());
    }

    bool searchBoxHasFocus() const
    {
        return browser->searchBox.hasKeyboardFocus(false) && browser->getPeer() != nullptr &&
               input.focusedWindow() ==
                   (unsigned long)(juce::pointer_sized_uint)browser->getPeer()->getNativeHandle();
    }

    // The middle of row slot i, in the apply area, or at x.
    juce::Point<int> slot(int i, int x = 100) const { return {x, browser->rowTop() + 21 * i + 9}; }
    void clickAt(juce::Point<int> at) { input.click(*browser, at); }
    void clickAt(int x, int y) { clickAt({x, y}); }
    void clickTag(int n) { clickAt(11 + (n % 4) * 80 + 38, 82 + (n / 4) * 21 + 9); }
    void clickEditButton(int n) { clickAt(11 + n * 106 + 50, 337); }
    void typeInto(juce::TextEditor& box, const juce::String& text)
    {
        input.click(box, {box.getWidth() - 10, box.getHeight() / 2});
        input.selectAllAndDelete();
        input.type(text);
    }

    // The titles of the rows listed, joined by " | ".
    std::string shownTitles() const
    {
        juce::StringArray titles;
        for (auto& row : browser->getRows())
            titles.add(row.title);
        return titles.joinIntoString(" | ").toStdString();
    }

    int rowIndexOf(const juce::String& title) const
    {
        for (size_t i = 0; i < browser->getRows().size(); ++i)
            if (browser->getRows()[i].title == title)
                return (int)i;
        return -1;
    }

    XInput input;
    std::unique_ptr<PresetLibrary> browser;
    std::unique_ptr<HostWindow> host;
    int changes = 0;
};

TEST_F(BrowserWindow, OpensUnderTheAnchorModalWithTheSearchBoxFocused)
{
    open();
    EXPECT_EQ(browser->openCount, 1);
    EXPECT_TRUE(browser->isCurrentlyModal(false));
    EXPECT_TRUE(searchBoxHasFocus());
    EXPECT_EQ(browser->getName(), "Library");

    const auto anchorOnScreen = host->anchor.getScreenBounds();
    EXPECT_EQ(browser->getScreenBounds(),
              juce::Rectangle<int>(host->getScreenX(), anchorOnScreen.getBottom() + 2, 340, 356));

    // 13 factory rows, "Default" first, six slots with a scroll bar.
    EXPECT_EQ(browser->getRows().size(), 13u);
    EXPECT_EQ(browser->getRows()[0].title, "Default");
    EXPECT_EQ(browser->visibleRows, 6);
    EXPECT_EQ(browser->regionAt(325, browser->rowTop() + 5).kind, PresetLibrary::Region::scrollBar);
    EXPECT_FALSE(browser->isAlwaysOnTop());

    // Over a window that floats above the others, as the full-screen view does, it floats too.
    input.pressEscape();
    host->setAlwaysOnTop(true);
    open();
    EXPECT_TRUE(browser->isAlwaysOnTop());
}

TEST_F(BrowserWindow, EveryWayOfClosingIt)
{
    const auto outside = juce::Point<int>(700, 300); // on the host window, right of the browser
    const auto foreign = input.openForeignWindow({1300, 100, 300, 300});

    struct Case
    {
        const char* name;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"close box", [&] { clickAt(316, 15); }},
        {"Escape in the search box", [&] { input.pressEscape(); }},
        {"Escape in the name box",
         [&]
         {
             input.click(browser->nameBox, {50, 12});
             ASSERT_TRUE(browser->nameBox.hasKeyboardFocus(false));
             input.pressEscape();
         }},
        {"Escape after a click on the browser",
         [&]
         {
             clickAt(200, 287); // the status line: no control there; the box keeps the focus
             ASSERT_TRUE(searchBoxHasFocus());
             input.pressEscape();
         }},
        {"a click on the host window", [&] { input.click(*host, outside); }},
        {"the anchor again",
         [&] {
             input.click(host->anchor, {90, 15});
         }},
        {"focus leaving to another program's window",
         [&]
         {
             // Sending the focus runs the message loop briefly, which a loaded machine can stretch
             // past the check's delay: closed by then is fine, closed sooner is not.
             const double sent = juce::Time::getMillisecondCounterHiRes();
             input.focusWindow(foreign);
             if (!browser->isShowing())
                 EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - sent, PresetLibrary::focusCheckDelayMs)
                     << "closed before the focus check";
             XInput::settle(150);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open();
        const int opening = browser->openCount;
        c.close();
        XInput::settle(60);
        EXPECT_FALSE(browser->isVisible());
        EXPECT_FALSE(browser->isCurrentlyModal(false));
        EXPECT_FALSE(browser->hasKeyboardFocus(true));
        EXPECT_EQ(browser->openCount, opening) << "reopened";
    }

    // Focus that comes back within the check's delay keeps it open.
    open();
    {
        XInput::Burst quickly(input);
        input.focusWindow(foreign);
        input.click(browser->searchBox, {50, 12});
    }
    XInput::settle(200);
    EXPECT_TRUE(browser->isShowing());
    EXPECT_TRUE(searchBoxHasFocus());

    // Closed and opened again within the delay: the check of the earlier opening leaves it alone.
    {
        XInput::Burst quickly(input);
        input.focusWindow(foreign);
        input.click(host->anchor, {90, 15}); // closes by toggling
        input.click(host->anchor, {90, 15}); // opens again
    }
    EXPECT_EQ(browser->openCount, 9);
    XInput::settle(200);
    EXPECT_TRUE(browser->isShowing());
}

TEST_F(BrowserWindow, SearchFiltersAsYouTypeInTheCurrentLanguage)
{
    writeLibrary({{"Sub bass glue", "Bass"}, {"Bright keys", "Keys"}});
    open();
    EXPECT_EQ(browser->getRows().size(), 15u);

    browser->scroll = 5;
    input.type("ba");
    EXPECT_EQ(browser->scroll, 0);
    EXPECT_EQ(shownTitles(), "Bass / Anchor | Bass Sidechain | Sub bass glue");
    input.type("ss g");
    EXPECT_EQ(shownTitles(), "Sub bass glue");
    // Clicking in the list leaves the typing in the box.
    clickTag(LibraryStore::allTag);
    input.type("x");
    EXPECT_TRUE(browser->getRows().empty());

    // In Spanish the titles and tag names are searched as shown.
    input.pressEscape();
    processor.spanish = true;
    open();
    EXPECT_EQ(browser->searchBox.getTextToShowWhenEmpty(), juce::String::fromUTF8("Buscar ajustes"));
    typeInto(browser->searchBox, "bajo");
    EXPECT_EQ(shownTitles(), "Bajo / Ancla | Bajo con sidechain | Sub bass glue");
}

TEST_F(BrowserWindow, TagAndFavouriteFiltersAndStars)
{
    writeLibrary({{"Drum smash", "Drums"}});
    open();

    clickTag(LibraryStore::mixTag);
    EXPECT_EQ(browser->tagIndex, LibraryStore::mixTag);
    EXPECT_EQ(browser->getRows().size(), 7u);
    clickTag(LibraryStore::userTag);
    EXPECT_EQ(shownTitles(), "Drum smash");
    clickTag(2); // "Drums"
    EXPECT_EQ(shownTitles(), "Drums / Punch | Drums / Parallel | Drum smash");

    // Star two rows: the marks are on disk at once.
    clickAt(slot(0, 304));
    clickAt(slot(2, 304));
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getIntAttribute("starf4", -1), 1);
    EXPECT_TRUE(disk->getBoolAttribute("star" + browser->getRows()[2].uid));

    clickAt(260, 40); // favourites
    EXPECT_TRUE(browser->favouritesOnly);
    EXPECT_EQ(shownTitles(), "Drums / Punch | Drum smash");

    // Unstarring in the favourites view takes the row off the list and writes 0, not nothing.
    clickAt(slot(0, 304));
    EXPECT_EQ(shownTitles(), "Drum smash");
    disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getIntAttribute("starf4", -1), 0);

    clickAt(260, 40);
    EXPECT_FALSE(browser->favouritesOnly);
    EXPECT_EQ(browser->getRows().size(), 3u);

    // Filters, the grid state and the search text survive closing and reopening.
    clickAt(180, 40); // tags button: grid hidden, nine slots
    EXPECT_FALSE(browser->tagsShown);
    EXPECT_EQ(browser->rowTop(), 88);
    input.pressEscape();
    open();
    EXPECT_FALSE(browser->tagsShown);
    EXPECT_EQ(browser->tagIndex, 2);
}

TEST_F(BrowserWindow, ApplyingRowsGoesThroughTheHostsGestures)
{
    writeLibrary({{"Mine", "User"}});
    // The user entry holds a distinctive setting.
    auto library = juce::parseXML(libraryPath);
    ASSERT_NE(library, nullptr);
    processor.setValue(idx::threshold, -31.5f);
    processor.setValue(idx::ratio, 4.0f);
    auto entry = processor.createPresetXml();
    entry->setAttribute("tag", "User");
    entry->setAttribute("uid", library->getChildElement(0)->getStringAttribute("uid"));
    entry->setAttribute("title", "Mine");
    library->removeChildElement(library->getChildElement(0), true);
    library->addChildElement(entry.release());
    ASSERT_TRUE(library->writeTo(libraryPath));
    processor.loadFactoryPreset(defaultFactoryPreset);

    open();
    struct Case
    {
        const char* title;
        float threshold;
        float ratio;
        const char* uid;
    };
    for (const Case& c : {Case{"Drums / Parallel", -30.0f, 10.0f, "f5"}, Case{"Mine", -31.5f, 4.0f, ""}})
    {
        SCOPED_TRACE(c.title);
        std::array<float, numValues> before{};
        for (int i = 0; i < numValues; ++i)
            before[(size_t)i] = processor.liveValue(i);
        const int changesBefore = changes;

        HostLog hostLog(processor);
        const int row = rowIndexOf(c.title);
        ASSERT_GE(row, 0);
        browser->scroll = juce::jmax(0, row - 2);
        browser->rebuildRows();
        clickAt(slot(row - browser->scroll));

        EXPECT_FLOAT_EQ(processor.liveValue(idx::threshold), c.threshold);
        EXPECT_FLOAT_EQ(processor.liveValue(idx::ratio), c.ratio);
        EXPECT_EQ(changes, changesBefore + 1);
        EXPECT_EQ(browser->nameBox.getText(), c.title);
        if (*c.uid != 0)
        {
            EXPECT_EQ(browser->currentUid, c.uid);
        }
        else
        {
            EXPECT_TRUE(browser->hasCurrentEntry());
        }

        // Every host parameter that changed did so in one gesture of its own, and nothing else.
        std::set<int> changed;
        EXPECT_TRUE(hostLog.everyChangeInItsOwnGesture(changed));
        std::set<int> expected;
        for (int i = 0; i < numValues; ++i)
            if (auto* parameter = processor.hostParameter(i);
                parameter != nullptr && processor.liveValue(i) != before[(size_t)i])
                expected.insert(parameter->getParameterIndex());
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(changed, expected);
        EXPECT_TRUE(browser->isShowing()) << "applying keeps the browser open";
    }
}

TEST_F(BrowserWindow, SaveNewRenameAndDeleteWithConfirm)
{
    open();
    clickTag(11); // "Kick"
    typeInto(browser->nameBox, "Drum Bus");
    clickEditButton(0);

    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->getNumChildElements(), 1);
    EXPECT_EQ(disk->getChildElement(0)->getStringAttribute("title"), "Drum Bus");
    EXPECT_EQ(disk->getChildElement(0)->getStringAttribute("tag"), "Kick");
    EXPECT_EQ(browser->tagIndex, LibraryStore::userTag);
    EXPECT_EQ(shownTitles(), "Drum Bus");
    EXPECT_TRUE(browser->hasCurrentEntry());

    // The same name in another case is taken; the entry itself may take it.
    clickEditButton(0);
    EXPECT_EQ(browser->statusText, "Name in use");
    typeInto(browser->nameBox, "DRUM BUS two");
    clickEditButton(1);
    EXPECT_EQ(browser->statusText, "");
    disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getChildElement(0)->getStringAttribute("title"), "DRUM BUS two");
    EXPECT_EQ(shownTitles(), "DRUM BUS two");

    // Delete arms first; any other click disarms; two Delete clicks in a row remove the entry.
    clickEditButton(2);
    EXPECT_TRUE(browser->deleteArmed);
    clickTag(LibraryStore::userTag);
    EXPECT_FALSE(browser->deleteArmed);
    EXPECT_EQ(readDisk()->getNumChildElements(), 1);
    clickEditButton(2);
    clickEditButton(2);
    EXPECT_EQ(readDisk()->getNumChildElements(), 0);
    EXPECT_TRUE(browser->getRows().empty());
    EXPECT_EQ(browser->currentUid, "");
    EXPECT_EQ(browser->nameBox.getText(), "");

    // An empty name is refused, in the language shown.
    processor.spanish = true;
    browser->updateTexts();
    typeInto(browser->nameBox, "   ");
    clickEditButton(0);
    EXPECT_EQ(browser->statusText, "Escribe un nombre");
}

TEST_F(BrowserWindow, ScrollsByWheelAndByDraggingTheBarToBothEnds)
{
    writeLibrary({{"u1", "User"},
                  {"u2", "User"},
                  {"u3", "User"},
                  {"u4", "User"},
                  {"u5", "User"},
                  {"u6", "User"},
                  {"u7", "User"}});
    open();
    ASSERT_EQ(browser->getRows().size(), 20u);

    for (bool tags : {true, false})
    {
        SCOPED_TRACE(tags ? "tag grid shown" : "tag grid hidden");
        if (browser->tagsShown != tags)
            clickAt(180, 40);
        const int last = 20 - browser->visibleRows;
        const int top = browser->rowTop();
        const int height = browser->visibleRows * 21 - 1;

        browser->scroll = 0;
        browser->rebuildRows();
        input.wheel(*browser, slot(1), true);
        EXPECT_EQ(browser->scroll, 1);
        for (int i = 0; i < last + 3; ++i)
            input.wheel(*browser, slot(1), true);
        EXPECT_EQ(browser->scroll, last) << "scrolled past the last row";
        input.wheel(*browser, slot(1), false);
        EXPECT_EQ(browser->scroll, last - 1);

        input.drag(*browser, {325, top + 2}, {325, top + height + 40});
        EXPECT_EQ(browser->scroll, last);
        EXPECT_FALSE(browser->draggingScroll);
        input.drag(*browser, {325, top + height - 2}, {325, top + 7});
        EXPECT_EQ(browser->scroll, 0);
        input.drag(*browser, {325, top + 7}, {325, top + height - 7});
        EXPECT_EQ(browser->scroll, last);
    }
}

TEST_F(BrowserWindow, HoverFollowsThePointer)
{
    open();
    input.moveTo(*browser, slot(2));
    EXPECT_EQ(browser->hover, (PresetLibrary::Region{PresetLibrary::Region::applyArea, 2}));
    input.moveTo(*browser, slot(2, 304));
    EXPECT_EQ(browser->hover, (PresetLibrary::Region{PresetLibrary::Region::starArea, 2}));
    input.moveTo(*browser, {316, 15});
    EXPECT_EQ(browser->hover.kind, PresetLibrary::Region::closeBox);
    input.moveTo(*host, {700, 300});
    EXPECT_EQ(browser->hover.kind, PresetLibrary::Region::none);
}

TEST_F(BrowserWindow, AnUnreadableLibraryKeepsItsBytesThroughTheBrowser)
{
    const char* corrupt = "<Library starf1=\"1\"><QuillonPreset title=\"Half a preset";
    ASSERT_TRUE(libraryPath.getParentDirectory().createDirectory());
    ASSERT_TRUE(libraryPath.replaceWithText(corrupt));

    open();
    EXPECT_EQ(browser->getRows().size(), 13u);
    clickAt(slot(0, 304));
    typeInto(browser->nameBox, "After the damage");
    clickEditButton(0);

    auto kept = libraryPath.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                "Library.unreadable-*.xml");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].loadFileAsString(), corrupt);
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->getBoolAttribute("starf12"));
    EXPECT_EQ(disk->getChildElement(0)->getStringAttribute("title"), "After the damage");
}

// The folder's write permission removed; as root, whom permissions do not stop, the process also
// takes the identity of an unprivileged user for as long as the folder is read-only.
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder(const juce::File& f) : folder(f)
    {
        EXPECT_TRUE(folder.setReadOnly(true, false));
        if (geteuid() == 0)
        {
            EXPECT_EQ(seteuid(65534), 0);
        }
    }
    ~ReadOnlyFolder()
    {
        if (getuid() == 0)
        {
            EXPECT_EQ(seteuid(0), 0);
        }
        folder.setReadOnly(false, false);
    }
    juce::File folder;
};

TEST_F(BrowserWindow, AReadOnlyFolderSaysSaveFailedAndLosesNothing)
{
    writeLibrary({{"Kept", "User"}});
    const auto before = libraryPath.loadFileAsString();
    open();
    {
        ReadOnlyFolder readOnly(libraryPath.getParentDirectory());
        typeInto(browser->nameBox, "Pending");
        clickEditButton(0);
        EXPECT_EQ(browser->statusText, "Save failed");
        EXPECT_EQ(shownTitles(), "Kept | Pending");
        clickTag(LibraryStore::allTag);
        clickAt(slot(0, 304));
        EXPECT_EQ(browser->statusText, "Save failed");
        EXPECT_TRUE(browser->isStarred("f12"));
        EXPECT_EQ(libraryPath.loadFileAsString(), before);

        // Reopening shows the work that could not be written.
        input.pressEscape();
        open();
        clickTag(LibraryStore::userTag);
        EXPECT_EQ(shownTitles(), "Kept | Pending");
    }

    // Writable again: the next change writes everything kept so far.
    clickAt(slot(0, 304));
    EXPECT_EQ(browser->statusText, "");
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->getNumChildElements(), 2);
    EXPECT_EQ(disk->getChildElement(1)->getStringAttribute("title"), "Pending");
    EXPECT_TRUE(disk->getBoolAttribute("starf12"));
}

TEST_F(BrowserWindow, DestroyedWhileOpen)
{
    // The editor may close with the browser open: while typing in the name box, or just after the
    // focus left it, with the focus check still to come.
    open();
    input.click(browser->nameBox, {50, 12});
    ASSERT_TRUE(browser->nameBox.hasKeyboardFocus(false));
    browser.reset();
    XInput::settle(50);

    makeBrowser();
    open();
    const auto foreign = input.openForeignWindow({1300, 100, 300, 300});
    {
        XInput::Burst quickly(input);
        input.focusWindow(foreign);
    }
    browser.reset();
    XInput::settle(200);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);

    // The host window works as before.
    makeBrowser();
    open();
    EXPECT_TRUE(searchBoxHasFocus());
}

} // namespace
