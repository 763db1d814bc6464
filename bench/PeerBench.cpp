// Times TORVIK and the open-source stereo compressors a Linux producer would reach for on the same
// minute of synthesised mix, in 512-frame blocks at 48 kHz, and prints the cost per stereo frame.
// TORVIK runs as its processor class directly; the peers are LV2 plug-ins from Debian's packages,
// hosted through lilv. A peer whose bundle is not installed is listed as such and skipped.

#include "DemoSignal.h"
#include "LevelPlot.h"
#include "Lv2Host.h"
#include "engine/Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double programSeconds = 60.0;
constexpr double checkSeconds = 10.0;

// A minute of drums, bass and room noise, made once and held in memory for every contender.
const juce::AudioBuffer<float>& program()
{
    static const auto audio = trv::synthesiseDemoSignal(sampleRate, programSeconds);
    return audio;
}

// One line of the final table.
struct Row
{
    std::string label;
    std::string problem;      // why it could not be entered
    double nsPerFrame = -1.0; // < 0 until measured
    double levelChangeDb = 0.0;
    bool entered = false;         // registered for timing
    std::function<void()> pass;   // one timed pass over the whole program
    std::vector<double> roundsNs; // ns per frame of each interleaved round
};

std::vector<Row> rows;

// Runs `frames` frames of the program from the start through `processBlock(start, frames, output)`
// block by block, and returns the output level minus the input level over them.
double levelChange(int frames, const std::function<void(int, int, float* const*)>& processBlock)
{
    juce::AudioBuffer<float> rendered(2, frames);
    for (int start = 0; start < frames; start += blockSize)
    {
        float* output[] = {rendered.getWritePointer(0, start), rendered.getWritePointer(1, start)};
        processBlock(start, std::min(blockSize, frames - start), output);
    }
    const int window = frames;
    return trv::windowLevelsDb(rendered, 0, window, 1)[0] - trv::windowLevelsDb(program(), 0, window, 1)[0];
}

// --- TORVIK -------------------------------------------------------------------------------------------

struct Setting
{
    int index;
    float value;
};

// The demo's drum-bus setting, which compresses the program audibly (TORVIK's defaults barely touch it).
const std::vector<Setting> drumBusSetting{{trv::idx::threshold, -22.0f}, {trv::idx::makeup, 2.0f},
                                          {trv::idx::ratio, 4.0f},       {trv::idx::attack, 30.0f},
                                          {trv::idx::release, 100.0f},   {trv::idx::knee, 3.0f},
                                          {trv::idx::mix, 90.0f},        {trv::idx::hp, 70.0f},
                                          {trv::idx::rms, 10.0f},        {trv::idx::drive, 18.0f}};

// The matched setting every contender compresses the program at: a -24 dB threshold, 4:1, 10 ms
// attack and 100 ms release, no makeup. The level changes in the table show how closely they match.
constexpr float matchedThresholdDb = -24.0f;
constexpr float matchedRatio = 4.0f;
constexpr float matchedAttackMs = 10.0f;
constexpr float matchedReleaseMs = 100.0f;
const std::vector<Setting> compressingSetting{{trv::idx::threshold, matchedThresholdDb},
                                              {trv::idx::ratio, matchedRatio},
                                              {trv::idx::attack, matchedAttackMs},
                                              {trv::idx::release, matchedReleaseMs}};

// The heaviest path: 8x oversampling with full colour, analog and the soft clipper.
const std::vector<Setting> heavySetting{
    {trv::idx::drive, 100.0f}, {trv::idx::analog, 1.0f}, {trv::idx::clip, 2.0f}};

class TorvikContender
{
public:
    explicit TorvikContender(const std::vector<Setting>& settings = {}, int oversampling = 2)
    {
        for (const auto& setting : settings)
            processor.setValue(setting.index, setting.value);
        processor.oversampling.store(oversampling);
        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
    }

    // Copies one block of the program in and processes it in place, as a host does.
    void processBlock(int start, int frames, float* const* output)
    {
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, frames);
        for (int channel = 0; channel < 2; ++channel)
            view.copyFrom(channel, 0, program(), channel, start, frames);
        processor.processBlock(view, midi);
        if (output != nullptr)
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::copy(output[channel], view.getReadPointer(channel), frames);
    }

    void processProgram()
    {
        const int total = program().getNumSamples();
        for (int start = 0; start < total; start += blockSize)
            processBlock(start, std::min(blockSize, total - start), nullptr);
    }

private:
    trv::Processor processor;
    juce::AudioBuffer<float> block{2, blockSize};
    juce::MidiBuffer midi;
};

// --- LV2 peers ----------------------------------------------------------------------------------------

