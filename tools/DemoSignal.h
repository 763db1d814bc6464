#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace trv
{

// A deterministic drum-and-bass groove (kick, snare, hats, bass and a quiet room-noise bed) at 120 BPM,
// stereo, peaking at demoPeakDb. The arrangement repeats every eight bars: two quieter bars, four full
// bars, a bar ending in a snare fill and a breakdown bar of bass and hats, so that a compressor meets both
// soft and loud passages. The same call always returns the same samples.
juce::AudioBuffer<float> synthesiseDemoSignal(double sampleRate, double seconds);

// Peak level of the synthesised groove in dBFS.
constexpr float demoPeakDb = -3.0f;

// Length of one bar of the groove in seconds (4/4 at 120 BPM).
constexpr double demoBarSeconds = 2.0;

} // namespace trv
