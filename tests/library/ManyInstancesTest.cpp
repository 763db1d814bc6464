// Sixteen instances in one process, as a host project with many inserts has them: one clipboard and
// one library file between them all.
#include "LibraryFixture.h"

#include "state/Clipboard.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{

using ManyInstancesTest = LibraryFixture;

TEST_F(ManyInstancesTest, SixteenInstancesShareTheClipboardAndTheLibraryFile)
{
    constexpr int count = 16;
    std::vector<std::unique_ptr<Processor>> instances;
    std::vector<std::unique_ptr<LibraryStore>> stores;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back(std::make_unique<Processor>());
        instances.back()->setValue(idx::threshold, -1.0f - (float)i);
        stores.push_back(std::make_unique<LibraryStore>(*instances.back(), libraryPath));
        stores.back()->reload(); // every browser opened before anyone saved
        stores.back()->rebuildRows();
    }

    // Copy in one instance, paste into the next: the clipboard is one text for the whole process.
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(copyPreset(*instances[(size_t)i]), "COPIED");
        auto& next = *instances[(size_t)((i + 1) % count)];
        ASSERT_EQ(pastePreset(next), "PASTED");
        EXPECT_EQ(next.liveValue(idx::threshold), -1.0f - (float)i);
        next.setValue(idx::threshold, -1.0f - (float)((i + 1) % count)); // back to its own value
    }

    // Each saves an entry from a copy of the file it read before any of the others saved.
    for (int i = 0; i < count; ++i)
    {
        saveNew(*stores[(size_t)i], "Insert " + juce::String(i));
        EXPECT_FALSE(stores[(size_t)i]->hasUnsavedChanges()) << i;
    }
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getNumChildElements(), count);

    // Every instance lists all of them after its browser opens again, and applies another's entry.
    for (int i = 0; i < count; ++i)
    {
        auto& browser = *stores[(size_t)i];
        browser.reload();
        browser.tagIndex = LibraryStore::userTag;
        browser.rebuildRows();
        ASSERT_EQ((int)browser.getRows().size(), count) << i;
        const int other = (i + 5) % count;
        const auto* row = [&]() -> const LibraryStore::Row*
        {
            for (auto& r : browser.getRows())
                if (r.title == "Insert " + juce::String(other))
                    return &r;
            return nullptr;
        }();
        ASSERT_NE(row, nullptr);
        browser.applyRow(*row);
        EXPECT_EQ(instances[(size_t)i]->liveValue(idx::threshold), -1.0f - (float)other) << i;
    }
}

} // namespace