struct PeerSetup
{
    std::string label;
    std::string uri;
    // Changes controls away from their defaults; false, with a reason, when that is not possible.
    std::function<bool(trv::Lv2Peer&, std::string&)> configure;
};

bool keepDefaults(trv::Lv2Peer&, std::string&)
{
    return true;
}

// Sets each named control, or says which one the plug-in lacks.
bool setControls(trv::Lv2Peer& peer, std::string& problem,
                 std::initializer_list<std::pair<const char*, float>> controls)
{
    for (const auto& [symbol, value] : controls)
        if (!peer.setControl(symbol, value))
        {
            problem = std::string("has no control ") + symbol;
            return false;
        }
    return true;
}

float gainOfDb(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// The matched setting in each peer's own units.
const std::vector<PeerSetup> compressingSetups{
    {"x42 darc (stereo), compressing", "http://gareus.org/oss/lv2/darc#stereo",
     [](trv::Lv2Peer& peer, std::string& problem)
     {
         // Its ratio runs from 0 (none) to 1 (limiting) as the curve's slope, 1 - 1 / ratio; its
         // times are in seconds. It applies its own makeup gain (unity at -10 dBFS), which it has no
         // control to switch off, so its level change reads some 8 dB above the others' while it
         // reduces the same.
         return setControls(peer, problem,
                            {{"threshold", matchedThresholdDb},
                             {"Ratio", 1.0f - 1.0f / matchedRatio},
                             {"attack", matchedAttackMs * 0.001f},
                             {"release", matchedReleaseMs * 0.001f}});
     }},
    {"Calf Compressor, compressing", "http://calf.sourceforge.net/plugins/Compressor",
     [](trv::Lv2Peer& peer, std::string& problem)
     {
         return setControls(peer, problem,
                            {{"threshold", gainOfDb(matchedThresholdDb)},
                             {"ratio", matchedRatio},
                             {"attack", matchedAttackMs},
                             {"release", matchedReleaseMs}});
     }},
    {"LSP Compressor Stereo, compressing", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
     [](trv::Lv2Peer& peer, std::string& problem)
     {
         return setControls(peer, problem,
                            {{"al", gainOfDb(matchedThresholdDb)},
                             {"cr", matchedRatio},
                             {"at", matchedAttackMs},
                             {"rt", matchedReleaseMs}});
     }},
};

const std::vector<PeerSetup> peerSetups{
    {"x42 darc (stereo)", "http://gareus.org/oss/lv2/darc#stereo", keepDefaults},
    {"Calf Compressor", "http://calf.sourceforge.net/plugins/Compressor", keepDefaults},
    {"LSP Compressor Stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo", keepDefaults},
    {"LSP Compressor Stereo, 10 ms look-ahead", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
     [](trv::Lv2Peer& peer, std::string& problem)
     {
         if (peer.setControl("sla", 10.0f))
             return true;
         problem = "has no look-ahead control";
         return false;
     }},
    {"LSP Limiter Stereo, 8x oversampling", "http://lsp-plug.in/plugins/lv2/limiter_stereo",
     [](trv::Lv2Peer& peer, std::string& problem)
     {
         // The heaviest 8x choice: the whole signal oversampled, three-lobe filters.
         const auto eightTimes = peer.scalePoint("ovs", "Full x8(3L)");
         if (eightTimes && peer.setControl("ovs", *eightTimes))
             return true;
         problem = "has no 8x oversampling choice";
         return false;
     }},
};

class PeerContender
{
public:
    explicit PeerContender(std::unique_ptr<trv::Lv2Peer> lv2Peer) : peer(std::move(lv2Peer))
    {
        peer->activate();
    }

    void processBlock(int start, int frames, float* const* output)
    {
        const float* input[] = {program().getReadPointer(0, start), program().getReadPointer(1, start)};
        peer->run(input, output != nullptr ? output : scratchPointers, frames);
    }

    void processProgram()
    {
        const int total = program().getNumSamples();
        for (int start = 0; start < total; start += blockSize)
        {
            const float* input[] = {program().getReadPointer(0, start), program().getReadPointer(1, start)};
            peer->run(input, scratchPointers, std::min(blockSize, total - start));
        }
    }

private:
    std::unique_ptr<trv::Lv2Peer> peer;
    juce::AudioBuffer<float> scratch{2, blockSize};
    float* scratchPointers[2] = {scratch.getWritePointer(0), scratch.getWritePointer(1)};
};

// --- Registration -------------------------------------------------------------------------------------

// Checks what the contender does to the first seconds, then registers the timing of whole passes over
// the program.
template <typename Contender>
void enter(std::shared_ptr<Contender> contender, const std::string& label)
{
    Row row{label, {}};
    row.entered = true;
    row.pass = [contender] { contender->processProgram(); };
    row.levelChangeDb =
        levelChange((int)(checkSeconds * sampleRate), [&](int start, int frames, float* const* out)
                    { contender->processBlock(start, frames, out); });
    rows.push_back(row);

    benchmark::RegisterBenchmark(label.c_str(),
                                 [contender](benchmark::State& state)
                                 {
                                     for (auto _ : state)
                                         contender->processProgram();
                                     state.counters["frame"] =
                                         benchmark::Counter((double)program().getNumSamples(),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime();
}

void enterPeers(trv::Lv2World& world, const std::vector<PeerSetup>& setups)
{
    for (const auto& setup : setups)
    {
        std::string problem;
        auto peer = trv::Lv2Peer::create(world, setup.uri, sampleRate, blockSize, problem);
        if (peer != nullptr && !setup.configure(*peer, problem))
            peer.reset();
        if (peer == nullptr)
        {
            std::printf("%s: %s (%s), skipped\n", setup.label.c_str(), problem.c_str(), setup.uri.c_str());
            rows.push_back({setup.label, problem});
            continue;
        }
        enter(std::make_shared<PeerContender>(std::move(peer)), setup.label);
    }
}

// The console output as usual, plus the measured time per frame kept for the table.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    TableReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            for (auto& row : rows)
                if (row.label == run.run_name.function_name)
                    row.nsPerFrame = run.real_accumulated_time * 1.0e9 /
                                     ((double)run.iterations * program().getNumSamples());
        }
    }
};

void printTable()
{
    const double realTimeNs = 1.0e9 / sampleRate;
    std::printf("\n%.0f s stereo program at %.0f Hz in %d-frame blocks\n", programSeconds, sampleRate,
                blockSize);
    std::printf("%-42s %16s %12s %14s\n", "contender", "ns/stereo frame", "x real time", "level change");
    for (const auto& row : rows)
    {
        if (row.nsPerFrame < 0.0)
        {
            std::printf("%-42s %16s   %s\n", row.label.c_str(), "-",
                        row.entered ? "not run (filtered out)" : row.problem.c_str());
            continue;
        }
        std::printf("%-42s %16.1f %12.0f %11.1f dB\n", row.label.c_str(), row.nsPerFrame,
                    realTimeNs / row.nsPerFrame, row.levelChangeDb);
    }
    std::printf(
        "(level change: output minus input RMS over the first %.0f s, a check that each one processed)\n",
        checkSeconds);
}

// The host machine's speed drifts while the contenders run one after the other, which skews the
// table above. Here every contender that ran processes the program once per round, all in each
// round, and the median of the rounds is compared with TORVIK compressing at the matched setting.
void printInterleaved(int rounds)
{
    std::vector<Row*> measured;
    for (auto& row : rows)
        if (row.nsPerFrame >= 0.0 && row.pass)
            measured.push_back(&row);
    if (measured.empty())
        return;
    const double frames = program().getNumSamples();
    for (int round = 0; round < rounds; ++round)
        for (auto* row : measured)
        {
            const auto start = std::chrono::steady_clock::now();
            row->pass();
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            row->roundsNs.push_back(took.count() / frames);
        }

    auto median = [](std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double reference = median(measured.front()->roundsNs);
    std::printf("\nInterleaved: each contender once per round, median of %d rounds\n", rounds);
    std::printf("%-42s %16s %20s\n", "contender", "ns/stereo frame", "x first contender");
    for (auto* row : measured)
    {
        const double ns = median(row->roundsNs);
        std::printf("%-42s %16.1f %20.2f\n", row->label.c_str(), ns, ns / reference);
    }
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    program();
    trv::Lv2World world;
    // The headline: every contender compressing at the matched setting, TORVIK first, so the
    // interleaved table compares each with it.
    enter(std::make_shared<TorvikContender>(compressingSetting), "TORVIK, compressing");
    enterPeers(world, compressingSetups);
    enter(std::make_shared<TorvikContender>(), "TORVIK (default settings)");
    enter(std::make_shared<TorvikContender>(drumBusSetting), "TORVIK, drum-bus setting");
    enter(std::make_shared<TorvikContender>(heavySetting, 3), "TORVIK, 8x colour+analog+soft clip");
    enterPeers(world, peerSetups);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable();
    printInterleaved(9);
    for (auto& row : rows)
        row.pass = nullptr;
    benchmark::ClearRegisteredBenchmarks(); // the contenders go while the LV2 world and JUCE still exist
    benchmark::Shutdown();
    return 0;
}
