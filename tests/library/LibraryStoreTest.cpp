/*
 * Drives the library store through its filters, name field, edit commands and row clicks, then
 * checks both the rows it lists and the XML it leaves on disk. The tag, favourites and language
 * settings are plain fields that take effect at the next rebuildRows, while setSearchText,
 * toggleStar and a save or rename bring the rows up to date themselves. Reloading reads the file
 * into the store's document, and the rows are built from that document and the factory presets.
 */
#include "LibraryFixture.h"

#include "engine/Params.h"

using namespace trv;
using trv::test::LibraryFixture;

namespace
{
using LibraryStoreTest = LibraryFixture;

// Factory rows carry their preset number, from 0 up, so a negative factoryIndex marks a user
// entry.
int countUserRows(const std::vector<LibraryStore::Row>& rows)
{
    return (int)std::count_if(rows.begin(), rows.end(), [](auto& row) { return row.factoryIndex < 0; });
}
} // namespace

// Default is preset 12 but is listed first, which moves the others down by one: row 1 is preset 0
// and row 12 is f11.
TEST_F(LibraryStoreTest, EmptyLibraryListsTheFactoryRowsDefaultFirst)
{
    store->reload();
    store->rebuildRows();

    auto& rows = store->getRows();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].title, "Default");
    EXPECT_EQ(rows[0].uid, "f12");
    EXPECT_EQ(rows[0].factoryIndex, 12);
    EXPECT_EQ(rows[1].title, "Mix Bus / Silk");
    EXPECT_EQ(rows[12].uid, "f11");
}

TEST_F(LibraryStoreTest, TagFilters)
{
    writeLibrary({{"Loop Glue", "Drums"}, {"Mine", "User"}, {"Room", "Mix"}});
    store->reload();

    // The row count covers factory and user rows together: with tag 0 that is 13 + 3 = 16.
    struct Case
    {
        int tag;
        int rows;
        int userRows;
    };
    // All; Drums (2 factory + 1 user); Mix (5 Mix + 2 Master + 1 user); User (only user entries,
    // whatever their tag); Kick (nothing).
    for (auto c : {Case{0, 16, 3}, Case{2, 3, 1}, Case{3, 8, 1}, Case{7, 3, 3}, Case{11, 0, 0}})
    {
        store->tagIndex = c.tag;
        store->rebuildRows();
        EXPECT_EQ((int)store->getRows().size(), c.rows) << "tag " << c.tag;
        EXPECT_EQ(countUserRows(store->getRows()), c.userRows) << "tag " << c.tag;
    }

    // The Mix filter also takes in Master rows; the counts above would not show a row of some
    // other tag slipping in.
    store->tagIndex = 3;
    store->rebuildRows();
    for (auto& row : store->getRows())
        EXPECT_TRUE(row.tag == "Mix" || row.tag == "Master") << row.tag;
}

TEST_F(LibraryStoreTest, SearchMatchesTitleAndTagInTheCurrentLanguage)
{
    writeLibrary({{"Sub Glue", "Bass"}});
    store->reload();

    processor.spanish = true;
    // The spaces around the text are dropped and case is ignored. Sub Glue has no match in its
    // title: it is found because its tag, Bass, is searched under its Spanish name.
    store->setSearchText("  bajo ");
    EXPECT_EQ(rowTitles(),
              juce::StringArray(juce::String::fromUTF8("Bajo / Ancla"), "Bajo con sidechain", "Sub Glue"));

    processor.spanish = false;
    // The search text stays in place, so the rebuild looks for the same Spanish word among English
    // titles and tags and finds none.
    store->rebuildRows();
    EXPECT_EQ(rowTitles(), juce::StringArray());

    store->setSearchText("BASS");
    EXPECT_EQ(rowTitles(), juce::StringArray("Bass / Anchor", "Bass Sidechain", "Sub Glue"));
}

TEST_F(LibraryStoreTest, FavouritesFilterAndStarsOnDisk)
{
    store->reload();
    store->rebuildRows();
    ASSERT_EQ(store->getRows()[0].uid, "f12");

    // A star is saved at once, as an attribute of the root element named "star" plus the row's
    // uid, so factory presets can have one without an entry in the file.
    store->toggleStar(store->getRows()[0]);
    ASSERT_NE(readDisk(), nullptr);
    EXPECT_EQ(readDisk()->getStringAttribute("starf12"), "1");

    store->favouritesOnly = true;
    store->rebuildRows();
    EXPECT_EQ(rowTitles(), juce::StringArray("Default"));

    // Removing a star writes 0 and keeps the attribute, so the file still tells a cleared star
    // from one that was never set. With favouritesOnly on, the row also leaves the list at once.
    store->toggleStar(store->getRows()[0]);
    EXPECT_TRUE(readDisk()->hasAttribute("starf12"));
    EXPECT_EQ(readDisk()->getStringAttribute("starf12"), "0");
    EXPECT_FALSE(store->isStarred("f12"));
    EXPECT_TRUE(store->getRows().empty());
}

