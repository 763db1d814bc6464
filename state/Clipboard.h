#pragma once

#include <juce_core/juce_core.h>

namespace trv
{

class Processor;

// The preset text of the last Copy, one per process and shared by every instance in it. Not the
// operating system's clipboard. Message thread only.
juce::String& clipboardText();

// Puts the active settings on the clipboard; returns the confirmation to show ("COPIED").
juce::String copyPreset(const Processor& processor);

// Applies the clipboard's preset with its stored range. Returns "PASTED" on success (the caller then
// forgets the current library preset); on any failure nothing changes and the result is empty
// (nothing to show). Paste is offered only while the clipboard holds text.
juce::String pastePreset(Processor& processor);

} // namespace trv
