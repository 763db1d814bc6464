#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace trv
{

// Writes the buffer as a WAV file (24-bit PCM by default, 32 for floating point), replacing any file
// already there. False, leaving any file there as it was, when the file cannot be written or the
// rate or channel count make no WAV file.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
              int bitsPerSample = 24);

// Reads a whole audio file (any format JUCE reads by default). False, leaving the outputs untouched,
// when the file is missing, unreadable or empty.
bool readAudio(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);

} // namespace trv
