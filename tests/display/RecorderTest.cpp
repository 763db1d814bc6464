/*
 * Takes the level history from raw audio frames to painted pixels and checks each stage with known
 * signals. Frames reach a Recorder through consume, or through pull from the processor's telemetry
 * ring; they become one point per millisecond in the ring live, and bucketsFor and pointsMax group
 * those points for drawing and hovering. Graph feeds consume directly, Feed goes through the
 * telemetry ring, and Screen keeps one image between frames so that partial repaints can be
 * compared with whole ones. The sample rate must be stored before the first frame, as it sets how
 * many frames make a point.
 */
#include "display/Recorder.h"
#include "engine/Processor.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{

// Input and compressed go in as pairs of opposite sign. A point keeps the largest magnitude, so
// both halves of a pair give the same level. The output repeats the input.
HistoryFrame frameOf(float input, float compressed = 0.0f, float gr = 0.0f)
{
    return {input, -input, 0.0f, 0.0f, compressed, -compressed, gr, input};
}

// A graph whose points are appended one at a time at a sample rate of 48 kHz.
struct Graph
{
    Graph() { processor.sampleRate.store(48000.0); }

    void addPoint(float input, float compressed = 0.0f)
    {
        // 48 frames at 48 kHz are exactly 1 ms, so each call completes one point and leaves no
        // part of another behind. Another rate in this processor would break that.
        for (int i = 0; i < 48; ++i)
            recorder.consume(frameOf(input, compressed));
        recorder.countNewPoints();
    }

    Processor processor;
    // Built from processor, so it has to be declared after it.
    Recorder recorder{processor};
};

TEST(RecorderDecimation, MakesOnePointPerMillisecondAtEveryRate)
{
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        Processor processor;
        processor.sampleRate.store(rate);
        Recorder recorder(processor);
        // At 22050 Hz a point takes 22.05 frames on average, the fewest of these rates. The 17
        // extra frames are fewer than that, so a 3001st point is begun but not finished at any
        // rate here.
        const int frames = (int)rate * 3 + 17; // three seconds and a few frames of the next point
        for (int n = 0; n < frames; ++n)
            recorder.consume(frameOf(0.1f));
        // This is the first call after all the frames, so it reports the whole batch. The count is
        // expected modulo the ring size, so one call can only tell apart batches shorter than a
        // full ring.
        EXPECT_EQ(recorder.countNewPoints(), 3000 % Recorder::ringSize) << rate;
        EXPECT_EQ(recorder.liveCount, 3000) << rate;
        EXPECT_EQ(recorder.live.writeIndex, 3000) << rate;
    }
}

TEST(RecorderDecimation, EveryFrameCountsInExactlyOnePoint)
{
    // A spike in any one frame shows in exactly one point, whatever the rate's phase does.
    for (double rate : {22050.0, 44100.0, 88200.0, 192000.0})
        for (int spikeAt : {0, 1, 21, 22, 23, 44, 45, 1000, 4409})
        {
            Processor processor;
            processor.sampleRate.store(rate);
            Recorder recorder(processor);
            // The spike fills only one half of each pair, and its input is negative, so the 0.9
            // expected below also proves that magnitudes are taken. 5000 frames are enough to
            // finish the point holding frame 4409 at 192 kHz too, where it is the 23rd of 26.
            for (int n = 0; n < 5000; ++n)
                recorder.consume(n == spikeAt ? HistoryFrame{0.0f, -0.9f, 0.3f, 0.0f, 0.0f, 0.5f, 7.0f, 0.8f}
                                              : frameOf(0.01f, 0.005f));
            int spikes = 0;
            for (int i = 0; i < recorder.live.writeIndex; ++i)
            {
                const auto& p = recorder.live.points[(size_t)i];
                // Exact comparison works because a point carries the peak value itself and not an
                // average or a sum.
                if (p.input == 0.9f)
                {
                    ++spikes;
                    EXPECT_EQ(p.compressed, 0.5f);
                    EXPECT_EQ(p.key, 0.3f);
                    EXPECT_EQ(p.gainReduction, 7.0f);
                    EXPECT_EQ(p.output, 0.8f);
                }
            }
            EXPECT_EQ(spikes, 1) << rate << " frame " << spikeAt;
        }
}

