// The library file shared between processes: two real processes saving at once, one of them killed
// mid-run, and the temporary file a killed save leaves behind.
#include "LibraryFixture.h"

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{

class LibraryProcessesTest : public LibraryFixture
{
protected:
    bool startSaver(juce::ChildProcess& process, const juce::String& prefix, int count)
    {
        return process.start(
            juce::StringArray{TRV_LIBRARY_SAVER, libraryPath.getFullPathName(), prefix, juce::String(count)},
            juce::ChildProcess::wantStdOut);
    }

    juce::Array<juce::File> temporaries() const
    {
        return folder.getChildFile("Tesselworks")
            .findChildFiles(juce::File::findFiles, false, ".Library_temp*");
    }
};

// What a saver printed: the titles and star ids whose saves reported success.
struct Reported
{
    juce::StringArray titles, stars;

    void add(const juce::String& output)
    {
        for (const auto& line : juce::StringArray::fromLines(output))
        {
            if (line.startsWith("saved "))
                titles.add(line.fromFirstOccurrenceOf("saved ", false, false));
            else if (line.startsWith("starred "))
                stars.add(line.fromFirstOccurrenceOf("starred ", false, false));
        }
    }
};

TEST_F(LibraryProcessesTest, TwoProcessesSavingAtOnceLoseNothingEvenWhenOneIsKilled)
{
    juce::ChildProcess killed, survivor;
    ASSERT_TRUE(startSaver(killed, "Killed", 100000));
    ASSERT_TRUE(startSaver(survivor, "Survivor", 150));

    // Let the first one report some saves, then kill it wherever it is, likely in a save.
    Reported fromKilled, fromSurvivor;
    juce::String killedOutput;
    char buffer[4096];
    while (fromKilled.titles.size() < 40)
    {
        const int n = killed.readProcessOutput(buffer, (int)sizeof(buffer));
        ASSERT_GT(n, 0) << "the saver stopped early";
        killedOutput += juce::String::fromUTF8(buffer, n);
        fromKilled = {};
        fromKilled.add(killedOutput.upToLastOccurrenceOf("\n", false, false));
    }
    ASSERT_TRUE(killed.kill()); // SIGKILL, or TerminateProcess on Windows
    killedOutput += killed.readAllProcessOutput();
    fromKilled = {};
    fromKilled.add(killedOutput.upToLastOccurrenceOf("\n", false, false));

    fromSurvivor.add(survivor.readAllProcessOutput());
    ASSERT_TRUE(survivor.waitForProcessToFinish(60000));
    EXPECT_EQ(survivor.getExitCode(), 0u);
    EXPECT_EQ(fromSurvivor.titles.size(), 150);

    // One more save here: it must find a library it can read, and clear any temporary the kill left.
    store->reload();
    saveNew(*store, "After");
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_TRUE(temporaries().isEmpty());

    auto disk = readDisk();
    ASSERT_NE(disk, nullptr) << libraryPath.loadFileAsString().substring(0, 400);
    juce::StringArray onDisk;
    for (auto* child : disk->getChildIterator())
        onDisk.add(child->getStringAttribute("title"));
    for (const auto* reported : {&fromKilled, &fromSurvivor})
    {
        for (const auto& title : reported->titles)
            EXPECT_TRUE(onDisk.contains(title)) << title << " was reported saved but is missing";
        for (const auto& uid : reported->stars)
            EXPECT_TRUE(disk->getBoolAttribute("star" + uid)) << uid << " was reported starred";
    }
    EXPECT_TRUE(onDisk.contains("After"));
}

TEST_F(LibraryProcessesTest, ATemporaryLeftByADeadSaveIsRemovedByTheNextSave)
{
    writeLibrary({{"Kept", "User"}});
    const auto stale = libraryPath.getSiblingFile(".Library_temp0badf00d.xml");
    ASSERT_TRUE(stale.replaceWithText("<Library><QuillonPreset version=\"3\""));
    const auto unrelated = libraryPath.getSiblingFile("Library_notes.txt");
    ASSERT_TRUE(unrelated.replaceWithText("mine"));

    store->reload();
    saveNew(*store, "Next");
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(unrelated.exists());
    EXPECT_TRUE(temporaries().isEmpty());
    auto disk = readDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getNumChildElements(), 2);
}

} // namespace
