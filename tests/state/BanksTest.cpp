/*
 * Drives a Processor through its two value banks, factory preset stepping and the preset
 * clipboard, without any window. A typical test gives the live values a recognisable setting,
 * snapshots them with liveValues or Everything, performs one operation and compares what is live
 * afterwards. A switch exchanges the live bank with otherBank and preset with otherPreset, so a
 * snapshot has to be taken before it. Values outside the bank, such as bypass and fadeOut, are
 * asserted separately because they must stay put while the banks move.
 */
#include "StateTestSupport.h"

#include "state/Banks.h"
#include "state/Clipboard.h"
#include "state/FactoryPresets.h"

#include "display/Translations.h"

#include <gtest/gtest.h>

#include <limits>

using namespace trv;
using namespace trv::test;

namespace
{
// The indices compared after a switch or paste. 17 and 18 are skipped, so a loop to numValues
// would check more than this list.
const int bankIndices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21};

// The preset load comes first because it would overwrite the single values set after it. Those
// leave the preset number at 9, which the tests rely on.
void setBankA(Processor& p)
{
    p.loadFactoryPreset(9);
    p.setValue(idx::threshold, -31.5f);
    p.setValue(idx::range, 22.0f);
    p.setValue(idx::keyGain, -3.0f);
    p.setValue(idx::analog, 1.0f);
    p.setValue(idx::clip, 2.0f);
    p.setValue(idx::outputTrim, 1.5f);
    p.setValue(idx::fadeRate, 42.0f);
}
} // namespace

TEST(Banks, SwitchingThereAndBackRestoresEveryBankValue)
{
    Processor processor;
    setBankA(processor);
    processor.setValue(idx::bypass, 1.0f);
    processor.setValue(idx::fadeOut, 1.0f);
    processor.setValue(idx::listen, 1.0f);
    const auto bankA = liveValues(processor);

    // selectBank returns true only when it really switches. Listen drops to 0 on the way, while
    // bypass and fadeOut keep their 1.
    ASSERT_TRUE(selectBank(processor, true));
    EXPECT_TRUE(processor.bank.load());
    EXPECT_EQ(processor.preset.load(), 12); // the other bank still holds the construction copy
    EXPECT_EQ(processor.otherPreset.load(), 9);
    for (int i : bankIndices)
        EXPECT_NEAR(processor.liveValue(i), paramDefaults[(size_t)i], 1.0e-4f) << paramSpecs[(size_t)i].id;
    EXPECT_EQ(processor.liveValue(idx::listen), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::bypass), 1.0f);
    EXPECT_EQ(processor.liveValue(idx::fadeOut), 1.0f);

    processor.loadFactoryPreset(2);
    processor.setValue(idx::listen, 1.0f);
    const auto bankB = liveValues(processor);

    // The whole arrays are compared here, so the refused call must also leave listen at 1.
    EXPECT_FALSE(selectBank(processor, true)); // already active: nothing happens
    EXPECT_EQ(liveValues(processor), bankB);

    ASSERT_TRUE(selectBank(processor, false));
    EXPECT_FALSE(processor.bank.load());
    EXPECT_EQ(processor.preset.load(), 9);
    EXPECT_EQ(processor.otherPreset.load(), 2);
    // Exact equality, unlike the tolerance used against the defaults: a round trip may not alter a
    // value even by rounding.
    for (int i : bankIndices)
        EXPECT_EQ(processor.liveValue(i), bankA[(size_t)i]) << paramSpecs[(size_t)i].id;
    EXPECT_EQ(processor.liveValue(idx::listen), 0.0f);
    EXPECT_EQ(processor.liveValue(idx::bypass), 1.0f);
    EXPECT_EQ(processor.liveValue(idx::fadeOut), 1.0f);
    EXPECT_EQ(processor.getLatencySamples(), lookaheadSamples(48000.0, 3.0f) + 24);

    ASSERT_TRUE(selectBank(processor, true));
    for (int i : bankIndices)
        EXPECT_EQ(processor.liveValue(i), bankB[(size_t)i]) << paramSpecs[(size_t)i].id;
}

TEST(Banks, CopyToOtherBankThenSwitchChangesNoBankValue)
{
    Processor processor;
    setBankA(processor);
    processor.setValue(idx::listen, 1.0f);
    const auto before = liveValues(processor);

    EXPECT_EQ(copyActiveBankToOther(processor), "COPIED TO OTHER BANK");
    EXPECT_EQ(localise("COPIED TO OTHER BANK", true), "COPIADO AL OTRO BANCO");
    EXPECT_FALSE(processor.bank.load());
    EXPECT_EQ(processor.otherPreset.load(), 9);
    // The copy covers all values, not just bankIndices, so otherBank also receives listen at 1.
    // The swap below still has to bring it up as 0.
    for (int i = 0; i < numValues; ++i)
        EXPECT_EQ(processor.otherBank[(size_t)i].load(), before[(size_t)i]);

    processor.swapBanks();
    EXPECT_TRUE(processor.bank.load());
    for (int i : bankIndices)
        EXPECT_EQ(processor.liveValue(i), before[(size_t)i]) << paramSpecs[(size_t)i].id;
    EXPECT_EQ(processor.liveValue(idx::listen), 0.0f);
    EXPECT_EQ(processor.preset.load(), 9);
}

