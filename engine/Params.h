#pragma once

#include "ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace trv
{

// Index of a parameter id, or -1 when the id names none of the 23 values.
int indexOfId(const juce::String& id);

juce::AudioProcessorValueTreeState::ParameterLayout layout();

juce::String formatParamValue(int index, float value, bool withUnit);
float parseParamText(int index, const juce::String& text);

} // namespace trv
