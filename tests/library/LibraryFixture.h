/*
 * Gives a library test its own processor and store on a path in a new temporary folder. A test can
 * seed the file with writeLibrary, reload the store, act on it, and then compare the rows it lists
 * with what readDisk finds in the file. SetUp creates no library file.
 */
#pragma once

#include "engine/Processor.h"
#include "state/LibraryStore.h"

#include <gtest/gtest.h>

namespace trv::test
{

// A processor and a library store on a file in a fresh temporary folder, never the user's library.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("trv-library-test", "", false);
        ASSERT_TRUE(folder.createDirectory());
        libraryPath = folder.getChildFile("Tesselworks").getChildFile("Library.xml");
        store = std::make_unique<LibraryStore>(processor, libraryPath);
    }

    void TearDown() override
    {
        store.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<juce::XmlElement> readDisk() const
    {
        auto root = juce::parseXML(libraryPath);
        // A missing file, broken XML or another root tag gives null. The move is needed because
        // root is an lvalue inside the conditional and a unique_ptr cannot be copied.
        return root != nullptr && root->hasTagName("Library") ? std::move(root) : nullptr;
    }

    // Writes a library file by hand: user entries made from the processor's current settings.
    void writeLibrary(std::initializer_list<std::pair<const char*, const char*>> titlesAndTags)
    {
        juce::XmlElement library("Library");
        int n = 0;
        for (auto [title, tag] : titlesAndTags)
        {
            auto entry = processor.createPresetXml();
            entry->setAttribute("tag", tag);
            // The padding applies to the number alone, so the first uid is u, 31 zeros and 1: 33
            // characters.
            entry->setAttribute("uid", "u" + juce::String(++n).paddedLeft('0', 32));
            entry->setAttribute("title", title);
            library.addChildElement(entry.release());
        }
        ASSERT_TRUE(libraryPath.getParentDirectory().createDirectory());
        ASSERT_TRUE(library.writeTo(libraryPath));
    }

    juce::StringArray rowTitles() const
    {
        juce::StringArray titles;
        for (auto& row : store->getRows())
            titles.add(row.title);
        return titles;
    }

    // Looks only at the rows now listed, so a filter can hide a title. The pointer is good until
    // the rows are rebuilt.
    const LibraryStore::Row* rowWithTitle(const juce::String& title) const
    {
        for (auto& row : store->getRows())
            if (row.title == title)
                return &row;
        return nullptr;
    }

    void saveNew(LibraryStore& target, const juce::String& name)
    {
        target.setNameText(name);
        target.editEntry(LibraryStore::saveNewEntry);
    }

    juce::File folder;
    juce::File libraryPath;
    Processor processor;
    std::unique_ptr<LibraryStore> store;
};

} // namespace trv::test
