// The browser's geometry and click rules, without a window.

#include "LibraryFixture.h"

#include "state/PresetLibrary.h"

using namespace trv;

namespace
{

using Region = PresetLibrary::Region;

// Tests the browser by coordinates: regionAt turns a point into a region, and act carries out a
// click on a region at a given height. The browser offers the store's rows and fields itself, so
// it takes the place of the fixture's store on the same file.
struct PresetLibraryTest : test::LibraryFixture
{
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // From here on store is null, so the fixture helpers that read it, rowTitles and
        // rowWithTitle, must not be used in these tests.
        store.reset();
        browser = std::make_unique<PresetLibrary>(processor, libraryPath);
    }

    void TearDown() override
    {
        // The browser goes before the base class deletes the folder its file is in.
        browser.reset();
        LibraryFixture::TearDown();
    }

    void showTags(bool shown)
    {
        // The button toggles, so it is pressed only when the state differs.
        if (browser->tagsShown != shown)
            browser->act({Region::tagsButton}, 40);
    }

    std::unique_ptr<PresetLibrary> browser;
};

TEST_F(PresetLibraryTest, RegionsAtTheirEdges)
{
    struct Case
    {
        bool tags;
        int x, y;
        Region expected;
    };
    const Case cases[] = {
        {true, 300, 28, {Region::closeBox}},
        {true, 299, 28, {}},
        {true, 339, 0, {Region::closeBox}},
        {true, 221, 29, {Region::favouritesButton}},
        {true, 220, 40, {}},
        {true, 339, 52, {Region::favouritesButton}},
        {true, 142, 30, {Region::tagsButton}},
        {true, 216, 49, {Region::tagsButton}},
        {true, 216, 50, {}},
        {true, 141, 40, {}},
        {true, 10, 82, {Region::tagButton, 0}},
        {true, 89, 102, {Region::tagButton, 0}},
        {true, 90, 103, {Region::tagButton, 5}},
        {true, 329, 144, {Region::tagButton, 11}},
        {true, 330, 144, {}},
        {false, 100, 100, {Region::applyArea, 0}},
        {true, 100, 150, {}},
        {true, 100, 151, {Region::applyArea, 0}},
        {true, 290, 171, {Region::applyArea, 0}},
        {true, 291, 172, {Region::starArea, 1}},
        {true, 320, 276, {Region::starArea, 5}},
        {true, 321, 151, {Region::scrollBar}},
        {true, 100, 277, {}},
        {false, 100, 87, {}},
        {false, 100, 88, {Region::applyArea, 0}},
        {false, 100, 276, {Region::applyArea, 8}},
        {true, 10, 326, {Region::editButton, 0}},
        {true, 115, 337, {Region::editButton, 0}},
        {true, 116, 337, {Region::editButton, 1}},
        {true, 222, 348, {Region::editButton, 2}},
        {true, 327, 348, {Region::editButton, 2}},
        {true, 328, 337, {}},
        {true, 100, 349, {}},
    };
    for (const auto& c : cases)
    {
        // Must come before regionAt, since the grid moves the rows: (100, 100) is a tag cell with
        // it and the first row without it.
        showTags(c.tags);
        const auto region = browser->regionAt(c.x, c.y);
        EXPECT_EQ(region, c.expected)
            << "at " << c.x << ", " << c.y << (c.tags ? " with" : " without") << " the tag grid: got kind "
            << region.kind << " index " << region.index;
    }
}

TEST_F(PresetLibraryTest, SlotsWithoutARowAreNoRegionAndOnlyDisarm)
{
    // With no library file the user tag lists nothing, so every slot is empty.
    browser->tagIndex = LibraryStore::userTag;
    browser->rebuildRows();
    EXPECT_TRUE(browser->getRows().empty());
    EXPECT_EQ(browser->regionAt(100, 160), Region{});

    // Set by hand, to show that a click on no region still clears both the armed delete and the
    // message.
    browser->deleteArmed = true;
    browser->statusText = "Name in use";
    browser->act(browser->regionAt(100, 160), 160);
    EXPECT_FALSE(browser->deleteArmed);
    EXPECT_EQ(browser->statusText, "");
}