TEST(Banks, OtherBankSurvivesTheStateDocument)
{
    Processor processor;
    setBankA(processor);
    // Swapping first puts the edited values in the inactive bank, so the saved block has to carry
    // them there.
    processor.swapBanks();
    const Everything before(processor);

    Processor reloaded;
    const auto block = savedBlock(processor);
    reloaded.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_TRUE(Everything(reloaded) == before);

    // Swapping both instances brings the stored bank live and compares it in use as well.
    reloaded.swapBanks();
    processor.swapBanks();
    EXPECT_TRUE(Everything(reloaded) == Everything(processor));
}

TEST(Banks, FactoryStepping)
{
    EXPECT_EQ(previousFactoryRow(0), 12);
    EXPECT_EQ(nextFactoryRow(12), 0);
    EXPECT_EQ(previousFactoryRow(5), 4);
    EXPECT_EQ(nextFactoryRow(5), 6);

    Processor processor;
    // Sets the number alone and loads no values, so the match checked below can only come from the
    // step itself. From 0 it wraps back to 12.
    processor.preset = 0;
    loadPreviousFactoryPreset(processor);
    EXPECT_EQ(processor.preset.load(), 12);
    EXPECT_TRUE(processor.matchesFactoryPreset());
    loadNextFactoryPreset(processor);
    EXPECT_EQ(processor.preset.load(), 0);
    EXPECT_EQ(processor.liveValue(idx::threshold), -18.0f);
    // One step per preset is a full cycle, 0, 1, 2 up to 12 and back to 0.
    for (int step = 0; step < numFactoryPresets; ++step)
        loadNextFactoryPreset(processor);
    EXPECT_EQ(processor.preset.load(), 0);
}

TEST(Clipboard, CopyInOneInstancePasteInAnother)
{
    auto first = std::make_unique<Processor>();
    setBankA(*first);
    first->setValue(idx::bypass, 1.0f);
    first->setValue(idx::fadeOut, 1.0f);
    first->setValue(idx::listen, 1.0f);
    EXPECT_EQ(copyPreset(*first), "COPIED");
    EXPECT_EQ(localise("COPIED", true), "COPIADO");
    EXPECT_TRUE(clipboardText().startsWith("<?xml"));
    const auto copied = liveValues(*first);
    const int copiedPreset = first->preset.load();
    first.reset(); // the clipboard outlives the instance

    Processor second;
    second.setValue(idx::fadeOut, 1.0f);
    const Everything before(second);
    EXPECT_EQ(pastePreset(second), "PASTED");
    EXPECT_EQ(localise("PASTED", true), "PEGADO");
    for (int i : bankIndices)
        EXPECT_EQ(second.liveValue(i), copied[(size_t)i]) << paramSpecs[(size_t)i].id;
    EXPECT_EQ(second.liveValue(idx::range), 22.0f); // Paste keeps the stored range
    // The copied instance had bypass at 1, so 0 here shows that pasting leaves the receiver's own
    // bypass alone.
    EXPECT_EQ(second.liveValue(idx::bypass), 0.0f);
    EXPECT_EQ(second.liveValue(idx::listen), 0.0f);
    EXPECT_EQ(second.liveValue(idx::fadeOut), 1.0f);
    EXPECT_EQ(second.preset.load(), copiedPreset);
    EXPECT_EQ(second.bank.load(), before.bank);
}

TEST(Clipboard, PasteOfForeignTextChangesNothing)
{
    // The clipboard text is shared between tests, so it is put back at the end.
    const auto saved = clipboardText();
    for (const char* text :
         {"", "plain words", "<QuillonPreset version=\"3\"/>", "<Library/>", "<QuillonPreset"})
    {
        clipboardText() = text;
        Processor processor;
        disturb(processor);
        const Everything before(processor);
        // An empty message means the paste was refused. The inputs range from no text through
        // well-formed XML without usable preset content to a tag that is cut off.
        EXPECT_EQ(pastePreset(processor), "") << text;
        EXPECT_TRUE(Everything(processor) == before) << text;
    }
    clipboardText() = saved;
}

TEST(Banks, NonFiniteWritesTakeTheFallback)
{
    Processor processor;
    // Written straight into the array, bypassing setValue, so the swap itself has to replace the
    // NaNs. One left over would fail the comparison, since NaN equals nothing.
    for (int i = 0; i < numValues; ++i)
        processor.otherBank[(size_t)i] = std::numeric_limits<float>::quiet_NaN();
    processor.swapBanks();
    for (int i : bankIndices)
        EXPECT_EQ(processor.liveValue(i), clampToRange(i, paramSpecs[(size_t)i].fallback))
            << paramSpecs[(size_t)i].id;

    // Infinity gives the fallback of -18, not the upper limit that plain clamping would produce.
    processor.setValue(idx::threshold, std::numeric_limits<float>::infinity());
    EXPECT_EQ(processor.liveValue(idx::threshold), -18.0f);
}
