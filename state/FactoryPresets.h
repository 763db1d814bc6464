#pragma once

#include "../engine/Params.h"

#include <juce_core/juce_core.h>

#include <array>

namespace trv
{

// One built-in preset: its internal name, its preset-library tag and the 23 values in index order.
struct FactoryPreset
{
    const char* name;
    const char* tag;
    std::array<float, numValues> values;
};

constexpr int numFactoryPresets = 13;
constexpr int defaultFactoryPreset = 12;

extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

// The name shown to the user: "  /  " becomes " / ", then the Spanish twin when spanish is on.
// Rows outside 0..12 give an empty text.
juce::String factoryDisplayName(int row, bool spanish);

} // namespace trv
