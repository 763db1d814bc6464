/*
 * Checks how the library file is located, read, set aside when unreadable, and saved by writing a
 * new copy and then replacing the old one. The tests that touch the disk work on a target inside a
 * temporary folder of their own, so the user's real library is never opened. Reading has three
 * outcomes, and the tests keep them apart because a damaged file must not pass for a missing one.
 * The save tests read results back from disk and use a callback to halt a save just before the
 * replace.
 */
#include "state/LibraryFile.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace trv;

namespace
{
// Gives each test a fresh folder that is removed afterwards. The target is only named, not
// created, so a test starts with no library.
class LibraryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("trv-library-file-test", "", false);
        ASSERT_TRUE(folder.createDirectory());
        target = folder.getChildFile("Library.xml");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The id becomes part of an attribute name, "f2" giving starf2="1", so a test can tell which
    // of several saves a file came from.
    static juce::XmlElement libraryWithStar(const char* id)
    {
        juce::XmlElement library("Library");
        library.setAttribute(juce::String("star") + id, 1);
        return library;
    }

    juce::File folder;
    juce::File target;
};
} // namespace

TEST_F(LibraryFileTest, LibraryFileIsUnderTheUsersApplicationData)
{
    auto expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                        .getChildFile("Tesselworks/VANTREL DYNAMICS/Library.xml");
    EXPECT_EQ(libraryFile(), expected);
}

TEST_F(LibraryFileTest, ReadingTellsMissingUnreadableAndLibraryApart)
{
    EXPECT_EQ(readLibraryFile(target).outcome, LibraryRead::Outcome::missing);

    // Cut-off libraries too, even where the framework's reader would accept what is left.
    for (auto* content :
         {"", "not xml", "<Library", "<Library starf1=\"1\"", "<Library><QuillonPreset/>",
          "<Library><QuillonPreset/></Libr", "<Library/>junk", "<QuillonPreset version=\"3\"/>",
          // Text the framework's reader would run away on: malformed UTF-8, a document type, a
          // processing instruction inside the element.
          "<Library title=\"\xc0\xaf\"/>", "<!DOCTYPE l [<!ENTITY a \"b\">]><Library/>",
          "<Library><?pi x?>text</Library>"})
    {
        {
            // FileOutputStream appends to an existing file, so the previous case must be deleted
            // first. The inner scope closes the stream, which flushes the bytes before the file is
            // read.
            ASSERT_TRUE(target.deleteFile());
            juce::FileOutputStream out(target); // the bytes as they stand, even an empty file
            ASSERT_TRUE(out.openedOk() && out.write(content, std::strlen(content)));
        }
        auto read = readLibraryFile(target);
        EXPECT_EQ(read.outcome, LibraryRead::Outcome::unreadable) << content;
        EXPECT_EQ(read.document, nullptr);
    }

    // A folder sitting under the library's name is something in the way, so it must count as
    // unreadable and not as missing.
    ASSERT_TRUE(target.deleteFile());
    ASSERT_TRUE(target.createDirectory());
    EXPECT_EQ(readLibraryFile(target).outcome, LibraryRead::Outcome::unreadable);
    ASSERT_TRUE(target.deleteRecursively());

    ASSERT_TRUE(libraryWithStar("f2").writeTo(target));
    auto read = readLibraryFile(target);
    ASSERT_EQ(read.outcome, LibraryRead::Outcome::library);
    EXPECT_TRUE(read.document->getBoolAttribute("starf2"));

    // Whitespace after the closing tag is accepted, unlike the "junk" case above, and the
    // indentation doesn't count as a child.
    ASSERT_TRUE(target.replaceWithText("<Library>\n  <QuillonPreset uid=\"u1\"/>\n</Library>\n\n"));
    read = readLibraryFile(target);
    ASSERT_EQ(read.outcome, LibraryRead::Outcome::library);
    EXPECT_EQ(read.document->getNumChildElements(), 1);
}

TEST_F(LibraryFileTest, KeepingAnUnreadableFileMovesItAsideUnderAFreeName)
{
    ASSERT_TRUE(target.replaceWithText("first"));
    auto kept1 = keepUnreadableFile(target);
    ASSERT_TRUE(target.replaceWithText("second"));
    // The second file is set aside while the first is still there, so the name chosen must differ
    // and the first content must survive.
    auto kept2 = keepUnreadableFile(target);

    ASSERT_TRUE(kept1.existsAsFile());
    ASSERT_TRUE(kept2.existsAsFile());
    EXPECT_NE(kept1, kept2);
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(kept1.loadFileAsString(), "first");
    EXPECT_EQ(kept2.loadFileAsString(), "second");
    EXPECT_TRUE(kept1.getFileName().startsWith("Library.unreadable-")) << kept1.getFileName();
    EXPECT_EQ(kept1.getParentDirectory(), folder);
    // None of these characters may appear in a Windows file name, so the generated name has to
    // avoid them on every platform.
    EXPECT_FALSE(kept1.getFileName().containsAnyOf(":\\/*?\"<>|"));

    // With nothing to move, the result is an empty File, which a caller can tell from a kept one.
    EXPECT_EQ(keepUnreadableFile(folder.getChildFile("absent.xml")), juce::File());
}

TEST_F(LibraryFileTest, AtomicWriteReplacesTheFileInTheDefaultFormat)
{
    ASSERT_TRUE(libraryWithStar("f1").writeTo(target));
    auto next = libraryWithStar("f2");
    ASSERT_TRUE(writeXmlAtomically(next, target));

    EXPECT_EQ(target.loadFileAsString(), next.toString());
    EXPECT_TRUE(target.loadFileAsString().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Only the target may remain: a successful save leaves no temporary file in the folder.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F(LibraryFileTest, ASaveStoppedBeforeTheReplaceLeavesThePreviousLibrary)
{
    ASSERT_TRUE(libraryWithStar("f1").writeTo(target));
    const auto before = target.loadFileAsString();

    // Stop at the moment between writing the new copy and replacing the old one, as a crash would,
    // and leave the half-finished temporary file behind the way a crash does.
    juce::File leftover = folder.getChildFile("leftover");
    auto stop = [&]
    {
        // The file list is complete before the first copy is made, so leftover is not in it.
        // Copying instead of moving leaves the save's own temporary file where it was.
        for (auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
            if (f != target)
                f.copyFileTo(leftover);
        // Returning false calls off the replace, and writeXmlAtomically then reports failure.
        return false;
    };
    EXPECT_FALSE(writeXmlAtomically(libraryWithStar("f2"), target, stop));

    EXPECT_EQ(target.loadFileAsString(), before);
    ASSERT_TRUE(leftover.existsAsFile());
    // Finding starf2 here proves that the new content was already on disk when the callback ran,
    // while the target still held starf1.
    EXPECT_TRUE(leftover.loadFileAsString().contains("starf2"));
    ASSERT_TRUE(leftover.moveFileTo(folder.getChildFile(".Library_temp1234abcd.xml")));

    auto read = readLibraryFile(target);
    ASSERT_EQ(read.outcome, LibraryRead::Outcome::library);
    EXPECT_TRUE(read.document->getBoolAttribute("starf1"));

    // A stray temporary file does not disturb the next save.
    ASSERT_TRUE(writeXmlAtomically(libraryWithStar("f3"), target));
    EXPECT_TRUE(readLibraryFile(target).document->getBoolAttribute("starf3"));
}