TEST(RecorderDecimation, WhileInactiveFramesAreDropped)
{
    Graph graph;
    // The 48 frames sent while inactive must not be held back either: the next 48 have to give one
    // point, not two.
    graph.recorder.active = false;
    graph.addPoint(0.5f);
    EXPECT_EQ(graph.recorder.liveCount, 0);
    EXPECT_EQ(graph.recorder.live.writeIndex, 0);
    graph.recorder.active = true;
    graph.addPoint(0.5f);
    EXPECT_EQ(graph.recorder.liveCount, 1);
}

TEST(RecorderIntake, TakesTheTickUnlessTheReaderFellBehindOrTheRingIsShort)
{
    const struct
    {
        // With 48 kHz numbers, 384 frames are a tick of 8 ms and the limit of 3360 is 70 ms. A
        // backlog of exactly 3360 still gives one tick, while 3361 is taken whole. With less
        // available than wanted, what is there is taken: 100 of 384.
        std::uint32_t available;
        int wanted;
        int taken;
    } cases[]{{0, 384, 0},       {100, 384, 100},     {384, 384, 384},   {3360, 384, 384},
              {3361, 384, 3361}, {32768, 384, 32768}, {500, 32768, 500}, {32768, 32768, 32768}};
    for (const auto& c : cases)
        EXPECT_EQ(Recorder::framesToTake(c.available, c.wanted, 3360), c.taken)
            << c.available << " " << c.wanted;
}

// Writes frames into the processor's telemetry ring as the engine does.
void writeFrames(Telemetry& telemetry, int count)
{
    // The tests read the ring only after endBlock, so a block is complete before pull sees it.
    auto writer = telemetry.beginBlock();
    for (int i = 0; i < count; ++i)
        writer.push(telemetry, frameOf(0.25f));
    telemetry.endBlock(writer, {}, false, false, false);
}

// A graph reading the telemetry of a processor that records at a sample rate.
struct Feed
{
    explicit Feed(double rate)
    {
        processor.sampleRate.store(rate);
        telemetry.recording.store(true);
    }
    Processor processor;
    // A reference into processor, which must therefore be declared first. Tests unpack Feed by
    // reference in declaration order, so a reordering here would swap the names they use.
    Telemetry& telemetry = processor.getTelemetry();
    Recorder recorder{processor};
};

TEST(RecorderIntake, ScrollsByTheTickAndCarriesTheFraction)
{
    Feed feed(44100.0);
    auto& [processor, telemetry, recorder] = feed;

    // 8 ms at 44.1 kHz is 352.8 frames: 352 first, then 353 while the carried fractions add up.
    writeFrames(telemetry, 3000);
    int taken[5];
    // The carried fraction goes 352.8, then 353.6, 353.4, 353.2 and 353.0, and each tick takes the
    // whole part. Without the carry all five ticks would take 352 and the picture would slowly
    // fall behind the audio.
    for (auto& t : taken)
        t = recorder.pull(8.0, true);
    EXPECT_EQ(taken[0], 352);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(taken[i], 353) << i;
    // 352 + 4 * 353 = 1764 frames taken, which leaves 1236 in the ring for the catch-up below.
    EXPECT_EQ(telemetry.available(), 3000u - 1764);
    EXPECT_EQ(recorder.liveCount, 40); // 1764 frames are 40 ms

    // More than 70 ms behind (3087 frames): the next tick catches up at once.
    writeFrames(telemetry, 3000);
    EXPECT_EQ(recorder.pull(8.0, true), 3000 + 3000 - 1764);
    EXPECT_EQ(telemetry.available(), 0u);
}

TEST(RecorderIntake, DrainsTheRingWhenNotOnScreen)
{
    Feed feed(48000.0);
    auto& [processor, telemetry, recorder] = feed;
    writeFrames(telemetry, (int)Telemetry::capacity);
    // A single tick would be 384 frames. Without the second argument the recorder has no window to
    // scroll in, so it takes everything at once and the ring cannot stay full.
    EXPECT_EQ(recorder.pull(8.0), (int)Telemetry::capacity); // no window: no peer
    EXPECT_EQ(telemetry.available(), 0u);
    // Integer division drops the last frames when they do not fill a point of 48.
    EXPECT_EQ(recorder.liveCount, (int)Telemetry::capacity / 48);

    // The engine finds room again and nothing was overwritten.
    writeFrames(telemetry, 100);
    EXPECT_EQ(telemetry.available(), 100u);
}

