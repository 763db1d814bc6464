#pragma once

// A plain, sample-by-sample double-precision model of the compressor, written straight from the
// algorithm's description with no optimisation. The tests hold the real engine against it.
#include "engine/ParamTable.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trv::reference
{

struct Ramp
{
    double current = 0, target = 0, step = 0;
    int countdown = 0;
};

struct Stage
{
    struct Record
    {
        double wet, mixed, mix, drive, clipHard, clipSoft, analog;
    };
    std::array<Record, 32> history{};
    std::array<double, 256> residue{};
    std::uint32_t noiseState = 0;
    int currentFactor = 4;
    int historyIndex = 0;
    int active = 0;
};

struct Channel
{
    double hpIc1 = 0, hpIc2 = 0, lpIc1 = 0, lpIc2 = 0, peak = 0, prev = 0;
    int holdCount = 0, zeroCrossCount = 0, holdLength = 0;
    double meanSquare = 0, gr = 0, slow = 0;
    std::array<double, 24> dryRing{}, keyRing{};
    Stage stage;
};

struct Frame
{
    float v[8];
};

struct Filter
{
    int factor = 1;
    std::vector<double> h;
};

class Engine
{
public:
    Engine();
    void reset(double fs, const ParamSnapshot& snapshot);
    void setOversamplingIndex(int index) { osIndex = index; }
    void process(double* in0, double* in1, const double* sc0, const double* sc1, int numSamples,
                 const ParamSnapshot& snapshot);

    // Every history frame ever produced (as if the reader kept up), and the last block's results.
    std::vector<Frame> frames;
    double inPeak[2]{}, outPeak[2]{}, grPeak = 0, keyPeak = 0;
    bool clipFlag = false;
    std::array<Ramp, 31> ramps{};
    Channel channel[2];
    double fadeGain = 1;

    // One channel's output stage for one sample, as the engine's channels run it.
    double stageProcess(Stage& st, double wet, double dry, double mix, double drive, double clipHard,
                        double clipSoft, const Filter& f, bool& flag, double analog);

private:
    void updateTargets(const ParamSnapshot& snapshot, bool snap);

    double sampleRate = 48000;
    int osIndex = 2;
    int minHold = 0, maxHalf = 0;
    double peakDecay = 0, rmsCoef = 0, slowRiseCoef = 0, slowFallCoef = 0, autoFastCoef = 0, autoSlowCoef = 0;
    std::vector<std::array<double, 4>> delay;
    int writeIndex = 0;
    Filter filters[4];
    std::array<std::array<float, 7>, 24> pending{};
    int frameIndex = 0;
};

} // namespace trv::reference
