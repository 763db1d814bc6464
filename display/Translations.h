#pragma once

#include <juce_core/juce_core.h>

namespace trv
{

// The shared English-to-Spanish lookup for short texts: with spanish true, the Spanish twin of the
// first row whose English text matches exactly (case-sensitive, whole string), else the text itself.
juce::String localise(const juce::String& text, bool spanish);

int translationCount();

} // namespace trv