TEST(RecorderBuckets, PointsMaxMatchesAPlainScanAcrossTheWrap)
{
    Recorder::Ring ring;
    juce::Random random(7);
    for (auto& p : ring.points)
        p = {random.nextFloat(), random.nextFloat(), random.nextFloat(), random.nextFloat(),
             random.nextFloat()};
    // The newest point, offset -1, is now at index 36 and offset -37 at index 0. Offset -38 wraps
    // round to index 9999.
    ring.writeIndex = 37;

    // Ranges are half open. {-38, -36} reads indices 9999 and 0 on the two sides of the wrap,
    // {-37, -36} only index 0, and {-10000, 0} the whole ring. {-3, -3} and the reversed {-2, -7}
    // are empty and must give a default point.
    const std::pair<int, int> ranges[]{{-1, 0},   {-5, 0},     {-40, -30},     {-38, -36}, {-37, -36},
                                       {-50, -1}, {-10000, 0}, {-9990, -9960}, {-3, -3},   {-2, -7}};
    for (auto [from, to] : ranges)
    {
        HistoryPoint expected;
        for (int offset = from; offset < to; ++offset)
        {
            // Adding the ring size first keeps the remainder from going negative: offset -10000
            // gives 37 - 10000 + 10000 = 37.
            const auto& p = ring.points[(size_t)((ring.writeIndex + offset + 10000) % 10000)];
            expected.input = std::max(expected.input, p.input);
            expected.compressed = std::max(expected.compressed, p.compressed);
            expected.key = std::max(expected.key, p.key);
            expected.gainReduction = std::max(expected.gainReduction, p.gainReduction);
            expected.output = std::max(expected.output, p.output);
        }
        const auto got = Recorder::pointsMax(ring, from, to);
        EXPECT_EQ(got.input, expected.input) << from << ".." << to;
        EXPECT_EQ(got.compressed, expected.compressed) << from << ".." << to;
        EXPECT_EQ(got.key, expected.key) << from << ".." << to;
        EXPECT_EQ(got.gainReduction, expected.gainReduction) << from << ".." << to;
        EXPECT_EQ(got.output, expected.output) << from << ".." << to;
    }
}

