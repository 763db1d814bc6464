/*
 * Swaps or copies parameter values between the live bank and a stored one, and steps through the
 * factory presets. The live values always belong to the active bank, so switching means exchanging
 * contents. The preset row travels with its values.
 */
#include "Banks.h"

#include "../engine/Processor.h"
#include "FactoryPresets.h"

namespace trv
{

void Processor::swapBanks()
{
    // listen, bypass and fadeOut stay with the instance, not with a bank.
    auto exchangeValue = [this](int index)
    {
        // Parks the live value and fetches the stored one before setValue overwrites it.
        const float incoming = otherBank[(size_t)index].exchange(liveValue(index));
        setValue(index, incoming);
    };

    for (int i = idx::threshold; i <= idx::external; ++i)
        exchangeValue(i);
    exchangeValue(idx::outputTrim);
    exchangeValue(idx::fadeRate);

    setHostParam(idx::lookahead, otherBank[idx::lookahead].exchange(liveValue(idx::lookahead)));
    setHostParam(idx::listen, 0.0f);

    // The inner exchange returns the old live row: 3 live and 8 stored become 8 and 3.
    otherPreset.exchange(preset.exchange(otherPreset.load()));
    bank.exchange(!bank.load());
}

void Processor::copyToOtherBank()
{
    for (int i = 0; i < numValues; ++i)
        otherBank[(size_t)i].exchange(liveValue(i));
    otherPreset.exchange(preset.load());
}

bool selectBank(Processor& processor, bool bankB)
{
    // Swapping here would switch away from the requested bank.
    if (processor.bank.load() == bankB)
        return false;
    processor.swapBanks();
    return true;
}

int previousFactoryRow(int row)
{
    // Adding the count first keeps row 0 from going negative; it wraps to the last row.
    return (row + numFactoryPresets - 1) % numFactoryPresets;
}

int nextFactoryRow(int row)
{
    return (row + numFactoryPresets + 1) % numFactoryPresets;
}

void loadPreviousFactoryPreset(Processor& processor)
{
    processor.loadFactoryPreset(previousFactoryRow(processor.preset.load()));
}

void loadNextFactoryPreset(Processor& processor)
{
    processor.loadFactoryPreset(nextFactoryRow(processor.preset.load()));
}

juce::String copyActiveBankToOther(Processor& processor)
{
    processor.copyToOtherBank();
    return "COPIED TO OTHER BANK";
}

} // namespace trv
