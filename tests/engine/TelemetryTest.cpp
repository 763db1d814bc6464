// The telemetry block: recording switch, the FIFO's no-overwrite rule and counter wrap, mono
// duplication, the clip latch rules and the key fields.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <thread>

using namespace trv;
using namespace trv::test;

namespace
{

// A ramp input whose samples name their own position, so frames can be traced back.
std::vector<double> positions(int start, int length)
{
    // The 1e-5 step keeps neighbours distinct after narrowing to float, even near 1.0 where floats
    // lie about 1e-7 apart; start 5000 gives 0.05, 0.05001 and so on.
    std::vector<double> out((size_t)length);
    for (int n = 0; n < length; ++n)
        out[(size_t)n] = (start + n) * 1e-5;
    return out;
}

// The threshold lies above what the tests sharing this snapshot feed in, so compL can equal inL
// exactly and a frame's input value identifies its sample.
const ParamSnapshot quietSettings = snapshotWith({{idx::threshold, 10}});

TEST(Telemetry, NothingIsWrittenWhileNotRecording)
{
    EngineRig rig(48000, quietSettings);
    rig.runMono(programme(48000, 48000, 0), quietSettings);
    EXPECT_EQ(rig.telemetry->writeCount.load(), 0u);
    EXPECT_EQ(rig.telemetry->available(), 0u);
    // The meters run regardless.
    EXPECT_GT(Telemetry::take(rig.telemetry->inPeakL), 0.0f);
}

TEST(Telemetry, StalledReaderLosesFramesButNoneIsOverwritten)
{
    EngineRig rig(48000, quietSettings);
    rig.telemetry->recording = true;
    // More samples than the ring holds: with nobody reading, it fills once and the remaining
    // frames are dropped.
    const int first = 40000;
    rig.runMono(positions(0, first), quietSettings, 512);
    ASSERT_EQ(rig.telemetry->available(), Telemetry::capacity);

    std::vector<HistoryFrame> frames(Telemetry::capacity);
    ASSERT_EQ(rig.telemetry->read(frames.data(), (int)Telemetry::capacity), (int)Telemetry::capacity);
    // Frame k describes output sample k, made from input sample k - 24: the oldest frames survived.
    for (int k = 24; k < (int)Telemetry::capacity; ++k)
        ASSERT_FLOAT_EQ(frames[(size_t)k].inL, (float)((k - 24) * 1e-5)) << k;

    // Reading resumed: new frames flow again, from the audio after the gap.
    rig.runMono(positions(first, 1000), quietSettings, 500);
    ASSERT_EQ(rig.telemetry->available(), 1000u);
    ASSERT_EQ(rig.telemetry->read(frames.data(), 10), 10);
    // The 24-sample delay kept running during the gap, so the first new frame describes input
    // sample 40000 - 24 = 39976, not the one after the last stored frame.
    EXPECT_FLOAT_EQ(frames[0].inL, (float)((first - 24) * 1e-5));
}

TEST(Telemetry, CountersWrapAroundWithoutLosingPositions)
{
    EngineRig rig(48000, quietSettings);
    rig.telemetry->recording = true;
    // 101 writes bring the counter from 0xffffff9b to 0, so 600 frames leave it at 499.
    const std::uint32_t nearTop = 0xffffffffu - 100u;
    // Equal counters mean an empty ring, so both are moved together and before any audio runs.
    rig.telemetry->writeCount = nearTop;
    rig.telemetry->readCount = nearTop;
    rig.runMono(positions(0, 600), quietSettings, 128);
    EXPECT_EQ(rig.telemetry->writeCount.load(), nearTop + 600u);
    // Unsigned subtraction still gives the fill level across the wrap: 499 - 0xffffff9b is 600
    // modulo 2^32.
    ASSERT_EQ(rig.telemetry->available(), 600u);
    std::vector<HistoryFrame> frames(600);
    ASSERT_EQ(rig.telemetry->read(frames.data(), 600), 600);
    for (int k = 24; k < 600; ++k)
        ASSERT_FLOAT_EQ(frames[(size_t)k].inL, (float)((k - 24) * 1e-5)) << k;
}

// One audio thread writing, one reader draining at its own pace: every frame the reader sees is
// whole and in order, whatever was dropped while the ring was full.
TEST(Telemetry, ConcurrentReaderSeesOrderedWholeFrames)
{
    EngineRig rig(48000, quietSettings);
    rig.telemetry->recording = true;
    const int blocks = 400, blockSize = 256;
    std::atomic<bool> done{false};

    // Only this thread runs the engine; until the join, the test's own thread touches nothing but
    // the telemetry.
    std::thread audio(
        [&]
        {
            for (int b = 0; b < blocks; ++b)
            {
                // Paced so that a reader starved by a busy machine never makes the ring drop frames
                // (dropping is right for the plug-in, but this test follows every frame).
                while (rig.telemetry->available() > Telemetry::capacity - (std::uint32_t)blockSize)
                    std::this_thread::yield();
                // Equal channels make a torn frame visible: its inL and inR would disagree.
                auto left = positions(b * blockSize, blockSize), right = left;
                rig.run<double>(&left, &right, nullptr, nullptr, quietSettings, blockSize);
            }
            done = true;
        });

    std::vector<HistoryFrame> frames(700);
    float previous = -1.0f;
    int seen = 0;
    bool ordered = true, whole = true;
    // The order of the two checks matters: done is set after the last block, so an empty ring seen
    // after done means that every frame has been read.
    while (!done || rig.telemetry->available() > 0)
    {
        const int got = rig.telemetry->read(frames.data(), (int)frames.size());
        for (int i = 0; i < got; ++i)
        {
            const auto& f = frames[(size_t)i];
            // The first 25 frames carry 0 (24 from the delay, then sample 0 of the ramp), so
            // repeats are accepted only until a value above 0 appears; after that each value must
            // be strictly larger.
            ordered = ordered && (f.inL > previous || (previous <= 0.0f && f.inL == 0.0f));
            whole = whole && f.inL == f.inR && f.compL == f.inL;
            previous = std::max(previous, f.inL);
        }
        seen += got;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_GT(seen, 0);
    // The last frame, 102399, describes input sample 102399 - 24 = 102375, so the reader must end
    // on 1.02375.
    EXPECT_FLOAT_EQ(previous, (float)((blocks * blockSize - 25) * 1e-5));
}

TEST(Telemetry, MonoBusDuplicatesTheSecondChannel)
{
    // Low enough for the programme to be compressed, so comparing compL with compR covers reduced
    // samples too.
    const auto snapshot = snapshotWith({{idx::threshold, -30}});
    EngineRig rig(48000, snapshot);
    rig.telemetry->recording = true;
    rig.runMono(programme(4000, 48000, 0), snapshot);
    auto& t = *rig.telemetry;
    const float inL = Telemetry::take(t.inPeakL), inR = Telemetry::take(t.inPeakR);
    const float outL = Telemetry::take(t.outPeakL), outR = Telemetry::take(t.outPeakR);
    EXPECT_GT(inL, 0.0f);
    EXPECT_EQ(inL, inR);
    EXPECT_EQ(outL, outR);
    EXPECT_EQ(Telemetry::take(t.inPeakL), 0.0f); // taking resets
    std::vector<HistoryFrame> frames(4000);
    ASSERT_EQ(t.read(frames.data(), 4000), 4000);
    bool reduced = false;
    for (const auto& f : frames)
    {
        ASSERT_EQ(f.inL, f.inR);
        ASSERT_EQ(f.compL, f.compR);
        reduced = reduced || f.gr > 0.0f;
    }
    EXPECT_TRUE(reduced);
}

// One row of the clip latch table: a constant input on the left channel, silence on the right, and
// whether takeClip must then report a clip.
struct LatchCase
{
    const char* what;
    std::vector<Setting> settings;
    double input;
    bool latched;
};

TEST(Telemetry, ClipLatchIgnoresBypassedAndListenedBlocks)
{
    // 1.0 latches and 0.99 does not, so full scale itself counts. With the clipper on, 0.9 is
    // enough, so the latch does not depend on reaching full scale alone.
    const LatchCase cases[] = {
        {"full scale output", {{idx::threshold, 10}}, 1.0, true},
        {"below full scale", {{idx::threshold, 10}}, 0.99, false},
        {"bypassed", {{idx::threshold, 10}, {idx::bypass, 1}}, 1.0, false},
        {"listening", {{idx::threshold, 10}, {idx::listen, 1}}, 1.0, false},
        {"clipper engaged", {{idx::threshold, 10}, {idx::clip, 2}}, 0.9, true},
        {"clipper engaged while bypassed",
         {{idx::threshold, 10}, {idx::clip, 2}, {idx::bypass, 1}},
         0.9,
         false},
    };
    for (const auto& lc : cases)
    {
        const auto snapshot = snapshotWith(lc.settings);
        // A fresh engine for each row keeps the previous row's latch and delayed samples out of
        // the result.
        EngineRig rig(48000, snapshot);
        std::vector<double> left(2000, lc.input), right(2000, 0.0);
        rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
        EXPECT_EQ(rig.telemetry->takeClip(), lc.latched) << lc.what;
        EXPECT_FALSE(rig.telemetry->takeClip()) << lc.what;
    }
}

TEST(Telemetry, KeyFieldsCarryTheRawSidechainUnlessTheKeyIsExternal)
{
    const int length = 2000;
    // The two keys start 0.05 apart, so swapped channels would fail the comparison below.
    auto key0 = positions(0, length), key1 = positions(5000, length);
    const auto internal = snapshotWith({{idx::threshold, 10}});
    EngineRig rig(48000, internal);
    rig.telemetry->recording = true;
    std::vector<double> left(length, 0.0), right(length, 0.0);
    // The main input is silent, so the ramps in keyL and keyR can only come from the sidechain,
    // although the snapshot does not select it as the key.
    rig.run<double>(&left, &right, &key0, &key1, internal);
    std::vector<HistoryFrame> frames((size_t)length);
    ASSERT_EQ(rig.telemetry->read(frames.data(), length), length);
    for (int k = 24; k < length; ++k)
    {
        // Key values share the input's 24-sample delay: frame 24 holds key sample 0.
        ASSERT_FLOAT_EQ(frames[(size_t)k].keyL, (float)key0[(size_t)(k - 24)]);
        ASSERT_FLOAT_EQ(frames[(size_t)k].keyR, (float)key1[(size_t)(k - 24)]);
    }
    EXPECT_EQ(Telemetry::take(rig.telemetry->keyPeak), 0.0f); // the internal key is the silent input
}

TEST(Telemetry, ReductionInFramesNeverExceedsRange)
{
    // A level 40 dB over the threshold would ask for 36 dB of reduction at ratio 10; the range of
    // 6 must hold it back.
    const auto snapshot = snapshotWith({{idx::threshold, -50}, {idx::ratio, 10}, {idx::range, 6}});
    EngineRig rig(48000, snapshot);
    rig.telemetry->recording = true;
    auto left = programme(20000, 48000, 0, 1.0), right = programme(20000, 48000, 1, 1.0);
    rig.run<double>(&left, &right, nullptr, nullptr, snapshot);
    std::vector<HistoryFrame> frames(20000);
    ASSERT_EQ(rig.telemetry->read(frames.data(), 20000), 20000);
    float most = 0.0f;
    for (const auto& f : frames)
        most = std::max(most, f.gr);
    EXPECT_LE(most, 6.0f);
    // Without this lower bound the limit would also hold if nothing were compressed.
    EXPECT_GT(most, 5.0f);
    EXPECT_LE(Telemetry::take(rig.telemetry->grPeak), 6.0f);
}

// The first frames of a recording describe the 24 samples before it: the same frames an engine
// that recorded all along made, also where the last unrecorded audio had no reduction and no key
// after a stretch with both.
TEST(Telemetry, FramesFromBeforeRecordingStartsMatchAnEngineThatRecordedAllAlong)
{
    const auto snapshot = snapshotWith({{idx::threshold, -30}, {idx::ratio, 4}});
    struct Phase
    {
        int length;
        double level;
        bool sidechain;
    };
    // A loud keyed stretch, a long silence, 37 more silent samples, then the loud phase that both
    // engines record. 37 is no multiple of the block sizes used, and the 24 samples of history
    // span at least four blocks at size 7 but lie inside one at 130.
    static const Phase phases[] = {
        {3000, 1.0, true}, {24000, 0.0, false}, {37, 0.0, false}, {600, 1.0, true}};
    for (const int blockSize : {7, 32, 130, 500})
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
        EngineRig always(48000, snapshot), late(48000, snapshot);
        always.telemetry->recording = true;
        std::vector<HistoryFrame> expected, got;
        for (size_t p = 0; p < std::size(phases); ++p)
        {
            const Phase& phase = phases[p];
            const bool last = p + 1 == std::size(phases);
            // Late skips all but the last phase, yet its first 24 frames must describe the silence
            // before it.
            late.telemetry->recording = last;
            auto left = programme(phase.length, 48000, 0, phase.level);
            auto right = programme(phase.length, 48000, 1, phase.level);
            auto key0 = programme(phase.length, 48000, 2), key1 = programme(phase.length, 48000, 3);
            auto left2 = left, right2 = right;
            always.run<double>(&left, &right, phase.sidechain ? &key0 : nullptr,
                               phase.sidechain ? &key1 : nullptr, snapshot, blockSize);
            late.run<double>(&left2, &right2, phase.sidechain ? &key0 : nullptr,
                             phase.sidechain ? &key1 : nullptr, snapshot, blockSize);
            // Draining after each phase keeps the ring from filling up and leaves only the last
            // phase's 600 frames in expected.
            expected.assign((size_t)always.telemetry->available(), {});
            always.telemetry->read(expected.data(), (int)expected.size());
        }
        got.assign((size_t)late.telemetry->available(), {});
        late.telemetry->read(got.data(), (int)got.size());
        ASSERT_EQ(got.size(), expected.size());
        // Bytes are compared, so even 0.0 and -0.0 count as different.
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(std::memcmp(&got[k], &expected[k], sizeof(HistoryFrame)), 0) << "frame " << k;
    }
}

} // namespace