TEST(RecorderBuckets, PointsPerVertexFollowTheWindowAndThePixels)
{
    // The expected values are the points in the window divided by the pixels, rounded down but at
    // least 1: 10000 / 804 = 12.4 gives 12, and 1000 / 4096 gives 1.
    const struct
    {
        int seconds;
        int pixels;
        int perVertex;
    } cases[]{{10, 804, 12}, {1, 400, 2},   {1, 804, 1},  {1, 4096, 1},
              {6, 804, 7},   {10, 4096, 2}, {10, 400, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(Recorder::bucketsFor(c.seconds, c.pixels, 0).pointsPerVertex, c.perVertex)
            << c.seconds << " s on " << c.pixels;

    // The plot is 804 units wide, so scale 0.5 gives 402 pixels. The result is held between 400
    // and 4096: 0.1 would give 80 and 5.1 would give 4100.
    const struct
    {
        float scale;
        int pixels;
    } scales[]{{0.1f, 400}, {0.5f, 402}, {1.0f, 804}, {2.0f, 1608}, {5.1f, 4096}, {9.0f, 4096}};
    for (const auto& s : scales)
        EXPECT_EQ(Recorder::plotPixelsFor(s.scale), s.pixels) << s.scale;
}

TEST(RecorderBuckets, BoundariesStayOnMultiplesOfTheBucketAndCoverTheWindow)
{
    for (int seconds : {1, 3, 5, 6, 10})
        for (int pixels : {400, 804, 1331, 4096})
            for (std::int64_t count : {0LL, 1LL, 11LL, 12LL, 13LL, 9999LL, 123457LL})
            {
                // The three checks together leave one possible offset. With 12 points per vertex,
                // a window of 10000 and 13 points so far it is -10009: it reaches past the window
                // by less than a bucket, and 13 - 10009 = -9996 is -833 * 12.
                const auto b = Recorder::bucketsFor(seconds, pixels, count);
                const int a = b.pointsPerVertex;
                EXPECT_LE(b.firstOffset, -b.window);
                EXPECT_GT(b.firstOffset, -b.window - a);
                EXPECT_EQ((count + b.firstOffset) % a, 0) << seconds << " " << pixels << " " << count;
            }
}

TEST(RecorderBuckets, AScrollingPictureKeepsItsBucketValues)
{
    // The vertex of every full bucket has the same value after more points arrive: no shimmer.
    Graph graph;
    juce::Random random(3);
    for (int i = 0; i < 12000; ++i)
        graph.addPoint(random.nextFloat());

    const auto bucketValues = [&]
    {
        std::map<std::int64_t, float> values; // absolute first point -> bucket maximum
        const auto& r = graph.recorder;
        const auto b = Recorder::bucketsFor(10, 804, r.liveCount);
        for (int f = b.firstOffset; f < 0; f += b.pointsPerVertex)
            if (f >= -b.window && f + b.pointsPerVertex <= 0)
                values[r.liveCount + f] = Recorder::pointsMax(r.live, f, f + b.pointsPerVertex).input;
        return values;
    };
    const auto before = bucketValues();
    for (int step = 0; step < 30; ++step)
    {
        graph.addPoint(random.nextFloat());
        int shared = 0;
        for (const auto& [start, value] : bucketValues())
            if (auto it = before.find(start); it != before.end())
            {
                EXPECT_EQ(value, it->second) << start;
                ++shared;
            }
        // Guards against an empty comparison. About 833 buckets of 12 points fit in 10 s, and 30
        // new points push out only two or three of them.
        EXPECT_GT(shared, 700);
    }
}

TEST(RecorderFreeze, HoldsTheSnapshotWhilePointsKeepArriving)
{
    Graph graph;
    auto& r = graph.recorder;
    for (int i = 0; i < 3000; ++i)
        graph.addPoint(0.5f); // -6 dB
    // Keeps the picture at 3000 points. The quieter points that follow must raise liveCount
    // without reaching the frozen read-out.
    r.toggleFreeze();
    EXPECT_TRUE(r.frozen);
    EXPECT_EQ(r.frozenCount, 3000);
    for (int i = 0; i < 2000; ++i)
        graph.addPoint(0.125f); // -18 dB
    EXPECT_EQ(r.liveCount, 5000);

    // 804 is the right edge of the plot, the newest point of the picture shown. While frozen that
    // is a point of 0.5, although the newest live one is 0.125.
    r.hoverX = 804;
    EXPECT_EQ(r.hoverTexts(804).input, "IN  -6.0 dB");
    // A longer window re-draws the frozen picture further back (empty before the first point).
    r.setWindowSeconds(10);
    r.hoverX = 0;
    EXPECT_EQ(r.hoverTexts(804).input, "IN  -inf dB");

    r.toggleFreeze();
    EXPECT_FALSE(r.frozen);
    // The same position now reads the live history: 0.125 is -18.06 dB.
    r.hoverX = 804;
    EXPECT_EQ(r.hoverTexts(804).input, "IN  -18.1 dB");
}

TEST(RecorderHover, ReadsTimeAndLevelsOfTheHoveredBucket)
{
    Graph graph;
    auto& r = graph.recorder;
    // At 6 s on 804 pixels a bucket holds 7 points. 6000 = 857 * 7 + 1, so the newest bucket
    // begins at point 5999 and the loud point stands alone in it.
    for (int i = 0; i < 6000; ++i)
        graph.addPoint(i == 5999 ? 1.0f : 0.25f, i == 5999 ? 0.5f : 1.0e-6f);
    // The expected labels below are the English ones, so the language is set first.
    graph.processor.spanish.store(false);

    // The position maps linearly onto the window, from its full length at 0 to now at 804. The
    // middle, 402, is 3 s back in a window of 6 s and 0.5 s back in one of 1 s.
    const struct
    {
        int hoverX;
        int seconds;
        const char* time;
        const char* input;
        const char* compressed;
    } cases[]{{804, 6, "-0.001 s", "IN  0.0 dB", "COMP  -6.0 dB"},
              {0, 6, "-6.000 s", "IN  -12.0 dB", "COMP  -120.0 dB"},
              {402, 6, "-3.000 s", "IN  -12.0 dB", "COMP  -120.0 dB"},
              {402, 1, "-0.500 s", "IN  -12.0 dB", "COMP  -120.0 dB"}};
    for (const auto& c : cases)
    {
        r.hoverX = c.hoverX;
        r.windowSeconds = c.seconds;
        const auto texts = r.hoverTexts(804);
        EXPECT_EQ(texts.time, c.time) << c.hoverX;
        EXPECT_EQ(texts.input, c.input) << c.hoverX;
        // The table gives the true level of 1.0e-6, -120 dB, but the text shows levels below -90
        // dB as -inf.
        if (juce::String(c.compressed).contains("-120"))
            EXPECT_EQ(texts.compressed, "COMP  -inf dB") << c.hoverX; // below -90 dB
        else
            EXPECT_EQ(texts.compressed, c.compressed) << c.hoverX;
    }
    graph.processor.spanish.store(true);
    EXPECT_TRUE(r.hoverTexts(804).input.startsWith("ENT  "));

    EXPECT_EQ(Recorder::levelText(0.0f), "-inf dB");
    // 3.1623e-5 lies a hair above -90 dB, so it must still be shown as a number.
    EXPECT_EQ(Recorder::levelText(3.1623e-5f), "-90.0 dB");
    EXPECT_EQ(Recorder::levelText(2.0f), "6.0 dB");
}

TEST(RecorderLabels, TimeAxisReadsTheWindow)
{
    // The axis has 24 steps, with k = 24 at the present. The label is seconds * (24 - k) / 24: k =
    // 8 in 10 s gives 6.67, shown as 6.7, and a whole number of seconds is shown without decimals.
    const struct
    {
        int k, seconds;
        bool spanish;
        const char* text;
    } cases[]{{0, 6, false, "-6 s"},    {8, 6, false, "-4 s"},     {16, 6, false, "-2 s"},
              {24, 6, false, "Now"},    {24, 6, true, "Ahora"},    {0, 10, false, "-10 s"},
              {8, 10, false, "-6.7 s"}, {16, 10, false, "-3.3 s"}, {8, 5, false, "-3.3 s"},
              {16, 1, false, "-0.3 s"}, {8, 3, false, "-2 s"},     {0, 1, false, "-1 s"}};
    for (const auto& c : cases)
        EXPECT_EQ(Recorder::timeLabel(c.k, c.seconds, c.spanish), c.text) << c.k << " " << c.seconds;
}

TEST(RecorderPaint, TracesSitAtTheirLevels)
{
    // -12 dB in, -24 dB compressed: a 2 dB grid puts them a quarter and a half of the way down.
    Graph graph;
    for (int i = 0; i < 6000; ++i)
        graph.addPoint(0.2512f, 0.0631f);
    auto& r = graph.recorder;
    r.lightSkin = true; // light traces on the dark plot
    const auto image = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);

    // Scans column 500 from the top of the plot and returns the first row close to the trace's
    // colour. Each channel may be off by up to 7, as blended edges are not the pure colour. -1
    // means not found, which fails the checks below.
    const auto rowOf = [&](juce::Colour trace)
    {
        for (int y = 69; y < 287; ++y)
        {
            const auto c = image.getPixelAt(500, y);
            if (std::abs(c.getRed() - trace.getRed()) < 8 && std::abs(c.getGreen() - trace.getGreen()) < 8 &&
                std::abs(c.getBlue() - trace.getBlue()) < 8)
                return y;
        }
        return -1;
    };
    // The plot is 218 rows high from row 69 and spans 48 dB, so -12 dB is 54 rows down and -24 dB
    // is 109.
    EXPECT_NEAR(rowOf(juce::Colour(0xfffaf8f1)), 69 + 218 / 4, 2.5);
    EXPECT_NEAR(rowOf(juce::Colour(0xffff993e)), 69 + 218 / 2, 2.5);

    // Hidden traces are not drawn.
    r.showCompressed = false;
    const auto without = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);
    EXPECT_NE(without.getPixelAt(500, 69 + 109), image.getPixelAt(500, 69 + 109));
}

