#pragma once

#include "ChannelState.h"
#include "EngineRamps.h"
#include "OutputStage.h"
#include "OversamplingFilter.h"
#include "Params.h"
#include "Telemetry.h"
#include "VectorMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trv
{

// The signal path: key filters, zero-crossing hold peak detector blended with RMS, stereo link,
// a soft-knee gain computer with program-dependent attack and manual or automatic release, a
// look-ahead delay, the output stage, trim, fade, listen and bypass. Everything runs per sample in
// double precision, for float or double host buffers alike.
class CompressorEngine
{
public:
    static constexpr int delayLength = 8192;
    static constexpr int outputDelay = 24;
    // Longest run of samples the detector runs ahead of the output half while no ramp glides.
    static constexpr int runLength = OutputStage::maxRunLength;
    static constexpr std::uint32_t seedLeft = 0x35d7b91f;
    static constexpr std::uint32_t seedRight = 0x792dc5a3;

    // Allocates the look-ahead line and designs the four oversampling filters.
    CompressorEngine();

    void reset(double newSampleRate, const ParamSnapshot& snapshot) noexcept;

    // Processes one block in place. in1, sc0 and sc1 may be null: a missing sc0 reads as silence,
    // a missing sc1 as sc0. A non-finite sample (NaN or infinity) in any input is taken as 0, so one
    // bad sample upstream costs one silent sample instead of the detector's state.
    template <typename Sample>
    void process(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                 const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;

    void setOversamplingIndex(int index) noexcept { osIndex = index; }
    // Whether the AVX2 build of the block's work runs (chosen at reset where the processor has it);
    // tests turn it off to compare the two builds.
    void useWideBuild(bool on) noexcept { wide = on && OutputStage::wideVectorsAvailable(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Read-only views of the engine's state, for inspection and tests.
    const EngineRamps& getRamps() const noexcept { return ramps; }
    const ChannelState& getChannel(int c) const noexcept { return channels[(size_t)c]; }
    double getFadeGain() const noexcept { return fadeGain; }
    const OversamplingFilter& getFilter(int index) const noexcept { return filters[(size_t)index]; }

private:
    // Ramp values and the gain computer's shared terms; recomputed only while a ramp glides.
    struct Controls
    {
        // The filters' denominators are kept as reciprocals: a multiply is shorter than a divide in
        // the filters' feedback loops.
        double keyGain, external, hpG, hpInverse, hpOn, lpG, lpInverse, lpOn;
        double rmsAmount, linkAmount;
        double threshold, range, kneeEff, quietLevel, quietExponent, aE, F, D, E, G, slope, fbA, fbB;
        double releaseCoef, autoRelease, attackCoef;
        double makeupGain, mix, drive, clipHard, clipSoft, analog;
        double outputGain, listen, bypass, fadeRate;
        // The sample rate's time constants, set at reset. The sample loops read them from the
        // block's own copy, which stores through sample pointers cannot alias.
        double minHold, maxHalf, peakDecay, rmsCoef, slowRiseCoef, slowFallCoef, autoFastCoef, autoSlowCoef;
    };

    // The two key filters of both detector channels, lane 0 left, lane 1 right (a copy of the left
    // when the key is mono).
    struct KeyFilters
    {
        LanePair hpIc1, hpIc2, lpIc1, lpIc2;
    };

    // The peak followers of both detector channels in the same lanes. The counters are whole
    // numbers held as doubles (exact far beyond their range) so they share the vector steps; of the
    // previous key sample only its sign test is needed.
    struct Followers
    {
        LanePair peak, prevNonNegative, holdCount, zeroCrossCount, holdLength, meanSquare;
    };

    // What the detector half hands to the output half for a run of samples, a row per channel.
    struct DetectedRun
    {
        alignas(16) double keys[runLength][2]; // filtered keys, lane 1 a copy of lane 0 for a mono key
        double gr[2][runLength];               // not written where reductionFree
        bool reductionFree = false;            // no gain reduction anywhere in the run
    };

    // The block's work, compiled twice: for baseline x86-64 and, where the processor has AVX2,
    // with its three-operand instructions. Both compute exactly the same values.
    template <typename Sample, bool stereoAudio, bool stereoKey>
    void run(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
             const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    template <typename Sample, bool stereoAudio, bool stereoKey>
    void runWide(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                 const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    // Picks the block's work for the channels present.
    template <typename Sample>
    void route(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    // Runs a block whose sidechain holds non-finite samples through a cleaned copy of it, a piece
    // at a time.
    template <typename Sample>
    void routeCleanedSidechain(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    template <typename Sample>
    Sample* sidechainCopy(int channel) noexcept;
    template <typename Sample, bool stereoAudio, bool stereoKey>
    void dispatch(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                  const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;

    // Brings the ramp-driven fields of c up to the ramps' current values.
    static void refreshControls(const EngineRamps& from, Controls& c) noexcept;
    // Two steps of a key filter at once, as a linear map; gives the integrators only.
    struct TwoSteps
    {
        LanePair s11, s12, s21, s22, in10, in11, in20, in21;
        static TwoSteps design(double g, double inverse) noexcept;
        void advance(LanePair& ic1, LanePair& ic2, LanePair input0, LanePair input1) const noexcept;
    };
    // One step of a key filter, with its band and low outputs.
    static void filterStep(double g, double inverse, LanePair& ic1, LanePair& ic2, LanePair input,
                           LanePair& band, LanePair& low) noexcept;
    // Brings both key filters and the mean square through a run of a plain key after the detector
    // has used it: with the filters and the RMS blend off they are not heard, but they must be where
    // they would be when one is switched on.
    static void catchUpUnheard(const Controls& c, KeyFilters& f, LanePair& meanSquare,
                               const double (*keys)[2], int length, bool wideBuild) noexcept;
    // The filters' part of it for `pairs` pairs of samples, in four lanes, where the processor has AVX2.
    TRV_TARGET_AVX2 static void catchUpPairsWide(const TwoSteps& hp, const TwoSteps& lp, KeyFilters& f,
                                                 const double (*keys)[2], int pairs) noexcept;
    // Key gain and filters for both detector channels at once; returns the filtered keys.
    // A plain key (no sidechain, no external key, both key filters and the RMS blend off) skips
    // the tests of those controls; the arithmetic is the same.
    template <bool plainKey>
    static LanePair filterKeys(const Controls& c, KeyFilters& f, LanePair x, LanePair s) noexcept;
    // The peak followers with their zero-crossing hold and the RMS blend; returns the levels.
    template <bool plainKey>
    static LanePair followKeys(const Controls& c, Followers& f, LanePair z) noexcept;
    double targetReduction(const Controls& c, double overshootDb) const noexcept;
    // The target reduction of one level, 0 below the knee (both channels' level when fully linked).
    double linkedTarget(const Controls& c, double level) const noexcept;
    void computeGain(const Controls& c, ChannelState& ch, double target) const noexcept;

    double sampleRate = 48000.0;
    int osIndex = 2;
    bool wide = false; // the AVX2 build of the block's work is used
    EngineRamps ramps;
    Controls controls{};

    double fadeGain = 1.0;
    // The look-ahead line, a ring of delayLength samples per row: both inputs and both keys.
    static constexpr int delayRows = 4;
    std::vector<double> delayLine;
    double* delayRow(int row) noexcept { return delayLine.data() + (size_t)row * delayLength; }
    int writeIndex = 0;
    std::array<OversamplingFilter, 4> filters;
    // Cleaned sidechain pieces, two channels of sidechainPiece samples in either sample type.
    static constexpr int sidechainPiece = 1024;
    std::vector<float> sidechainFloat;
    std::vector<double> sidechainDouble;
    std::array<ChannelState, 2> channels{};
    // The last 24 look-ahead-delayed input and key samples of both channels, in rings whose slot
    // frameIndex holds the oldest: bypass and listen hear them 24 samples late.
    double dryHistory[2][outputDelay]{};
    double keyHistory[2][outputDelay]{};
    OutputStage stage;
    std::array<std::array<float, 7>, outputDelay> pendingFrames{};
    int frameIndex = 0;
};

} // namespace trv
