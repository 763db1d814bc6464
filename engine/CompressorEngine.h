#pragma once

#include "ChannelState.h"
#include "EngineRamps.h"
#include "OutputStage.h"
#include "OversamplingFilter.h"
#include "ParamTable.h"
#include "Telemetry.h"
#include "VectorMath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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
    // Channel c's state as one record, gathered from the lanes the detector keeps it in.
    ChannelState getChannel(int c) const noexcept;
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
        // The gain computer's terms, from the attack's shape (0 at the fastest attack, 1 at 30 ms):
        // aE, a small offset added to the overshoot, so the curve already bends at the threshold;
        // F and D, the slope and the curvature of the static curve over its first 17 dB of
        // overshoot, and G its slope beyond; E, the weight of the slow attack's rate law against
        // the fast one's; fbA and fbB, the fast law's base rate and its gain per dB still to
        // reduce; slope, 1 - 1 / ratio, scales the whole curve.
        double threshold, range, kneeEff, quietLevel, quietExponent, aE, F, D, E, G, slope, fbA, fbB;
        double releaseCoef, autoRelease, attackCoef;
        double makeupGain, mix, drive, clipHard, clipSoft, analog;
        double outputGain, listen, bypass, fadeRate;
        // The sample rate's time constants, set at reset. The sample loops read them from the
        // block's own copy, which stores through sample pointers cannot alias.
        double minHold, maxHalf, peakDecay, rmsCoef, slowRiseCoef, slowFallCoef, autoFastCoef, autoSlowCoef;
    };

    // The output half's controls sample by sample through a run while one of them glides.
    struct OutputGlide
    {
        double makeupGain[runLength], mix[runLength], drive[runLength], clipHard[runLength],
            clipSoft[runLength], analog[runLength], outputGain[runLength], listen[runLength],
            bypass[runLength], fadeRate[runLength];
        bool stageGliding; // the output stage's own controls (mix, drive, clip, analog) move
        // Whether listen and bypass move: where one does not, its row holds one value throughout.
        bool listenGliding, bypassGliding;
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

    // What the detector half makes of a run of samples: the levels its gain computers take, and the
    // keys and reductions it hands to the output half, a row per channel.
    struct DetectedRun
    {
        alignas(16) double keys[runLength][2];   // filtered keys, lane 1 a copy of lane 0 for a mono key
        alignas(16) double levels[runLength][2]; // the detected levels the gain computers take
        double gr[2][runLength];                 // not written where reductionFree
        bool reductionFree = false;              // no gain reduction anywhere in the run
        bool sharedReduction = false;            // both channels reduce by row 0 (row 1 not written)
    };

    // The block's work, compiled twice: for baseline x86-64 and, where the processor has AVX2,
    // with its three-operand instructions. Both compute exactly the same values.
    template <typename Sample, bool stereoAudio, bool stereoKey, bool wideBuild>
    void run(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
             const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    template <typename Sample, bool stereoAudio, bool stereoKey>
    TRV_NOINLINE void runBase(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                              const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    template <typename Sample, bool stereoAudio, bool stereoKey>
    TRV_NOINLINE void runWide(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
                              const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;

    // The stages of a block, in the order run() schedules them; all are inlined into it. A block
    // begins (targets, settings and the running state into a BlockState), then goes in runs: a
    // gliding run first steps its controls, the detector half follows the keys and computes the
    // run's reduction, and the output half emits the run. The block ends by handing the state back
    // and publishing its peaks.
    template <typename Sample, bool stereoAudio, bool stereoKey>
    struct BlockState;
    template <typename Sample, bool stereoAudio, bool stereoKey>
    void beginBlock(BlockState<Sample, stereoAudio, stereoKey>& b, Sample* in0, Sample* in1,
                    const Sample* sc0, const Sample* sc1, int numSamples, const ParamSnapshot& snapshot,
                    const Telemetry& telemetry) noexcept;
    template <class Block>
    void endBlock(Block& b, BlockPeaks& peaks, const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    // One run of the block from sample n: its controls, its detector half and its output half;
    // returns its length. Out of line, once per build, so that the block's loop holds none of the
    // run's rows and row pointers: inlined, the compiler kept their addresses ready for the whole
    // block, which cost a short block more than the loop saved.
    template <class Block>
    int stepRun(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n, int numSamples) noexcept;
    template <class Block>
    TRV_NOINLINE int stepRunBase(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n,
                                 int numSamples) noexcept;
    template <class Block>
    TRV_NOINLINE TRV_TARGET_AVX2 int stepRunWide(Block& b, BlockPeaks& peaks, Telemetry& telemetry, int n,
                                                 int numSamples) noexcept;
    // Whether a run may take the plain-key detector: no sidechain, and the external key, both key
    // filters and the RMS blend off.
    template <class Block>
    static bool takesPlainKey(const Block& b) noexcept;
    // Steps the ramps through a gliding run of at most `length` samples, a set of controls per
    // sample; returns the run's length.
    template <class Block>
    int glideControls(Block& b, int length) noexcept;
    // Steps the ramps through a run of `length` samples in which only the output half's ramps
    // glide: their values per sample, while the detector keeps the block's controls.
    template <class Block>
    void glideOutputs(Block& b, int length) noexcept;

    // Detector half: key filters and peak followers, then the gain computers.
    template <class Block, bool plainKey, bool gliding>
    void detectRun(Block& b, DetectedRun& detected, int n0, int length) noexcept;
    template <class Block, bool plainKey, bool gliding>
    void followRun(Block& b, DetectedRun& detected, int n0, int length) noexcept;
    // The gain computers; a plain key's unheard filters catch up with the run here.
    template <class Block, bool plainKey, bool gliding>
    void reduceRun(Block& b, DetectedRun& detected, int length) noexcept;
    // followRun's loop, over controls per sample while gliding, else the one set at controls[0];
    // the inputs start at the run's first sample.
    template <typename Sample, bool stereoAudio, bool plainKey, bool gliding, class Select>
    static void followSamples(const Controls* controls, KeyFilters& keyFilters, Followers& followers,
                              const Sample* in0, const Sample* in1, const Sample* sc0, const Sample* sc1,
                              int length, DetectedRun& detected) noexcept;
    // The same with one set of controls, out of line, for baseline x86-64 and for AVX2.
    template <typename Sample, bool stereoAudio, bool plainKey>
    static void followHeld(const Controls& c, KeyFilters& keyFilters, Followers& followers, const Sample* in0,
                           const Sample* in1, const Sample* sc0, const Sample* sc1, int length,
                           DetectedRun& detected) noexcept;
    template <typename Sample, bool stereoAudio, bool plainKey>
    TRV_TARGET_AVX2 static void followHeldWide(const Controls& c, KeyFilters& keyFilters,
                                               Followers& followers, const Sample* in0, const Sample* in1,
                                               const Sample* sc0, const Sample* sc1, int length,
                                               DetectedRun& detected) noexcept;
    // The levels the gain computers take, a row per gain computer, and their target reductions over
    // `rows` rows: gainLevels writes the levels into level and into logarithm, where targetsOfRun
    // turns them into the targets in place. (A run of fully linked channels that share one gain
    // computer takes linkedRun instead.)
    template <class Block, bool gliding>
    void gainLevels(const Block& b, const double (*levels)[2], int length, double (*level)[runLength],
                    double (*logarithm)[runLength]) const noexcept;
    template <class Block, bool gliding>
    void targetsOfRun(const Block& b, const double (*level)[runLength], int rows, int length,
                      double (*target)[runLength]) const noexcept;

    // Output half, over rows of runLength samples: the run's inputs and heard keys, the look-ahead
    // line, the gain reduction, the fade, makeup and the output stage, trim, listen and bypass and
    // the output, then the history frames.
    template <class Block, bool gliding>
    void emitRun(Block& b, const DetectedRun& d, BlockPeaks& peaks, Telemetry& telemetry, int n0,
                 int length) noexcept;
    // The run's inputs and heard keys into rows (both inputs, both keys).
    template <class Block>
    void takeInputs(Block& b, const DetectedRun& d, int n0, int length, double* const* rows) const noexcept;
    // The inputs and heard keys through the look-ahead line: gives the run's inputs and their
    // delayed rows; local holds rows the line cannot lend.
    template <class Block>
    void delayRun(Block& b, const DetectedRun& d, int n0, int length, double (*local)[runLength],
                  const double** input, const double** r, const double** rKey) noexcept;
    template <class Block>
    void applyReduction(const DetectedRun& d, BlockPeaks& peaks, int length, const double* const* r,
                        double (*reduced)[runLength], double* grNow, const double** comp) const noexcept;
    template <class Block, bool gliding>
    bool stepFade(Block& b, int length, double* fades) const noexcept;
    template <class Block, bool gliding>
    void outputStageRun(Block& b, BlockPeaks& peaks, int length, const double* const* comp,
                        const double* const* r, double (*wet)[runLength], double (*out)[runLength]) noexcept;
    template <class Block, bool gliding>
    void finishOutputs(Block& b, int n0, int length, double (*out)[runLength], const double* fades,
                       bool fadeHeld, const double* const* r, const double* const* rKey) noexcept;
    // The run's input, output and key peaks, in one pass.
    template <class Block>
    void runPeaks(Block& b, const DetectedRun& d, BlockPeaks& peaks, int length, const double* const* input,
                  const double (*out)[runLength]) const noexcept;
    template <class Block>
    void historyFrames(Block& b, Telemetry& telemetry, const DetectedRun& d, int n0, int length,
                       const double* const* r, const double* const* comp, const double* grNow) noexcept;

    // Picks the block's work for the channels present.
    template <typename Sample>
    void route(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
               const ParamSnapshot& snapshot, Telemetry& telemetry) noexcept;
    // Whether both rows hold only finite samples, in the build the engine runs.
    template <typename Sample>
    bool allFiniteIn(const Sample* x, const Sample* y, int numSamples) const noexcept;
    // Zeroes the non-finite main input in place and routes the block, through a cleaned sidechain
    // where the sidechain holds non-finite samples.
    template <typename Sample>
    void routeCleaned(Sample* in0, Sample* in1, const Sample* sc0, const Sample* sc1, int numSamples,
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
    // Two steps of both unheard key filters and of the mean square, for catching up a plain key.
    struct UnheardPairs
    {
        TwoSteps hp, lp;
        LanePair q2, qc, rmsCoef;
        static UnheardPairs design(const Controls& c) noexcept;
        void advance(KeyFilters& f, LanePair& meanSquare, const double* key0, const double* key1,
                     bool stepFilters) const noexcept;
    };
    // The terms a plain key's catch-up is designed from: the key filters' controls and the sample
    // rate's mean-square coefficient.
    struct UnheardKey
    {
        double hpG, hpInverse, lpG, lpInverse, rmsCoef;
    };
    // UnheardPairs, and both filters' steps in four lanes, kept for the terms they were designed
    // from: those hold for as long as the sample rate and the key filters' controls do, so a run
    // only compares them.
    struct UnheardDesign
    {
        UnheardKey key;
        UnheardPairs pairs;
        alignas(32) double bothSteps[8][4];
    };
    // The design for c's terms, made anew only when they differ from the kept one's.
    const UnheardDesign& unheardFor(const Controls& c) noexcept;
    void designUnheard(const UnheardKey& key) noexcept;
    // One gain computer through a run with one set of controls, its reductions into gr; with
    // catchUp, the unheard key filters and mean square of a plain key come along (keys the run's).
    // A quiet run's targets are all 0, and target is not read.
    template <bool catchUp, bool quiet>
    static void gainsOfRun(const Controls& controls, const UnheardDesign& unheardDesign, ChannelState& state,
                           const double* target, int length, double* gr, KeyFilters& keyFilters,
                           LanePair& meanSquare, const double (*keys)[2]) noexcept;
    // The same out of line, for baseline x86-64 and for AVX2.
    template <bool catchUp>
    static void sharedGains(const Controls& c, const UnheardDesign& unheardDesign, ChannelState& state,
                            const double* target, int length, double* gr, KeyFilters& keyFilters,
                            LanePair& meanSquare, const double (*keys)[2]) noexcept;
    template <bool catchUp>
    TRV_TARGET_AVX2 static void sharedGainsWide(const Controls& c, const UnheardDesign& unheardDesign,
                                                ChannelState& state, const double* target, int length,
                                                double* gr, KeyFilters& keyFilters, LanePair& meanSquare,
                                                const double (*keys)[2]) noexcept;
    // A run with one set of controls whose fully linked stereo channels share one gain computer (both
    // in the same state): its levels from the followers' (both lanes per sample), their logarithms and
    // targets, and the gains into gr, with a plain key's catch-up where catchUp. All in one call per
    // build, so that the run's caller keeps its values across one call instead of four.
    template <bool catchUp>
    static void linkedRunOf(const Controls& c, const UnheardDesign& unheardDesign, ChannelState& state,
                            const double (*levels)[2], int length, double* gr, KeyFilters& keyFilters,
                            LanePair& meanSquare, const double (*keys)[2]) noexcept;
    template <bool catchUp>
    static void linkedRun(const Controls& c, const UnheardDesign& unheardDesign, ChannelState& state,
                          const double (*levels)[2], int length, double* gr, KeyFilters& keyFilters,
                          LanePair& meanSquare, const double (*keys)[2]) noexcept;
    template <bool catchUp>
    TRV_TARGET_AVX2 static void linkedRunWide(const Controls& c, const UnheardDesign& unheardDesign,
                                              ChannelState& state, const double (*levels)[2], int length,
                                              double* gr, KeyFilters& keyFilters, LanePair& meanSquare,
                                              const double (*keys)[2]) noexcept;
    // The last single step of the catch-up, for a run of odd length.
    static void catchUpLast(const Controls& c, KeyFilters& f, LanePair& meanSquare,
                            const double* key) noexcept;
    // One step of a key filter, with its band and low outputs.
    static void filterStep(double g, double inverse, LanePair& ic1, LanePair& ic2, LanePair input,
                           LanePair& band, LanePair& low) noexcept;
    // Brings both key filters and the mean square through a run of a plain key after the detector
    // has used it: with the filters and the RMS blend off they are not heard, but they must be where
    // they would be when one is switched on.
    static void catchUpUnheard(const Controls& c, const UnheardDesign& unheardDesign, KeyFilters& f,
                               LanePair& meanSquare, const double (*keys)[2], int length,
                               bool wideBuild) noexcept;
    // The filters' part of it for `pairs` pairs of samples, in four lanes, where the processor has AVX2.
    TRV_TARGET_AVX2 static void catchUpPairsWide(const UnheardDesign& unheardDesign, KeyFilters& f,
                                                 const double (*keys)[2], int pairs) noexcept;
    // Key gain and filters for both detector channels at once; returns the filtered keys.
    // A plain key (no sidechain, no external key, both key filters and the RMS blend off) skips
    // the tests of those controls; the arithmetic is the same.
    template <bool plainKey>
    static LanePair filterKeys(const Controls& c, KeyFilters& f, LanePair x, LanePair s) noexcept;
    // The peak followers with their zero-crossing hold and the RMS blend; returns the levels. held
    // is the mask of the lanes whose hold count is above 0, carried from sample to sample.
    // Select picks by mask: Select::pick(mask, a, b) is LanePair::select(mask, a, b).
    template <bool plainKey, class Select>
    static LanePair followKeys(const Controls& c, Followers& f, LanePair& held, LanePair z) noexcept;
    static double targetReduction(const Controls& c, double overshootDb) noexcept;
    // The target reductions of a run with one set of controls, in place over the logarithms of the
    // levels.
    static void heldTargets(const Controls& c, const double* level, int length, double* target) noexcept;
    // The attack law's terms that come from the controls alone: its gains per dB and per dB
    // squared still to reduce, and its cap, all scaled by the attack coefficient.
    struct AttackTerms
    {
        double linear, quadratic, limit;
        static AttackTerms of(const Controls& c) noexcept;
    };
    static void computeGain(const Controls& c, ChannelState& ch, double target) noexcept;
    // With the attack's terms made once for a run; c is Controls or any type with the gain
    // computer's fields of it.
    template <class GainControls>
    static void computeGain(const GainControls& c, const AttackTerms& terms, ChannelState& ch,
                            double target) noexcept;

    double sampleRate = 48000.0;
    int osIndex = 2;
    bool wide = false; // the AVX2 build of the block's work is used
    EngineRamps ramps;
    Controls controls{}; // the ramps' present values, kept by every block
    // The plain key's catch-up design; its key starts as NaN, which no controls' terms match.
    UnheardDesign unheard{{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0, 0.0}, {}, {}};

    double fadeGain = 1.0;
    // The look-ahead line, a ring of delayLength samples per row: both inputs and both keys.
    static constexpr int delayRows = 4;
    std::vector<double> delayLine;
    double* delayRow(int row) noexcept { return delayLine.data() + (size_t)row * delayLength; }
    int writeIndex = 0;
    // The look-ahead in samples for the last block's choice and rate, worked out when either moves.
    float lookaheadChoice = std::numeric_limits<float>::quiet_NaN();
    double lookaheadRate = 0.0;
    int lookaheadLength = 0;
    std::array<OversamplingFilter, 4> filters;
    // Cleaned sidechain pieces, two channels of sidechainPiece samples in either sample type.
    static constexpr int sidechainPiece = 1024;
    std::vector<float> sidechainFloat;
    std::vector<double> sidechainDouble;
    // The gain computers' states (gr and slow); the key detector's part of each channel lives in
    // the lanes below, except for channel 1's while the key is mono (see keyLanesStereo).
    std::array<ChannelState, 2> channels{};
    // The key filters, peak followers and last filtered keys of both detector channels, kept in the
    // lanes the detector works on from block to block: packing and unpacking them cost a short block
    // more than its own detector work. While the key is mono, lane 1 restarts each block as a copy of
    // lane 0 and channel 1's own key state waits in channels[1] until the key is stereo again.
    KeyFilters keyLanes{};
    Followers followerLanes{};
    LanePair lastKeyLanes{};
    bool keyLanesStereo = true;
    // The lanes from the key parts of two channels' records, and one lane back into a record's.
    void keyLanesFrom(const ChannelState& left, const ChannelState& right) noexcept;
    void keyLaneInto(int lane, ChannelState& s) const noexcept;
    // The last 24 look-ahead-delayed input and key samples of both channels, in rings whose slot
    // frameIndex holds the oldest: bypass and listen hear them 24 samples late.
    double dryHistory[2][outputDelay]{};
    double keyHistory[2][outputDelay]{};
    // While listen and bypass are off the rings are not kept: from look-ahead line position
    // ringsInLine on, rows 0 and 1 (dry) and 2 and 3 (key) of the first ringsInLineLanes channels
    // hold what they would. -1 when the rings themselves are up to date.
    int ringsInLine = -1;
    int ringsInLineLanes = 2;
    // Brings the rings up to date from the line, slot `at` taking the oldest sample.
    void fillRingsFromLine(int at) noexcept;
    OutputStage stage;
    // The first seven fields of the history frames made in the last 24 samples, a ring per field.
    static constexpr int pendingFields = 7;
    float pending[pendingFields][outputDelay]{};
    unsigned pendingSilent = (1u << pendingFields) - 1; // a bit per row of pending that is all 0
    int pendingAt = 0; // the slot of pending the next sample's frame comes from
    int frameIndex = 0;
};

} // namespace trv