TEST_F(PresetLibraryTest, ScrollBarDragEndsAndTheGridToggleKeepsTheScrollInRange)
{
    for (bool tags : {true, false})
    {
        SCOPED_TRACE(tags ? "tag grid shown" : "tag grid hidden");
        showTags(tags);
        const int top = browser->rowTop();
        const int height = browser->visibleRows * 21 - 1;
        // The highest scroll for the 13 factory rows: 13 - 6 = 7 with the grid, 13 - 9 = 4
        // without.
        const int last = 13 - browser->visibleRows;

        // Pressing the bar starts the drag and scrolls at once. Seven pixels from either end
        // already reach the limit, and points beyond the track are clamped.
        browser->act({Region::scrollBar}, top + height - 7);
        EXPECT_TRUE(browser->draggingScroll);
        EXPECT_EQ(browser->scroll, last);
        browser->scrollTo(top + 7);
        EXPECT_EQ(browser->scroll, 0);
        browser->scrollTo(top - 50);
        EXPECT_EQ(browser->scroll, 0);
        browser->scrollTo(top + height + 50);
        EXPECT_EQ(browser->scroll, last);
    }

    // The last page with the grid shown starts at row 7; hiding the grid shows nine rows, so the
    // scroll is clamped to row 4 instead of running past the end.
    showTags(true);
    browser->scrollTo(400);
    EXPECT_EQ(browser->scroll, 7);
    showTags(false);
    EXPECT_EQ(browser->visibleRows, 9);
    EXPECT_EQ(browser->rowTop(), 88);
    EXPECT_EQ(browser->scroll, 4);
    showTags(true);
    EXPECT_EQ(browser->rowTop(), 151);
    // Showing the grid again raises the limit to 7, so 4 is still in range and stays.
    EXPECT_EQ(browser->scroll, 4);
}

TEST_F(PresetLibraryTest, PaintsEachStateInItsColour)
{
    writeLibrary({{"Mine", "Kick"}});
    browser->reload();
    browser->setVisible(true);
    // Renders the component anew on every call, so each check sees the fields as they were just
    // set, with no repaint needed.
    auto pixel = [this](int x, int y)
    { return browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f).getPixelAt(x, y); };

    const juce::Colour idle{0xff2b2d30}, hovered{0xff53565a}, selected{0xff42454a}, background{0xff18191b},
        accent{0xffffcc76}, thumb{0xffacb2ba};
    const int top = browser->rowTop();

    // At rest: the first tag selected, idle rows, an outlined star, a scroll bar for 14 rows.
    browser->rebuildRows();
    EXPECT_EQ(pixel(13, 91), selected);
    EXPECT_EQ(pixel(93, 91), idle);
    EXPECT_EQ(pixel(13, top + 9), idle);
    EXPECT_EQ(pixel(304, top + 9), background);
    EXPECT_EQ(pixel(324, top + 3), thumb);

    // Current row selected and starred; the hovered tag and Delete, armed, in their colours.
    browser->tagIndex = LibraryStore::userTag;
    browser->rebuildRows();
    // Applying makes the row current, which gives it the selected colour and lets Delete be armed
    // below.
    browser->act({Region::applyArea, 0}, top + 9);
    browser->act({Region::starArea, 0}, top + 9);
    EXPECT_EQ(pixel(13, top + 9), selected);
    EXPECT_EQ(pixel(304, top + 9), accent);
    EXPECT_EQ(pixel(324, top + 3), background) << "no scroll bar for one row";

    browser->act({Region::editButton, 2}, 337);
    ASSERT_TRUE(browser->deleteArmed);
    EXPECT_EQ(pixel(226, 337), selected);
    // The pointer's colour wins over the armed one.
    browser->hover = {Region::editButton, 2};
    EXPECT_EQ(pixel(226, 337), hovered);
    browser->hover = {Region::tagButton, 0};
    EXPECT_EQ(pixel(13, 91), hovered);
    // The pointer is still on tag 0, so Delete shows idle only if the click has disarmed it.
    browser->act({Region::tagButton, LibraryStore::userTag}, 91);
    EXPECT_EQ(pixel(226, 337), idle) << "disarmed by the tag click";

    // Without a current user entry, Rename and Delete are never lit by the pointer.
    browser->currentUid.clear();
    browser->hover = {Region::editButton, 1};
    EXPECT_EQ(pixel(120, 337), idle);
    // Button 0 saves a new entry and needs no current one, so it still lights up.
    browser->hover = {Region::editButton, 0};
    EXPECT_EQ(pixel(14, 337), hovered);
}

} // namespace
