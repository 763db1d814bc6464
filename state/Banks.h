#pragma once

#include <juce_core/juce_core.h>

namespace trv
{

class Processor;

// Makes bank B (true) or bank A (false) the active bank. Returns true when the banks were swapped,
// false when that bank was already active and nothing changed.
bool selectBank(Processor& processor, bool bankB);

// Factory stepping: the previous row (0 steps to 12) and the next row (12 steps to 0).
int previousFactoryRow(int row);
int nextFactoryRow(int row);
void loadPreviousFactoryPreset(Processor& processor);
void loadNextFactoryPreset(Processor& processor);

// Copies the active bank over the other one; returns the confirmation to show ("COPIED TO OTHER BANK",
// translated by the caller's message display).
juce::String copyActiveBankToOther(Processor& processor);

} // namespace trv