TEST(RecorderPaint, MovingTheHoverRepaintsWhatAFullPaintWouldChange)
{
    Graph graph;
    juce::Random random(11);
    for (int i = 0; i < 7000; ++i)
        graph.addPoint(random.nextFloat(), 0.5f * random.nextFloat());
    auto& r = graph.recorder;
    // -1 means no hover, so the pairs cover moving both ways, entering and leaving.
    for (auto [from, to] : {std::pair{100, 600}, std::pair{700, 20}, std::pair{-1, 804}, std::pair{555, -1}})
    {
        r.hoverX = from;
        auto image = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);
        // Both places are needed: the old one to erase the former read-out, the new one to draw
        // the next.
        auto area = Recorder::hoverArea(from);
        area.add(Recorder::hoverArea(to));
        r.setHover(to);
        EXPECT_EQ(r.hoverX, to);
        {
            // Clearing first makes a missed pixel visible: whatever the clipped paint does not
            // redraw stays empty, and whatever lies outside the area keeps the old hover.
            for (const auto& rect : area)
                image.clear(rect);
            juce::Graphics g(image);
            g.reduceClipRegion(area);
            r.paintEntireComponent(g, true);
        }
        EXPECT_LE(test::worstDifference(r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f), image), 3)
            << from << " to " << to;
    }
}