TEST_F(LibraryStoreTest, NameRules)
{
    writeLibrary({{"drum bus", "Drums"}});
    store->reload();
    store->rebuildRows();

    // Names are compared without regard to case, so this clashes with "drum bus" and the file
    // keeps its single entry.
    saveNew(*store, "Drum Bus");
    EXPECT_EQ(store->statusText, "Name in use");
    EXPECT_EQ(readDisk()->getNumChildElements(), 1);

    saveNew(*store, "   ");
    EXPECT_EQ(store->statusText, "Enter a name");

    processor.spanish = true;
    saveNew(*store, "");
    EXPECT_EQ(store->statusText, "Escribe un nombre");
    saveNew(*store, "DRUM bus");
    EXPECT_EQ(store->statusText, "Nombre en uso");
    processor.spanish = false;

    // Renaming an entry to its own name in other case is allowed.
    store->applyRow(*rowWithTitle("drum bus"));
    // Cleared first, so that an empty status afterwards means the rename itself reported nothing.
    store->statusText.clear();
    store->setNameText("  DRUM BUS ");
    store->editEntry(LibraryStore::renameEntry);
    EXPECT_EQ(store->statusText, "");
    EXPECT_EQ(readDisk()->getChildElement(0)->getStringAttribute("title"), "DRUM BUS");
    EXPECT_NE(rowWithTitle("DRUM BUS"), nullptr);
}

TEST_F(LibraryStoreTest, RenameAndDeleteNeedACurrentUserEntry)
{
    writeLibrary({{"Keep", "User"}});
    // An entry without a uid must not be reached while nothing is selected.
    auto doc = readDisk();
    doc->createNewChildElement("QuillonPreset")->setAttribute("title", "No id");
    ASSERT_TRUE(doc->writeTo(libraryPath));
    store->reload();
    store->rebuildRows();

    // The added entry has no uid and the store has no current one, so merely comparing the two
    // would count as a match.
    store->setNameText("Other");
    store->editEntry(LibraryStore::renameEntry);
    store->editEntry(LibraryStore::deleteEntry);
    // Delete is sent twice because a single one would at most arm it and could not show that the
    // entry is out of reach.
    store->editEntry(LibraryStore::deleteEntry);
    EXPECT_EQ(readDisk()->getNumChildElements(), 2);
    EXPECT_EQ(readDisk()->getChildElement(1)->getStringAttribute("title"), "No id");
    EXPECT_FALSE(store->deleteArmed);
}

TEST_F(LibraryStoreTest, SaveNewTakesTheSelectedTagAndShowsTheEntryLast)
{
    // Six entries fill the visible rows, so the seventh, saved below, can be seen only if the save
    // also scrolls.
    writeLibrary({{"A", "User"}, {"B", "User"}, {"C", "User"}, {"D", "User"}, {"E", "User"}, {"F", "User"}});
    store->reload();
    int changes = 0;
    store->onChange = [&] { ++changes; };

    processor.setValue(idx::threshold, -31.0f);
    store->tagIndex = 11; // Kick
    // Each of these filters would hide the new entry, so the save has to reset them all. The tag
    // index is read before its reset, since Kick becomes the entry's tag.
    store->favouritesOnly = true;
    store->setSearchText("zzz");
    saveNew(*store, juce::String::fromUTF8("Bombo cálido"));

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->tagIndex, LibraryStore::userTag);
    EXPECT_FALSE(store->favouritesOnly);
    EXPECT_EQ(store->getSearchText(), "");
    ASSERT_EQ(store->getRows().size(), 7u);
    // Seven rows with six visible: 7 - 6 = 1 is the scroll that shows the last one.
    EXPECT_EQ(store->scroll, 1);
    auto& last = store->getRows().back();
    EXPECT_EQ(last.title, juce::String::fromUTF8("Bombo cálido"));
    EXPECT_EQ(last.tag, "Kick");
    EXPECT_EQ(last.uid, store->currentUid);

    // uid: "u" + 32 lower-case hex digits of a version-4 UUID.
    auto uid = store->currentUid;
    // The leading u shifts the digits by one, so the 13th hex digit, the version, is at index 13
    // and the 17th, the variant, at index 17. The variant's top two bits are 10, which leaves 8,
    // 9, a or b.
    ASSERT_EQ(uid.length(), 33);
    EXPECT_EQ(uid[0], 'u');
    EXPECT_TRUE(uid.substring(1).containsOnly("0123456789abcdef")) << uid;
    EXPECT_EQ(uid[13], '4');
    EXPECT_TRUE(juce::String("89ab").containsChar(uid[17])) << uid;

    // On disk: the preset element with tag, uid and title after its own attributes.
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    auto* entry = disk->getChildElement(6);
    ASSERT_NE(entry, nullptr);
    // The settings have not changed since the save, so a preset made now must match the saved
    // attributes in name, value and order.
    auto preset = processor.createPresetXml();
    const int n = preset->getNumAttributes();
    ASSERT_EQ(entry->getNumAttributes(), n + 3);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(entry->getAttributeName(i), preset->getAttributeName(i));
        EXPECT_EQ(entry->getAttributeValue(i), preset->getAttributeValue(i));
    }
    EXPECT_EQ(entry->getAttributeName(n), "tag");
    EXPECT_EQ(entry->getAttributeName(n + 1), "uid");
    EXPECT_EQ(entry->getAttributeName(n + 2), "title");
    EXPECT_EQ(entry->getStringAttribute("title"), juce::String::fromUTF8("Bombo cálido"));

    // With "All" or "User" selected the tag is "User".
    for (int tag : {0, 7})
    {
        // Set on each round, because every successful save switches the filter to the user tag.
        store->tagIndex = tag;
        saveNew(*store, "Plain " + juce::String(tag));
        EXPECT_EQ(store->getRows().back().tag, "User");
    }
}

