#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace trv
{

// A float parameter that only ever holds one of a fixed list of detent values. Hosts see it as a
// discrete parameter with one step per detent.
struct RotaryParam : juce::AudioParameterFloat
{
    RotaryParam(const juce::ParameterID& parameterId, const juce::String& paramName,
                std::vector<float> detents, float defaultValue,
                const juce::AudioParameterFloatAttributes& attributes);
    ~RotaryParam() override;

    int getNumSteps() const override { return numSteps; }
    bool isDiscrete() const override { return true; }

    static const std::vector<float>& detentValues(int index);

    // Index of the closest detent; ties go to the lower index. Lists shorter than two give 0.
    static int nearestDetent(const std::vector<float>& detents, float value);
    static float detentFromNormalised(const std::vector<float>& detents, float normalised);
    static float normalisedFromValue(const std::vector<float>& detents, float value);
    static float snapToDetent(const std::vector<float>& detents, float value);

    int numSteps = 7;

private:
    static juce::NormalisableRange<float> makeRange(const std::vector<float>& detents);
};

} // namespace trv