// A graph on a screen: painted whole once, then frame by frame only where the panel clock repaints
// it, under the transform a window gives it (scale and a fraction of a pixel offset).
struct Screen
{
    // The image is sized in device pixels, rounded up with one to spare, so a fractional scale or
    // offset cuts nothing off. The members are initialised in declaration order, and the image
    // must exist before paintAll draws into it.
    Screen(Recorder& graph, const juce::AffineTransform& toDevice)
        : recorder(graph), transform(toDevice),
          image(juce::Image::ARGB,
                (int)std::ceil(Recorder::naturalWidth * toDevice.mat00 + toDevice.getTranslationX()) + 1,
                (int)std::ceil(Recorder::naturalHeight * toDevice.mat11 + toDevice.getTranslationY()) + 1,
                true, juce::SoftwareImageType())
    {
        paintAll();
    }

    // The rounded corners blend over what lies beneath: a whole repaint starts from a clear image.
    void paintAll()
    {
        image.clear(image.getBounds());
        paint(recorder.getLocalBounds());
    }

    void paint(juce::Rectangle<int> area)
    {
        juce::Graphics g(image);
        g.addTransform(transform);
        // The clip is set after the transform here, so area is in the component's own units.
        // paintFrame does it the other way round, as its rectangles are already device pixels.
        g.reduceClipRegion(area);
        recorder.paintEntireComponent(g, true);
    }

    // As the window does: the frame's area in whole device pixels, cleared, then painted under a
    // clip of those rectangles.
    void paintFrame(int added)
    {
        Recorder::FrameArea area;
        // Only the first count entries are valid for this frame.
        const int count = recorder.frameArea(added, area);
        juce::RectangleList<int> pixels;
        // Rounding outwards takes in every device pixel the area touches. At scale 1.6552 and
        // offset 0.4, x = 10 falls on 16.95, so pixel 16 has to be cleared and painted too.
        for (int i = 0; i < count; ++i)
            pixels.add(area[(size_t)i].toFloat().transformedBy(transform).getSmallestIntegerContainer());
        for (const auto& r : pixels)
            image.clear(r);
        juce::Graphics g(image);
        g.reduceClipRegion(pixels);
        g.addTransform(transform);
        recorder.paintEntireComponent(g, true);
    }

    Recorder& recorder;
    juce::AffineTransform transform;
    juce::Image image;
};

