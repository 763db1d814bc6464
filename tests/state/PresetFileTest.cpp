/*
 * Saves and opens preset files in a temporary folder and checks the settings of the file chooser.
 * savePresetFile and openPresetFile report an outcome and a message in English or Spanish, chosen
 * by their last argument; a save also names the file it settled on. Saving a name without the
 * .trvk extension appends it, and opening goes by the content of the file rather than its name.
 * The fixture gives each of its tests an empty folder, so file names can repeat between them.
 */
#include "StateTestSupport.h"

#include "state/PresetElement.h"
#include "state/PresetFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using namespace trv;
using namespace trv::test;

namespace
{
bool writeText(const juce::File& file, const juce::String& text)
{
    // Writes the UTF-8 bytes as they are, with no line-ending conversion, so the size tests below
    // can count on exact lengths.
    return file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

struct PresetFolder : ::testing::Test
{
    // Supplies an unused name; the folder itself is made in SetUp. TearDown runs before this
    // member is destroyed and has to remove the folder, since the member's own cleanup cannot
    // delete one that still has files in it.
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F(PresetFolder, SaveAppendsExtensionAndReportsName)
{
    Processor processor;
    disturb(processor);

    const auto result = savePresetFile(processor, folder.getChildFile("mix"), false);
    EXPECT_EQ(result.outcome, PresetFileOutcome::saved);
    EXPECT_EQ(result.target, folder.getChildFile("mix.trvk"));
    EXPECT_EQ(result.message, "Preset saved / mix.trvk");
    EXPECT_TRUE(result.succeeded());

    const auto written = result.target.loadFileAsString();
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(written, presetDocumentText(processor));

    const auto other = savePresetFile(processor, folder.getChildFile("mix.txt"), true);
    // The extension is appended, not swapped: mix.txt becomes mix.txt.trvk.
    EXPECT_EQ(other.target, folder.getChildFile("mix.txt.trvk"));
    EXPECT_EQ(other.message, "Preset guardado   /   mix.txt.trvk");
}

TEST_F(PresetFolder, ExistingAppendedTargetIsNeverReplaced)
{
    Processor processor;
    const auto existing = folder.getChildFile("mix.trvk");
    ASSERT_TRUE(existing.replaceWithText("keep me"));

    // The name chosen here is mix, so a question about replacing mix.trvk was never put to the
    // user, and the save has to refuse.
    const auto english = savePresetFile(processor, folder.getChildFile("mix"), false);
    EXPECT_EQ(english.outcome, PresetFileOutcome::exists);
    EXPECT_FALSE(english.succeeded());
    EXPECT_EQ(english.message, "File already exists. Select the .trvk file to replace it.");
    const auto spanish = savePresetFile(processor, folder.getChildFile("mix"), true);
    EXPECT_EQ(spanish.message,
              juce::String::fromUTF8(
                  "Ese archivo ya existe. Selecci\xc3\xb3nalo con la extensi\xc3\xb3n .trvk para "
                  "reemplazarlo."));
    // Checked before MIX.TRVK is written, because on a file system that ignores case both names
    // mean the same file.
    EXPECT_EQ(existing.loadFileAsString(), "keep me");

    // Chosen with the extension in any case: the chooser has already asked, so it is overwritten.
    const auto upper = folder.getChildFile("MIX.TRVK");
    ASSERT_TRUE(upper.replaceWithText("old"));
    const auto overwritten = savePresetFile(processor, upper, false);
    EXPECT_EQ(overwritten.outcome, PresetFileOutcome::saved);
    // An extension in capitals counts as present, so nothing is appended.
    EXPECT_EQ(overwritten.target, upper);
    EXPECT_NE(upper.loadFileAsString(), "old");
}

TEST_F(PresetFolder, SaveIntoMissingFolderFails)
{
    Processor processor;
    // Saving does not create the missing parent folder. The message gives the file name without
    // its path.
    const auto result = savePresetFile(processor, folder.getChildFile("absent").getChildFile("x.trvk"), true);
    EXPECT_EQ(result.outcome, PresetFileOutcome::failed);
    EXPECT_EQ(result.message, "Error de preset   /   x.trvk");
}

TEST_F(PresetFolder, SavedFileOpensAgain)
{
    Processor source;
    disturb(source);
    const auto saved = savePresetFile(source, folder.getChildFile("song.trvk"), false);
    ASSERT_TRUE(saved.succeeded());

    Processor target;
    const auto opened = openPresetFile(target, saved.target, false);
    EXPECT_EQ(opened.outcome, PresetFileOutcome::loaded);
    EXPECT_EQ(opened.message, "Preset loaded / song.trvk");
    for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21})
        EXPECT_EQ(target.liveValue(i), source.liveValue(i)) << paramSpecs[(size_t)i].id;
    // Opening a file behaves like applying with keepRange off: range becomes 70.
    EXPECT_EQ(target.liveValue(idx::range), 70.0f);
    EXPECT_EQ(target.preset.load(), source.preset.load());

    EXPECT_EQ(openPresetFile(target, saved.target, true).message, "Preset cargado   /   song.trvk");
}

TEST_F(PresetFolder, SiblingFormatsAreRecognisedByContent)
{
    const auto farrow = folder.getChildFile("kick.farrow");
    juce::XmlElement element("FarrowPreset");
    element.setAttribute("version", 2);
    for (int i = 0; i <= idx::external; ++i)
        element.setAttribute(paramSpecs[(size_t)i].id, paramSpecs[(size_t)i].fallback);
    // The conversion for this root changes both values: attack 60 is cut to 30 and clip 1 becomes
    // 0. The copy named .trvk must give the same result, which shows that the root tag decides and
    // not the extension.
    element.setAttribute("attack", 60);
    element.setAttribute("clip", 1);
    ASSERT_TRUE(element.writeTo(farrow));
    const auto renamed = folder.getChildFile("kick.trvk");
    ASSERT_TRUE(farrow.copyFileTo(renamed));

    for (const auto& file : {farrow, renamed})
    {
        Processor processor;
        EXPECT_EQ(openPresetFile(processor, file, false).outcome, PresetFileOutcome::loaded);
        EXPECT_EQ(processor.liveValue(idx::attack), 30.0f);
        EXPECT_EQ(processor.liveValue(idx::clip), 0.0f);
    }
}

TEST_F(PresetFolder, UnreadableFilesFailAndChangeNothing)
{
    Processor source;
    const auto valid = presetDocumentText(source);

    const auto large = folder.getChildFile("large.trvk");
    // A valid element padded with a comment to 70000 bytes: refused by size alone.
    ASSERT_TRUE(writeText(large, valid + "<!--" +
                                     juce::String::repeatedString("x", 70000 - valid.length() - 7) + "-->"));
    ASSERT_EQ(large.getSize(), 70000);
    const auto limit = folder.getChildFile("limit.trvk");
    // The comment marks take 7 characters, 4 to open and 3 to close, and the filling makes up the
    // rest. This file is built like the one of 70000 bytes and loads below, so the added comment
    // is not what gets the large one refused.
    ASSERT_TRUE(writeText(limit, valid + "<!--" +
                                     juce::String::repeatedString("x", 65535 - valid.length() - 7) + "-->"));
    ASSERT_EQ(limit.getSize(), 65535);

    const auto text = folder.getChildFile("text.trvk");
    ASSERT_TRUE(writeText(text, "not a preset"));
    const auto half = folder.getChildFile("half.trvk");
    ASSERT_TRUE(writeText(half, valid.substring(0, valid.length() / 2)));
    const auto malformed = folder.getChildFile("malformed.trvk");
    // The length counts 26 bytes up to the closing quote, two bytes of 0xfd and two for the end of
    // the tag.
    ASSERT_TRUE(malformed.replaceWithData("<QuillonPreset version=\"3\"\xfd\xfd/>", 30));
    const auto foreign = folder.getChildFile("foreign.quillon");
    ASSERT_TRUE(writeText(foreign, "<QuillonPreset version=\"9\"/>"));

    // Besides bad content, the list has a file that does not exist and the folder itself.
    for (const auto& file :
         {large, text, half, malformed, foreign, folder.getChildFile("missing.trvk"), folder})
    {
        Processor processor;
        disturb(processor);
        const Everything before(processor);
        const auto result = openPresetFile(processor, file, false);
        EXPECT_EQ(result.outcome, PresetFileOutcome::failed) << file.getFileName();
        EXPECT_EQ(result.message, "Preset error / " + file.getFileName());
        EXPECT_TRUE(Everything(processor) == before) << file.getFileName();
    }

    Processor processor;
    EXPECT_EQ(openPresetFile(processor, limit, false).outcome, PresetFileOutcome::loaded);

    // Text saved by an editor as UTF-16 with a byte-order mark still reads.
    const auto wide = folder.getChildFile("wide.trvk");
    ASSERT_TRUE(wide.replaceWithText(valid, true, true, "\n"));
    EXPECT_EQ(openPresetFile(processor, wide, false).outcome, PresetFileOutcome::loaded);
}

TEST(PresetChooser, Settings)
{
    const auto save = presetChooserSettings(true, false);
    EXPECT_EQ(save.title, "Save TORVIK preset");
    EXPECT_EQ(save.patterns, "*.trvk");
    EXPECT_EQ(save.initialLocation.getFileName(), "TORVIK.trvk");
    EXPECT_EQ(save.initialLocation.getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    // The overwrite warning is what lets savePresetFile replace a chosen .trvk file without asking
    // again.
    EXPECT_EQ(save.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting);

    // Opening offers the sibling formats too and starts in the folder, without suggesting a file.
    const auto open = presetChooserSettings(false, true);
    EXPECT_EQ(open.title, "Abrir preset de TORVIK");
    EXPECT_EQ(open.patterns, "*.trvk;*.quillon;*.farrow");
    EXPECT_EQ(open.initialLocation, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    EXPECT_EQ(presetChooserSettings(true, true).title, "Guardar preset de TORVIK");
    EXPECT_EQ(presetChooserSettings(false, false).title, "Open TORVIK preset");
}
