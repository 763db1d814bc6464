#include "LibraryFixture.h"

using namespace trv;
using trv::test::LibraryFixture;

namespace
{
using LibrarySafetyTest = LibraryFixture;

juce::Array<juce::File> keptFiles(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, false, "Library.unreadable-*.xml");
}
} // namespace

TEST_F(LibrarySafetyTest, AFileThatIsNotALibrarySurvivesTheSave)
{
    for (auto* content : {"<Library><QuillonPreset title=\"half", "<Presets/>"})
    {
        SCOPED_TRACE(content);
        auto libraryFolder = libraryPath.getParentDirectory();
        libraryFolder.deleteRecursively();
        ASSERT_TRUE(libraryFolder.createDirectory());
        ASSERT_TRUE(libraryPath.replaceWithText(content));

        LibraryStore fresh(processor, libraryPath);
        fresh.reload();
        fresh.rebuildRows();
        fresh.toggleStar(fresh.getRows()[0]);

        auto kept = keptFiles(libraryFolder);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].loadFileAsString(), content);
        EXPECT_EQ(fresh.statusText, "Unreadable library kept aside");
        ASSERT_NE(readDisk(), nullptr);
        EXPECT_TRUE(readDisk()->getBoolAttribute("starf12"));

        // Told once; later saves just write.
        fresh.statusText.clear();
        fresh.toggleStar(fresh.getRows()[0]);
        EXPECT_EQ(fresh.statusText, "");
        EXPECT_EQ(keptFiles(libraryFolder).size(), 1);
    }
}

TEST_F(LibrarySafetyTest, KeptNoticeInSpanish)
{
    ASSERT_TRUE(libraryPath.getParentDirectory().createDirectory());
    ASSERT_TRUE(libraryPath.replaceWithText("garbage"));
    processor.spanish = true;
    store->rebuildRows();
    store->toggleStar(store->getRows()[0]);
    EXPECT_EQ(store->statusText, "Biblioteca ilegible apartada");
}

TEST_F(LibrarySafetyTest, TwoInstancesKeepEachOthersChanges)
{
    writeLibrary({{"Shared", "User"}, {"Doomed", "User"}});
    LibraryStore other(processor, libraryPath);
    store->reload();
    other.reload();
    store->rebuildRows();
    other.rebuildRows();

    saveNew(*store, "From A");
    saveNew(other, "From B");

    // B renames Shared, A (not re-read since) stars it and deletes Doomed, B stars a factory row.
    other.applyRow(other.getRows()[0]);
    other.setNameText("Shared Renamed");
    other.editEntry(LibraryStore::renameEntry);
    store->tagIndex = 0;
    store->rebuildRows();
    store->toggleStar(*rowWithTitle("Shared"));
    store->applyRow(*rowWithTitle("Doomed"));
    store->editEntry(LibraryStore::deleteEntry);
    store->editEntry(LibraryStore::deleteEntry);
    other.toggleStar({"f3", "", "Master", 3});

    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    juce::StringArray titles;
    for (auto* child : disk->getChildIterator())
        titles.add(child->getStringAttribute("title"));
    EXPECT_EQ(titles, juce::StringArray("Shared Renamed", "From A", "From B"));
    EXPECT_TRUE(disk->getBoolAttribute("star" + disk->getChildElement(0)->getStringAttribute("uid")));
    EXPECT_TRUE(disk->getBoolAttribute("starf3"));

    // Each store's list is what is on disk.
    for (auto* s : {store.get(), &other})
    {
        s->tagIndex = LibraryStore::userTag;
        s->rebuildRows();
        EXPECT_EQ(s->getRows().size(), 3u);
    }
}

TEST_F(LibrarySafetyTest, AFolderThatCannotBeCreatedFailsTheSaveAndKeepsTheChange)
{
    // A regular file where the library's folder belongs: creating the folder fails even for root.
    auto blocker = libraryPath.getParentDirectory();
    ASSERT_TRUE(blocker.replaceWithText("in the way"));

    store->reload();
    saveNew(*store, "Pending");
    EXPECT_EQ(store->statusText, "Save failed");
    EXPECT_NE(rowWithTitle("Pending"), nullptr);
    EXPECT_TRUE(store->hasUnsavedChanges());

    processor.spanish = true;
    store->tagIndex = 0;
    store->rebuildRows();
    store->toggleStar(store->getRows()[0]);
    EXPECT_EQ(store->statusText, "No se pudo guardar");
    EXPECT_TRUE(store->isStarred("f12"));

    // Reopening the browser still shows the unsaved work.
    store->reload();
    store->rebuildRows();
    EXPECT_NE(rowWithTitle("Pending"), nullptr);

    // Once the folder can be made, the next save writes every change kept so far.
    ASSERT_TRUE(blocker.deleteFile());
    store->statusText.clear();
    store->toggleStar(*rowWithTitle("Pending"));
    EXPECT_EQ(store->statusText, "");
    EXPECT_FALSE(store->hasUnsavedChanges());
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->getNumChildElements(), 1);
    EXPECT_EQ(disk->getChildElement(0)->getStringAttribute("title"), "Pending");
    EXPECT_TRUE(disk->getBoolAttribute("starf12"));
    EXPECT_TRUE(disk->getBoolAttribute("star" + disk->getChildElement(0)->getStringAttribute("uid")));
}

TEST_F(LibrarySafetyTest, AFailedWriteLeavesTheFileAsItWas)
{
    // A library name so long that the temporary file beside it cannot be named: reading works,
    // writing the new copy fails, as on a full or write-protected disk.
    auto longPath = folder.getChildFile(juce::String::repeatedString("L", 246) + ".xml");
    juce::XmlElement library("Library");
    library.setAttribute("starf1", 1);
    {
        juce::FileOutputStream out(longPath); // direct: a save through a temporary file would fail too
        ASSERT_TRUE(out.openedOk());
        library.writeTo(out);
    }
    const auto before = longPath.loadFileAsString();

    LibraryStore blocked(processor, longPath);
    blocked.reload();
    blocked.rebuildRows();
    saveNew(blocked, "Unsaved");

    EXPECT_EQ(blocked.statusText, "Save failed");
    EXPECT_EQ(longPath.loadFileAsString(), before);
    EXPECT_TRUE(blocked.hasUnsavedChanges());
    EXPECT_EQ(blocked.getRows().back().title, "Unsaved");
    EXPECT_TRUE(blocked.isStarred("f1"));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}
