#pragma once

#include "HostedPlugin.h"

namespace trv
{

// A stress run of the plug-in the way a busy session treats it. For every sample rate, mono and
// stereo, with and without a sidechain: an audio thread processes random blocks of finite programme,
// a second thread automates every parameter with random values, in-between steps included, and the
// message thread saves the state, restores it into the running instance and into an idle one, and
// saves again. It runs through the bundle, with blocks of 1 sample up to the prepared size (up to
// 8192), and then on the processor class in this process, with blocks up to 8192 samples whatever
// the prepared size. It fails when a non-finite sample leaves, the processor allocates on the audio
// thread, or a restored state reads back different.
struct SoakOptions
{
    double secondsPerRun = 2.0;
    juce::Array<double> sampleRates{22050.0, 44100.0, 96000.0, 192000.0, 384000.0};
    juce::int64 seed = 1;
    const char* moduleFileName = "TORVIK.so";      // the plug-in's binary inside the bundle
    bool throughBundle = true, onProcessor = true; // which of the two passes run
};

struct SoakReport
{
    int runs = 0;
    juce::int64 blocks = 0, samples = 0, blocksLargerThanPrepared = 0, automationChanges = 0;
    int stateRoundTrips = 0, stateMismatches = 0;
    juce::int64 nonFiniteSamples = 0;
    int audioThreadAllocations = 0; // by the processor, in this process: must stay 0
    int clientLayerAllocations = 0; // in the bundle's module, whose VST3 client layer allocates per block
    bool allocationHookWatchesMalloc = false;
    bool allocationsCountedInModuleOnly = false; // else every allocation of the audio thread counts
    juce::StringArray problems;                  // one line per failed check, with the run it happened in

    bool passed() const { return problems.isEmpty(); }
    juce::var toVar() const;
};

// live is soaked; idle only takes and gives back states. Both must be loaded from the same bundle.
SoakReport soak(HostedPlugin& live, HostedPlugin& idle, const SoakOptions& options);

} // namespace trv