TEST(RecorderPaint, TheComposedPlotShowsTheGridAsADirectPaintDoes)
{
    // A mirrored context cannot use the cached pictures and paints everything directly; mirrored
    // back, its plot must match the composed one row for row, grid lines and all. The history is
    // silent, so the traces lie on the plot's bottom edge, which is left out.
    for (const bool light : {false, true})
        for (const float scale : {1.0f, 2.0f})
        {
            Graph graph;
            auto& r = graph.recorder;
            r.lightSkin = light;
            for (int i = 0; i < 7000; ++i)
                graph.addPoint(0.0f);
            Screen composed(r, juce::AffineTransform::scale(scale));

            juce::Image mirrored(juce::Image::ARGB, composed.image.getWidth(), composed.image.getHeight(),
                                 true, juce::SoftwareImageType());
            {
                juce::Graphics g(mirrored);
                // Maps x to width - x, so the negative scale still lands inside the image.
                g.addTransform(juce::AffineTransform::scale(-scale, scale)
                                   .translated((float)Recorder::naturalWidth * scale, 0.0f));
                r.paintEntireComponent(g, true);
            }
            // Keeps clear of the plot's border, and ends at 281 while the plot ends at 287, which
            // leaves out the silent traces.
            const auto inside = juce::Rectangle<float>(97.0f, 71.0f, 800.0f, 210.0f) * scale;
            const auto area = inside.toNearestInt();
            juce::Image a(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
            juce::Image b(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    a.setPixelAt(x, y, composed.image.getPixelAt(area.getX() + x, area.getY() + y));
                    // Pixel 0 and pixel width - 1 change places, hence the - 1. Without it the two
                    // pictures would be one column apart.
                    const int mirroredX =
                        (int)std::lround((float)Recorder::naturalWidth * scale) - 1 - (area.getX() + x);
                    b.setPixelAt(x, y, mirrored.getPixelAt(mirroredX, area.getY() + y));
                }
            EXPECT_LE(test::worstDifference(a, b), 3) << "light " << light << ", scale " << scale;
        }
}

TEST(RecorderPaint, AFrameRepaintsTheRowsItsTracesReachAndTheLeftEdge)
{
    Graph graph;
    auto& r = graph.recorder;
    for (int i = 0; i < 7000; ++i)
        graph.addPoint(0.1f, 0.05f); // -20 and -26 dB
    const juce::Rectangle<int> plot{Recorder::plotRepaintX, Recorder::plotRepaintY, Recorder::plotRepaintW,
                                    Recorder::plotRepaintH};
    Recorder::FrameArea area;
    ASSERT_EQ(r.frameArea(8, area), 1); // nothing painted yet: the whole plot
    EXPECT_EQ(area[0], plot);

    // Screen paints the whole graph once. From then on frameArea can return parts, because there
    // is a picture to scroll.
    Screen screen(r, juce::AffineTransform::scale(2.0f));
    for (int i = 0; i < 8; ++i)
        graph.addPoint(0.1f, 0.05f);
    // ASSERT stops the test on a wrong count, as the entries read next might not be filled. -20 dB
    // is row 159 and -26 dB row 187, so a band under 40 rows leaves little margin round the 28
    // between them.
    ASSERT_EQ(r.frameArea(8, area), 2);
    // The band holds both traces (rows 69 + 218 * 20 / 48 and * 26 / 48) and little else.
    EXPECT_LE(area[0].getY(), 69 + 218 * 20 / 48 - 2);
    EXPECT_GE(area[0].getBottom(), 69 + 218 * 26 / 48 + 2);
    EXPECT_LT(area[0].getHeight(), 40);
    EXPECT_GE(area[0].getWidth(), 806); // the plot, whose border stays as it is
    // The left edge from top to bottom, a few units wide.
    EXPECT_EQ(area[1].getX(), plot.getX());
    EXPECT_EQ(area[1].getHeight(), plot.getHeight());
    EXPECT_LT(area[1].getWidth(), 20);

    // A loud new point widens the band to its level; a hovered graph adds the read-out.
    graph.addPoint(1.0f, 1.0f);
    // 1.0 is 0 dB, the top row 69, so the band must now reach there. The read-out is cut to the
    // plot because a frame repaints nothing outside it.
    r.hoverX = 300;
    ASSERT_EQ(r.frameArea(1, area), 3);
    EXPECT_LE(area[0].getY(), 69);
    EXPECT_EQ(area[2], plot.getIntersection(Recorder::hoverArea(300).getBounds()));
}

TEST(RecorderPaint, ScrollingFramesEqualAFreshPaintOfTheSameHistory)
{
    // A change between frames must redraw what it changes; a frame without one only scrolls.
    enum Change
    {
        none,
        window,
        theme,
        legend,
        freeze,
        hover
    };
    const struct
    {
        const char* name;
        juce::AffineTransform transform;
    } screens[]{{"1x", {}},
                {"2x", juce::AffineTransform::scale(2.0f)},
                {"3840 panel", juce::AffineTransform::scale(1.6552f, 1.5451f).translated(0.4f, 0.24f)}};
    // Levels spread over the whole scale, or held in a narrow range that steps up and down every
    // 20 frames, so that a frame repaints only a band of rows and the steps scroll out at the left;
    // a young history has fewer points than the window shows.
    const struct
    {
        int seconds;
        Change change;
        bool steps = false;
        int initial = 11000;
    } cases[]{{6, none},
              {1, none},
              {10, none},
              {6, window},
              {3, theme},
              {5, legend},
              {6, freeze},
              {6, hover},
              {1, none, true},
              {6, none, true},
              {1, hover, true},
              {3, legend, true},
              {6, none, false, 1500}};

    for (const auto& screen : screens)
        for (const auto& c : cases)
        {
            Graph graph;
            auto& r = graph.recorder;
            r.windowSeconds = c.seconds;
            juce::Random random(5);
            // 90 frames in steps of 20 use each level once, jumping between about -1 and -42 dB. A
            // band that forgot the old level would leave parts of it behind.
            const float stepLevels[]{0.5f, 0.03f, 0.2f, 0.008f, 0.9f};
            int step = 0;
            const auto addPoints = [&](int count)
            {
                for (int i = 0; i < count; ++i)
                {
                    // The spread levels run from 0.003, below the scale's -48 dB floor, to just
                    // above 0 dB, so traces are also held at both edges of the plot.
                    const float level = c.steps ? stepLevels[step % 5] * (1.0f + 0.1f * random.nextFloat())
                                                : 0.003f + random.nextFloat() * random.nextFloat();
                    graph.addPoint(level, level * (0.2f + 0.6f * random.nextFloat()));
                }
            };
            // 11000 points more than fill the longest window of 10 s. The young history of 1500
            // fills its 6 s only at about frame 43, so its left part starts out empty.
            addPoints(c.initial);
            Screen steady(r, screen.transform);
            for (int frame = 0; frame < 90; ++frame)
            {
                step = frame / 20;
                // Ticks of 8 ms, now and then one that caught up with 0.7 s at once.
                const int added = frame % 7 == 3 ? 700 : 8;
                addPoints(added);
                if (frame == 30)
                {
                    switch (c.change)
                    {
                        case window:
                            r.setWindowSeconds(10);
                            break;
                        case theme:
                            r.lightSkin = !r.lightSkin;
                            break;
                        case legend:
                            r.showInput = false;
                            break;
                        case freeze:
                            r.toggleFreeze();
                            break;
                        case hover:
                            r.setHover(640);
                            break;
                        case none:
                            break;
                    }
                    // These changes affect more than a frame's area, so the graph is painted
                    // whole. The paintFrame that follows must then leave a picture that already
                    // holds the new points as it is.
                    steady.paintAll();
                }
                // Thawing has to show at once the points that arrived during 30 frozen frames. It
                // also ends the run live, which the comparison needs, because fresh is never
                // frozen.
                if (frame == 60 && c.change == freeze)
                {
                    r.toggleFreeze();
                    steady.paintAll();
                }
                steady.paintFrame(added);
            }

            // A new recorder has no picture from earlier frames, so it paints everything from the
            // history. Each setting that a change above can leave altered must be copied here, or
            // the two images would differ for that reason alone.
            Recorder fresh(graph.processor);
            fresh.live = r.live;
            fresh.liveCount = r.liveCount;
            fresh.windowSeconds = r.windowSeconds;
            fresh.lightSkin = r.lightSkin;
            fresh.showInput = r.showInput;
            fresh.hoverX = r.hoverX;
            Screen full(fresh, screen.transform);
            EXPECT_LE(test::worstDifference(steady.image, full.image), 3)
                << screen.name << ", " << c.seconds << " s, change " << (int)c.change << ", steps "
                << c.steps;
        }
}

} // namespace
} // namespace trv