TEST_F(LibraryStoreTest, DeleteArmsThenRemovesTheEntryAndItsStar)
{
    store->reload();
    saveNew(*store, "Gone");
    auto uid = store->currentUid;
    store->toggleStar(store->getRows().back());
    ASSERT_TRUE(readDisk()->getBoolAttribute("star" + uid));

    // Counting starts after the save and the star, so only the delete is measured.
    int changes = 0;
    store->onChange = [&] { ++changes; };
    // The first delete only arms: the file keeps the entry and onChange is not called.
    store->editEntry(LibraryStore::deleteEntry);
    EXPECT_TRUE(store->deleteArmed);
    EXPECT_EQ(readDisk()->getNumChildElements(), 1);
    EXPECT_EQ(changes, 0);

    store->editEntry(LibraryStore::deleteEntry);
    EXPECT_FALSE(store->deleteArmed);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->currentUid, "");
    EXPECT_EQ(store->getNameText(), "");
    EXPECT_EQ(store->findEntry(uid), nullptr);
    auto disk = readDisk();
    EXPECT_EQ(disk->getNumChildElements(), 0);
    EXPECT_FALSE(disk->hasAttribute("star" + uid));

    // A rebuild in between (any other click) disarms.
    saveNew(*store, "Stays");
    store->editEntry(LibraryStore::deleteEntry);
    // Rebuilding disarms, so the next delete arms again and "Stays" remains the one entry on disk.
    store->rebuildRows();
    store->editEntry(LibraryStore::deleteEntry);
    EXPECT_EQ(readDisk()->getNumChildElements(), 1);
}

TEST_F(LibraryStoreTest, ApplyingRows)
{
    store->reload();
    processor.setValue(idx::threshold, -31.0f);
    saveNew(*store, "Mine");
    // A copy, because rebuilding replaces the rows and this one is applied again after that.
    auto mine = store->getRows().back();

    int changes = 0;
    store->onChange = [&] { ++changes; };
    store->tagIndex = 0;
    store->rebuildRows();
    store->applyRow(store->getRows()[1]); // Mix Bus / Silk
    EXPECT_EQ(processor.liveValue(idx::threshold), -18.0f);
    EXPECT_EQ(processor.preset.load(), 0);
    EXPECT_EQ(store->currentUid, "f0");
    EXPECT_EQ(store->getNameText(), "Mix Bus / Silk");
    // A factory row sets currentUid but has no entry in the document, so there is nothing to
    // rename or delete.
    EXPECT_FALSE(store->hasCurrentEntry());

    store->applyRow(mine);
    EXPECT_EQ(processor.liveValue(idx::threshold), -31.0f);
    EXPECT_EQ(store->currentUid, mine.uid);
    EXPECT_TRUE(store->hasCurrentEntry());
    EXPECT_EQ(changes, 2);

    // An entry that fails the preset checks changes nothing at all.
    auto doc = readDisk();
    // The value is out of range for the preset checks. Applying looks the entry up by uid in the
    // reloaded document, so the old row copy still leads to the bad value.
    doc->getChildElement(0)->setAttribute("threshold", -70.0);
    ASSERT_TRUE(doc->writeTo(libraryPath));
    store->reload();
    // Moves the threshold to -18 first; otherwise it would already be at the entry's old -31 and a
    // wrongly applied row could go unnoticed. This is the third change, and the refused row adds
    // none.
    store->applyRow(store->getRows()[1]);
    store->applyRow(mine);
    EXPECT_EQ(processor.liveValue(idx::threshold), -18.0f);
    EXPECT_EQ(store->currentUid, "f0");
    EXPECT_EQ(changes, 3);
}

TEST_F(LibraryStoreTest, ReloadKeepsTheDocumentWhenTheFileIsNotALibrary)
{
    writeLibrary({{"One", "User"}});
    store->reload();
    // Valid XML with the wrong root is turned down just like the missing file below, and the
    // entries read earlier stay listed.
    ASSERT_TRUE(libraryPath.replaceWithText("<Other/>"));
    store->reload();
    store->rebuildRows();
    EXPECT_NE(rowWithTitle("One"), nullptr);
    ASSERT_TRUE(libraryPath.deleteFile());
    store->reload();
    store->rebuildRows();
    EXPECT_NE(rowWithTitle("One"), nullptr);
}
