#pragma once

#include "../engine/Telemetry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace trv
{

class Processor;

// One millisecond of history: the peaks of the frames it covers.
struct HistoryPoint
{
    float input = 0.0f;         // max |input| over both channels, linear
    float compressed = 0.0f;    // max |compressed| over both channels, linear
    float key = 0.0f;           // max |key| over both channels, linear
    float gainReduction = 0.0f; // dB
    float output = 0.0f;        // output peak, linear
};

// The scrolling history graph: the input level against the compressed signal over the last 1 to
// 10 seconds, with legend toggles, a freeze button and a hover read-out. It paints in its own
// 928 x 338 units and is scaled into place by its owner, whose frame clock calls pull.
struct Recorder : juce::Component
{
    static constexpr int naturalWidth = 928;
    static constexpr int naturalHeight = 338;
    static constexpr int ringSize = 10000; // points: 10 s at one point per millisecond

    // The plot and its border: what a new point changes.
    static constexpr int plotRepaintX = 91, plotRepaintY = 64, plotRepaintW = 813, plotRepaintH = 228;

    explicit Recorder(Processor& processor);

    struct Ring
    {
        std::vector<HistoryPoint> points = std::vector<HistoryPoint>((size_t)ringSize);
        int writeIndex = 0;
    };

    // Reduces frames, in order, to one point per millisecond of audio at the processor's sample
    // rate. While inactive the frames are dropped.
    void consume(const HistoryFrame& frame);
    void consume(const HistoryFrame* frames, int count);

    // One frame of the panel clock, dt ms after the previous one: takes the audio's frames from the
    // telemetry ring, counts the new points and repaints the plot when they show. While the graph is
    // on screen it takes the frames that dt covers, catching up at once when it falls more than 70 ms
    // behind; off screen it drains the ring. Returns the number of frames consumed.
    int pull(double dt);
    // The same with the screen test made by the caller: onScreen is whether a window shows the graph.
    int pull(double dt, bool onScreen);

    // What a frame that brought `added` new points repaints, in graph units: the rows the traces
    // reach before and after them across the plot, the plot's left edge, and the hover read-out;
    // the whole plot until the traces have been painted. Returns the number of rectangles.
    using FrameArea = std::array<juce::Rectangle<int>, 3>;
    int frameArea(int added, FrameArea& area) const;

    // How many frames one pull takes: wanted, unless fewer are available or more than maxLag are.
    static int framesToTake(std::uint32_t available, int wanted, int maxLag);

    // Adds the points appended since the last call to liveCount; returns how many.
    int countNewPoints();

    // The element-wise maximum of the points at offsets from .. to - 1 relative to the ring's write
    // index (-1 is the newest point); zeros for an empty range.
    static HistoryPoint pointsMax(const Ring& ring, int from, int to);

    // How the window is cut into buckets, one vertex each, for a plot of `plotPixels` physical pixels:
    // boundaries sit at multiples of pointsPerVertex in the absolute point count, so the decimated
    // trace stays still while it scrolls.
    struct Buckets
    {
        int window = 0;          // points in the window
        int pointsPerVertex = 1; // A
        int firstOffset = 0;     // D, the first bucket's start (negative)
    };
    static Buckets bucketsFor(int windowSeconds, int plotPixels, std::int64_t count);
    // Physical pixels across the plot for a context's scale: 804 units, kept within 400..4096.
    static int plotPixelsFor(float physicalScale);

    // Holds the picture (hover still works and points keep coming in) or lets it scroll again.
    void toggleFreeze();
    void setWindowSeconds(int seconds);
    // Shows the window-length menu at the graph.
    void showWindowMenu();

    // The hover box's three lines for the current hoverX: time, input and compressed level.
    struct HoverTexts
    {
        juce::String time, input, compressed;
    };
    HoverTexts hoverTexts(int plotPixels) const;
    // A level for the hover box: one decimal and " dB", "-inf dB" below -90 dB.
    static juce::String levelText(float linear);
    // The time axis label under major vertical line k (0, 8, 16, 24).
    static juce::String timeLabel(int k, int windowSeconds, bool spanish);

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

    // Moves the hover read-out (or removes it with -1), repainting where it was and where it goes.
    void setHover(int x);
    // What the hover line and box cover for a hover position, in graph units.
    static juce::RectangleList<int> hoverArea(int x);

    // The freeze button at (x, 10), W wide and 42 high, lit while frozen.
    static void drawFreezeButton(juce::Graphics& g, float x, float width, bool lit,
                                 const juce::String& label);

    Processor& processor;
    Ring live, snapshot;
    HistoryPoint building; // running maxima of the point being built
    double phase = 0.0;    // steps 1000 per frame; a point is complete at the sample rate
    int pointCounter = 0;  // points appended, modulo ringSize
    std::int64_t liveCount = 0;
    std::int64_t frozenCount = 0;
    bool frozen = false;
    int windowSeconds = 6;
    int hoverX = -1; // mouse offset inside the plot, -1 when outside
    bool active = true;
    bool lightSkin = false;
    bool showInput = true;
    bool showCompressed = true;

    // Values the panel clock keeps for the status text next to the graph's data: the needle's gain
    // reduction and the decaying input and output level holds in dB.
    float gainReduction = 0.0f;
    float inputHold = -90.0f;
    float outputHold = -90.0f;

private:
    // What the cached pictures were drawn for; when any of it changes they are drawn afresh.
    struct CacheKey
    {
        // The device transform without its whole pixels: scale and the fraction of a pixel offset.
        float scaleX = 0.0f, scaleY = 0.0f, fractionX = 0.0f, fractionY = 0.0f;
        bool lightSkin = false, spanish = false, frozen = false, showInput = true, showCompressed = true;
        int windowSeconds = 0;
        std::uint32_t snapshotGeneration = 0;
        bool operator==(const CacheKey& o) const;
    };

    void paintDirect(juce::Graphics& g, juce::Rectangle<int> region, bool spanish, int plotPixels);
    void paintCached(juce::Graphics& g, const juce::AffineTransform& device, bool spanish);
    void drawBackdrop(juce::Graphics& g, juce::Rectangle<int> region, bool spanish);
    void drawHeader(juce::Graphics& g, bool spanish);
    void drawGrid(juce::Graphics& g, juce::Rectangle<int> region, bool spanish);
    void computeTraces(int plotPixels, float shiftUnits);
    // Where a bucket's two traces sit: the rows of its input and compressed maxima, in graph units.
    struct BucketLevels
    {
        float input = 0.0f, compressed = 0.0f;
    };
    static BucketLevels levelsOf(const HistoryPoint& p);
    // The levels of the bucket of `length` points from offset `from`, cut to the window.
    BucketLevels bucketLevels(const Ring& ring, std::int64_t count, int from, int window, int length);
    void drawTraces(juce::Graphics& g, int plotPixels);
    void drawHover(juce::Graphics& g, int plotPixels);
    void toggleTrace(bool input);
    void strokeTrace(juce::Graphics& g, const std::vector<float>& levels, float thickness,
                     juce::Colour colour);
    void rebuildCaches(const CacheKey& key, const juce::AffineTransform& cacheTransform, bool spanish);
    bool updateTraceLayer(const juce::AffineTransform& cacheTransform, bool rebuilt);
    void findSharedBackdropRows();
    void markInk(int from, int to);
    void findInkRuns();
    template <typename RowAt>
    void composePlot(juce::Rectangle<int> part, const RowAt& rowAt);
    void strokeLayerColumns(int from, int to);

    juce::Component menuAnchor;       // where the window menu is aimed, at the parent's scale
    double frameCarry = 0.0;          // fraction of a frame carried between pulls
    int countedPointer = 0;           // pointCounter at the last countNewPoints
    std::vector<HistoryFrame> intake; // frames read from the telemetry ring, one chunk at a time
    std::vector<float> traceX, traceInput, traceCompressed; // the traces' vertices, reused by every paint
    juce::Path piece;

    // The levels of whole buckets, by their number since the first point (count / pointsPerVertex),
    // kept while the ring, its snapshot and the bucket length stay: a steady frame reduces only
    // the buckets its new points made.
    struct BucketSource
    {
        const Ring* ring = nullptr;
        std::uint32_t generation = 0;
        int pointsPerVertex = 0;
        bool operator==(const BucketSource& o) const
        {
            return ring == o.ring && generation == o.generation && pointsPerVertex == o.pointsPerVertex;
        }
    };
    BucketSource bucketSource;
    std::int64_t bucketCount = 0;
    int bucketWriteIndex = 0;
    std::vector<std::int64_t> bucketKeys = std::vector<std::int64_t>(8192, -1);
    std::vector<BucketLevels> bucketValues = std::vector<BucketLevels>(8192);

    // The picture at the device's pixels: everything but the traces and the hover read-out in the
    // backdrop, the traces alone in their layer. The layer scrolls by whole pixels and only its
    // edges are stroked again on a steady frame. The plot image is the backdrop under the region a
    // steady frame repaints with the layer laid over it, so that a frame blits one opaque image.
    std::uint32_t snapshotGeneration = 0; // counts the snapshots taken
    CacheKey cacheKey;
    bool cachesValid = false;
    bool lastPaintCached = false; // whether the last paint drew the layer the frame area reads
    juce::Image backdrop, traceLayer, plotImage;
    juce::Rectangle<int> backdropArea, layerArea, plotArea; // where they sit, relative to whole pixels
    juce::Image backdropAround[4]; // the backdrop outside the plot image: above, below, left, right
    juce::Rectangle<int> aroundArea[4];
    std::unique_ptr<juce::Graphics> layerGraphics;
    juce::AffineTransform layerTransform; // graph units to layer pixels
    int layerPlotPixels = 0;
    std::int64_t layerCount = 0;                 // the point count the layer shows
    int layerWriteIndex = 0;                     // and the ring's write index then
    std::int64_t layerScroll = 0;                // whole pixels the layer's content has moved since count 0
    int layerSettled = 0;                        // layer columns left of this hold only completed buckets
    std::vector<std::int16_t> inkTop, inkBottom; // per image column of the layer: the rows its
                                                 // strokes may have touched
    std::vector<std::uint64_t> inkBits;          // per layer pixel, row by row: whether it holds ink
    int inkWordsPerRow = 0;
    static constexpr int inkRun = 16;         // columns per run when composing
    std::vector<std::pair<int, int>> runRows; // the same for runs of columns, when composing
    std::pair<int, int> inkRows;              // and the rows any run reaches
    std::pair<int, int> inkColumns;           // the layer columns the plot shows
    bool plotComposed = false;                // whether plotImage shows the layer as it is
    // Per row of the plot image, the first backdrop row with the same pixels across the plot.
    std::vector<int> plotRowSource;
    std::vector<std::pair<std::size_t, int>> uniqueRows; // (hash, row) of each distinct row
    int layerOrigin = 0; // the image column where the layer begins: the image is twice as wide, so
                         // that scrolling moves the origin and moves pixels only when it runs out

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Recorder)
};

} // namespace trv
