#include "Recorder.h"

#include "../engine/Processor.h"
#include "Colours.h"
#include "DrawingKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace trv
{

namespace
{

// The plot, in graph units.
constexpr float plotX = 95.0f, plotY = 69.0f, plotW = 804.0f, plotH = 218.0f;
constexpr float plotRight = plotX + plotW, plotBottom = plotY + plotH;
constexpr float floorDb = -48.0f;
constexpr int chunkFrames = 4096;
constexpr float screenCorner = 3.5f;
// Vertices per stroked piece of a trace: pieces keep the rasteriser's rows short.
constexpr int verticesPerPiece = 64;

// Clips to the screen's rounded outline, unless the region lies clear of its corners, where the
// outline clips nothing and a path clip would only slow every fill down.
void clipToScreen(juce::Graphics& g)
{
    const auto region = g.getClipBounds().toFloat();
    const juce::Rectangle<float> inner{screenCorner, screenCorner,
                                       (float)Recorder::naturalWidth - 2.0f * screenCorner,
                                       (float)Recorder::naturalHeight - 2.0f * screenCorner};
    const bool clearOfCorners = (region.getX() >= inner.getX() && region.getRight() <= inner.getRight()) ||
                                (region.getY() >= inner.getY() && region.getBottom() <= inner.getBottom());
    if (clearOfCorners)
        return;
    juce::Path screen;
    screen.addRoundedRectangle(0.0f, 0.0f, (float)Recorder::naturalWidth, (float)Recorder::naturalHeight,
                               screenCorner);
    g.reduceClipRegion(screen);
}

// An axis-aligned line as the filled rectangle a stroked line of that thickness covers.
void fillLine(juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness)
{
    if (y1 == y2)
        g.fillRect(juce::Rectangle<float>(x1, y1 - thickness / 2.0f, x2 - x1, thickness));
    else
        g.fillRect(juce::Rectangle<float>(x1 - thickness / 2.0f, y1, thickness, y2 - y1));
}

juce::Colour textColour(bool lightSkin)
{
    return lightSkin ? paperWhite : inkOnLight;
}

juce::Colour traceColour(bool lightSkin, int trace)
{
    return trace == 0 ? skinColour(lightSkin, juce::Colour(0xfffaf8f1), juce::Colour(0xff242325))
                      : skinColour(lightSkin, juce::Colour(0xffff993e), juce::Colour(0xffa94800));
}

float levelDb(float linear)
{
    return juce::Decibels::gainToDecibels(std::max(linear, 1.0e-9f), -180.0f);
}

float levelToY(float linear)
{
    return plotY + plotH * juce::jlimit(0.0f, 1.0f, levelDb(linear) / floorDb);
}

void raise(HistoryPoint& into, const HistoryPoint& p)
{
    into.input = std::max(into.input, p.input);
    into.compressed = std::max(into.compressed, p.compressed);
    into.key = std::max(into.key, p.key);
    into.gainReduction = std::max(into.gainReduction, p.gainReduction);
    into.output = std::max(into.output, p.output);
}

// Maximum over a contiguous run of points, four at a time in independent accumulators.
void maxOfRun(const HistoryPoint* p, int count, HistoryPoint& result)
{
    HistoryPoint lanes[4] = {result, result, result, result};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            raise(lanes[lane], p[i + lane]);
    for (; i < count; ++i)
        raise(lanes[0], p[i]);
    for (int lane = 1; lane < 4; ++lane)
        raise(lanes[0], lanes[lane]);
    result = lanes[0];
}

// How far a trace's stroke reaches sideways from its vertices, in device columns, with a column for
// the anti-aliased edge and one to spare.
int strokeReach(float columnsPerUnit)
{
    return (int)std::ceil(1.75f * columnsPerUnit) + 2;
}

} // namespace

bool Recorder::CacheKey::operator==(const CacheKey& o) const
{
    return scaleX == o.scaleX && scaleY == o.scaleY && fractionX == o.fractionX && fractionY == o.fractionY &&
           lightSkin == o.lightSkin && spanish == o.spanish && frozen == o.frozen &&
           showInput == o.showInput && showCompressed == o.showCompressed &&
           windowSeconds == o.windowSeconds && snapshotGeneration == o.snapshotGeneration;
}

Recorder::Recorder(Processor& p) : processor(p), intake((size_t)chunkFrames)
{
    // At most one vertex per physical pixel across the plot, plus its two ends.
    for (auto* trace : {&traceX, &traceInput, &traceCompressed})
        trace->reserve(4096 + 3);
    // A piece holds at most every vertex of a trace.
    piece.preallocateSpace(3 * (4096 + 5));
    setName("History");
    setSize(naturalWidth, naturalHeight);
    setOpaque(false);
}

void Recorder::consume(const HistoryFrame& frame)
{
    consume(&frame, 1);
}

void Recorder::consume(const HistoryFrame* frames, int count)
{
    if (!active)
        return;
    const double sampleRate = processor.sampleRate.load();
    for (int i = 0; i < count; ++i)
    {
        const auto& f = frames[i];
        building.input = std::max({building.input, std::abs(f.inL), std::abs(f.inR)});
        building.compressed = std::max({building.compressed, std::abs(f.compL), std::abs(f.compR)});
        building.key = std::max({building.key, std::abs(f.keyL), std::abs(f.keyR)});
        building.gainReduction = std::max(building.gainReduction, f.gr);
        building.output = std::max(building.output, f.outPeak);

        phase += 1000.0;
        if (phase >= sampleRate)
        {
            phase -= sampleRate;
            live.points[(size_t)live.writeIndex] = building;
            building = {};
            live.writeIndex = (live.writeIndex + 1) % ringSize;
            pointCounter = (pointCounter + 1) % ringSize;
        }
    }
}

int Recorder::framesToTake(std::uint32_t available, int wanted, int maxLag)
{
    const auto all = (int)std::min(available, Telemetry::capacity);
    if (all > maxLag || all < wanted)
        return all;
    return std::max(wanted, 0);
}

int Recorder::countNewPoints()
{
    const int added = (pointCounter - countedPointer + ringSize) % ringSize;
    countedPointer = pointCounter;
    liveCount += added;
    return added;
}

int Recorder::pull(double dt)
{
    return pull(dt, getPeer() != nullptr);
}

int Recorder::pull(double dt, bool onScreen)
{
    const double sampleRate = processor.sampleRate.load();
    const double frames = sampleRate * dt / 1000.0 + frameCarry;
    const int wanted = (int)std::floor(frames);
    frameCarry = frames - wanted;

    auto& telemetry = processor.getTelemetry();
    int remaining = framesToTake(telemetry.available(), onScreen ? wanted : (int)Telemetry::capacity,
                                 (int)std::floor(0.07 * sampleRate));
    int taken = 0;
    while (remaining > 0)
    {
        const int got = telemetry.read(intake.data(), std::min(remaining, chunkFrames));
        if (got <= 0)
            break;
        consume(intake.data(), got);
        taken += got;
        remaining -= got;
    }

    const int added = countNewPoints();
    if (active && !frozen && taken > 0)
    {
        FrameArea area;
        const int count = frameArea(added, area);
        for (int i = 0; i < count; ++i)
            repaint(area[(size_t)i]);
    }
    return taken;
}

int Recorder::frameArea(int added, FrameArea& area) const
{
    const juce::Rectangle<int> plot{plotRepaintX, plotRepaintY, plotRepaintW, plotRepaintH};
    int count = 0;
    if (!lastPaintCached || layerPlotPixels == 0 || frozen)
    {
        area[(size_t)count++] = plot;
        return count;
    }

    // The rows the layer's strokes reach now, in graph units.
    const auto shown = layerArea.getIntersection(plotArea) - layerArea.getPosition();
    const auto tops = inkTop.begin() + layerOrigin, bottoms = inkBottom.begin() + layerOrigin;
    const float rowsPerUnit = layerTransform.mat11, rowOffset = layerTransform.getTranslationY();
    float top = plotBottom, bottom = plotY;
    if (!shown.isEmpty())
    {
        const int inkTopRow = *std::min_element(tops + shown.getX(), tops + shown.getRight());
        const int inkBottomRow = *std::max_element(bottoms + shown.getX(), bottoms + shown.getRight());
        if (inkTopRow < inkBottomRow)
        {
            top = ((float)inkTopRow - rowOffset) / rowsPerUnit;
            bottom = ((float)inkBottomRow - rowOffset) / rowsPerUnit;
        }
    }
    // Every bucket a new point joins takes a level between the lowest new point and the higher of
    // the highest new point and what the bucket showed; the buckets without one keep their levels.
    const int newPoints = std::min(added, ringSize);
    if (newPoints > 0)
    {
        float low = 1.0e9f, high = -1.0e9f;
        for (int i = 1; i <= newPoints; ++i)
        {
            const auto& p = live.points[(size_t)((live.writeIndex - i + ringSize) % ringSize)];
            for (int trace = 0; trace < 2; ++trace)
                if (trace == 0 ? showInput : showCompressed)
                {
                    const float y = levelToY(trace == 0 ? p.input : p.compressed);
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
        }
        const float reach = (float)strokeReach(rowsPerUnit) / rowsPerUnit;
        top = std::min(top, low - reach);
        bottom = std::max(bottom, high + reach);
    }
    if (top < bottom)
        area[(size_t)count++] =
            plot.getIntersection(juce::Rectangle<float>(plotX - 1.0f, top, plotW + 2.0f, bottom - top)
                                     .getSmallestIntegerContainer());

    // The oldest bucket loses points as the window moves on, and its level may fall anywhere below
    // what it was: the plot's left edge up to the second bucket's stroke is repainted whole.
    const int pointsPerVertex = bucketsFor(windowSeconds, layerPlotPixels, liveCount).pointsPerVertex;
    const float unitsPerPoint = plotW / (float)(windowSeconds * 1000);
    const float columnsPerUnit = layerTransform.mat00;
    const float edge = plotX + 2.5f * (float)pointsPerVertex * unitsPerPoint +
                       (float)(strokeReach(columnsPerUnit) + 2) / columnsPerUnit;
    area[(size_t)count++] =
        plot.getIntersection(juce::Rectangle<float>((float)plotRepaintX, (float)plotRepaintY,
                                                    edge - (float)plotRepaintX, (float)plotRepaintH)
                                 .getSmallestIntegerContainer());

    // The hover read-out shows the levels under it, which move on with the data.
    if (hoverX >= 0)
        area[(size_t)count++] = plot.getIntersection(hoverArea(hoverX).getBounds());
    return count;
}

HistoryPoint Recorder::pointsMax(const Ring& ring, int from, int to)
{
    HistoryPoint result;
    if (to <= from)
        return result;
    int start = ((ring.writeIndex + from) % ringSize + ringSize) % ringSize;
    int count = std::min(to - from, ringSize);
    const int firstRun = std::min(count, ringSize - start);
    maxOfRun(ring.points.data() + start, firstRun, result);
    maxOfRun(ring.points.data(), count - firstRun, result);
    return result;
}

int Recorder::plotPixelsFor(float physicalScale)
{
    return juce::jlimit(400, 4096, juce::roundToInt(plotW * physicalScale));
}

Recorder::Buckets Recorder::bucketsFor(int seconds, int plotPixels, std::int64_t count)
{
    Buckets b;
    b.window = seconds * 1000;
    b.pointsPerVertex = std::max(1, b.window / plotPixels);
    const int a = b.pointsPerVertex;
    const int phaseOfCount = (int)(count % a);
    const int span = a + b.window - phaseOfCount - 1;
    b.firstOffset = span % a - span - phaseOfCount;
    return b;
}

void Recorder::toggleFreeze()
{
    if (frozen)
        frozen = false;
    else
    {
        snapshot.points = live.points;
        snapshot.writeIndex = live.writeIndex;
        frozenCount = liveCount;
        frozen = true;
        ++snapshotGeneration;
    }
    repaint();
}

void Recorder::setWindowSeconds(int seconds)
{
    windowSeconds = juce::jlimit(1, 10, seconds);
    repaint();
}

void Recorder::showWindowMenu()
{
    juce::PopupMenu menu;
    for (int seconds : {1, 3, 5, 6, 10})
        menu.addItem(seconds, juce::String(seconds) + " s", true, seconds == windowSeconds);
    // The framework scales a popup menu by its target's transform, and the graph's own (928 units
    // shown about 300 wide) would shrink it to a third of the panel's text size: the menu is aimed
    // at a stand-in over the graph at its parent's scale.
    juce::Component* target = this;
    if (auto* parent = getParentComponent())
    {
        if (menuAnchor.getParentComponent() != parent)
        {
            menuAnchor.setInterceptsMouseClicks(false, false);
            parent->addChildComponent(menuAnchor);
        }
        menuAnchor.setBounds(getBoundsInParent());
        target = &menuAnchor;
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                       [safe = juce::Component::SafePointer<Recorder>(this)](int result)
                       {
                           if (result != 0 && safe != nullptr)
                               safe->setWindowSeconds(result);
                       });
}

juce::String Recorder::levelText(float linear)
{
    const float db = levelDb(linear);
    return (db < -90.0f ? juce::String("-inf") : juce::String(db, 1)) + " dB";
}

juce::String Recorder::timeLabel(int k, int seconds, bool spanish)
{
    if (k == 24)
        return spanish ? "Ahora" : "Now";
    const double value = (1.0 - k / 24.0) * seconds;
    const bool decimal = k != 0 && seconds % 3 != 0;
    return "-" + (decimal ? juce::String(value, 1) : juce::String(juce::roundToInt(value))) + " s";
}

Recorder::HoverTexts Recorder::hoverTexts(int plotPixels) const
{
    const auto& ring = frozen ? snapshot : live;
    const auto b = bucketsFor(windowSeconds, plotPixels, frozen ? frozenCount : liveCount);
    const double unitsPerPoint = plotW / b.window;
    const int t = juce::jlimit(-b.window, -1, (int)std::lround((hoverX - plotW) / unitsPerPoint));
    const auto p = pointsMax(ring, t, std::min(t + b.pointsPerVertex, 0));
    const bool spanish = processor.spanish.load();
    return {juce::String(t / 1000.0, 3) + " s", (spanish ? "ENT  " : "IN  ") + levelText(p.input),
            "COMP  " + levelText(p.compressed)};
}

void Recorder::drawFreezeButton(juce::Graphics& g, float x, float width, bool lit, const juce::String& label)
{
    const auto w = [](float v) { return std::max(0.0f, v); };
    softShadow(g, {x, 10.0f, width, 42.0f}, 1.6f, 2.0f);
    fillGradientRoundedRect(g, {x, 10.0f, w(width), 42.0f}, 1.6f, juce::Colour(0xff8a8886),
                            juce::Colour(0xff070707));
    fillGradientRoundedRect(g, {x + 1.0f, 11.0f, w(width - 2.0f), 40.0f}, 1.2f, juce::Colour(0xff28282b),
                            juce::Colour(0xff555459));
    g.setColour(juce::Colour(0xff070708));
    g.fillRoundedRectangle(x + 2.0f, 12.0f, w(width - 4.0f), 38.0f, 1.0f);

    const float b = w(width - 10.0f);
    fillGradientRoundedRect(g, {x + 4.2f, 14.2f, b + 1.6f, 33.6f}, 1.0f,
                            lit ? juce::Colour(0xfff9bd73) : juce::Colour(0xffb4b2b1),
                            lit ? juce::Colour(0xffa96927) : juce::Colour(0xff3f4043));
    {
        // The lamp's glow, squeezed or stretched to the face's width.
        const juce::Graphics::ScopedSaveState saved(g);
        const float m = x + 5.0f + b / 2.0f;
        g.addTransform(juce::AffineTransform::scale(b / 32.0f, 1.0f, m, 31.0f));
        juce::ColourGradient glow(lit ? juce::Colour(0xfffff2cb) : juce::Colour(0xffaeaeac), m, 30.0f,
                                  lit ? juce::Colour(0xffbb5f14) : juce::Colour(0xff4b4c50), m + 23.0f, 30.0f,
                                  true);
        glow.addColour(0.56, lit ? juce::Colour(0xffffd68e) : juce::Colour(0xff89898c));
        g.setGradientFill(glow);
        g.fillRect(m - 16.0f, 15.0f, 32.0f, 32.0f);
    }
    fillGradientRoundedRect(g, {x + 6.0f, 16.0f, w(b - 2.0f), 5.0f}, 1.0f, juce::Colour(0x5dffffff),
                            juce::Colour(0x05ffffff));
    g.setColour(juce::Colour(0x39ffffff));
    g.drawRoundedRectangle(x + 6.0f, 16.0f, w(b - 2.0f), 30.0f, 1.0f, 0.6f);
    if (lit)
    {
        g.setColour(juce::Colour(0x22ff9911));
        for (int i = 1; i <= 3; ++i)
            g.drawRoundedRectangle(x + 5.0f - (float)i, 15.0f - (float)i, b + 2.0f * (float)i,
                                   32.0f + 2.0f * (float)i, 1.0f, 1.0f);
    }
    drawLabel(g, label, {x, 10.0f, width, 42.0f}, 31.0f, juce::Colour(0xff171517), juce::Font::bold, 0.0f,
              juce::Justification::centred);
}

void Recorder::drawHeader(juce::Graphics& g, bool spanish)
{
    const juce::String names[]{spanish ? "ENT" : "IN", spanish ? "Comprimida" : "Compressed"};
    const float origins[]{65.0f, 190.0f};
    for (int i = 0; i < 2; ++i)
    {
        const float a = (i == 0 ? showInput : showCompressed) ? 1.0f : 0.35f;
        const float x0 = origins[i];
        strokeLine(g, {x0, 31.0f}, {x0 + 36.0f, 31.0f}, 5.0f, traceColour(lightSkin, i).withAlpha(a));
        drawLabel(g, names[i], {x0 + 45.0f, 7.0f, 212.0f, 46.0f}, 32.0f, textColour(lightSkin).withAlpha(a),
                  juce::Font::bold, 0.0f, juce::Justification::centredLeft);
    }
    drawFreezeButton(g, 784.0f, 123.0f, frozen, spanish ? "FIJAR" : "FREEZE");
}

void Recorder::drawGrid(juce::Graphics& g, juce::Rectangle<int> region, bool spanish)
{
    g.setColour(skinColour(lightSkin, juce::Colour(0xff17191d), juce::Colour(0xffdcd9d0)));
    g.fillRect(plotX, plotY, plotW, plotH);

    const auto major = skinColour(lightSkin, juce::Colour(0xff575a60), juce::Colour(0xff9f9e98));
    const auto minor = skinColour(lightSkin, juce::Colour(0xff32353a), juce::Colour(0xffc8c5bd));
    for (int k = 0; k <= 24; ++k)
    {
        const float y = plotY + plotH * (float)k / 24.0f;
        const bool majorRow = k % 6 == 0;
        g.setColour(majorRow ? major : minor);
        fillLine(g, plotX, y, plotRight, y, majorRow ? 1.55f : 0.8f);
        const float x = plotX + plotW * (float)k / 24.0f;
        const bool majorColumn = k % 8 == 0;
        g.setColour(majorColumn ? major : minor);
        fillLine(g, x, plotY, x, plotBottom, majorColumn ? 1.55f : 0.8f);
    }

    const auto tc = textColour(lightSkin);
    if (region.getX() < 90)
        for (int k = 0; k <= 24; k += 6)
        {
            const float y = plotY + plotH * (float)k / 24.0f;
            drawLabel(g, k == 0 ? juce::String("0 dB") : "-" + juce::String(k * 2),
                      {1.0f, y - 20.0f, 86.0f, 40.0f}, 31.0f, tc, juce::Font::bold, 0.0f,
                      juce::Justification::centred);
        }
    if (region.getBottom() > 293)
        for (int k = 0; k <= 24; k += 8)
        {
            const float x = plotX + plotW * (float)k / 24.0f;
            const float e = k == 24 ? 15.0f : 0.0f;
            drawLabel(g, timeLabel(k, windowSeconds, spanish), {x - 61.0f - e, 291.0f, 112.0f, 41.0f}, 30.0f,
                      tc, juce::Font::bold, 0.0f, juce::Justification::centred);
        }

    g.setColour(tc);
    g.drawRect(juce::Rectangle<float>(plotX, plotY, plotW, plotH), 1.6f);
}

Recorder::BucketLevels Recorder::levelsOf(const HistoryPoint& p)
{
    return {levelToY(p.input), levelToY(p.compressed)};
}

Recorder::BucketLevels Recorder::bucketLevels(const Ring& ring, std::int64_t count, int from, int window,
                                              int length)
{
    // Only a whole bucket inside the window, of points that have come in, keeps its levels: its
    // points never change. The ones the window cuts are reduced afresh on every call.
    if (from < -window || from + length > 0 || count + from < 0)
        return levelsOf(pointsMax(ring, std::max(from, -window), std::min(from + length, 0)));
    const std::int64_t key = (count + from) / length;
    const auto slot = (size_t)(key % (std::int64_t)bucketKeys.size());
    if (bucketKeys[slot] != key)
    {
        bucketValues[slot] = levelsOf(pointsMax(ring, from, from + length));
        bucketKeys[slot] = key;
    }
    return bucketValues[slot];
}

void Recorder::computeTraces(int plotPixels, float shiftUnits)
{
    const auto& ring = frozen ? snapshot : live;
    const std::int64_t count = frozen ? frozenCount : liveCount;
    const auto b = bucketsFor(windowSeconds, plotPixels, count);
    const int a = b.pointsPerVertex;
    const float unitsPerPoint = plotW / (float)b.window;

    // One vertex per bucket: it begins at the plot's left edge and ends at its right edge at the
    // level of the newest bucket.
    traceX.clear();
    traceInput.clear();
    traceCompressed.clear();
    const auto addVertex = [this](float x, const BucketLevels& p)
    {
        traceX.push_back(x);
        traceInput.push_back(p.input);
        traceCompressed.push_back(p.compressed);
    };
    const BucketSource source{&ring, frozen ? snapshotGeneration : 0, a};
    if (!(source == bucketSource) ||
        (bucketWriteIndex + (int)((count - bucketCount) % ringSize)) % ringSize != ring.writeIndex)
        std::fill(bucketKeys.begin(), bucketKeys.end(), -1);
    bucketSource = source;
    bucketCount = count;
    bucketWriteIndex = ring.writeIndex;

    for (int f = b.firstOffset; f < 0; f += a)
    {
        const auto p = bucketLevels(ring, count, f, b.window, a);
        if (traceX.empty())
            addVertex(plotX, p);
        addVertex(plotRight + ((float)f + (float)a / 2.0f) * unitsPerPoint + shiftUnits, p);
        if (f + a >= 0)
            addVertex(plotRight, p);
    }
}

void Recorder::drawTraces(juce::Graphics& g, int plotPixels)
{
    computeTraces(plotPixels, 0.0f);
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(juce::Rectangle<float>(plotX, plotY, plotW, plotH + 1.0f).toNearestInt());
    if (showInput)
        strokeTrace(g, traceInput, 3.1f, traceColour(lightSkin, 0));
    if (showCompressed)
        strokeTrace(g, traceCompressed, 3.5f, traceColour(lightSkin, 1));
}

void Recorder::strokeTrace(juce::Graphics& g, const std::vector<float>& levels, float thickness,
                           juce::Colour colour)
{
    // Stroked in pieces of a few dozen vertices: the rasteriser then sorts short rows of edges instead
    // of rows that cross the whole plot. Each piece starts one segment before the previous one ended,
    // so that every joint is drawn as the bevel it is inside one piece.
    const juce::PathStrokeType stroke(thickness, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    g.setColour(colour);
    const int count = (int)traceX.size();
    for (int first = 0; first + 1 < count; first += verticesPerPiece)
    {
        const int begin = std::max(0, first - 1);
        const int end = std::min(count, first + verticesPerPiece + 1);
        piece.clear();
        piece.startNewSubPath(traceX[(size_t)begin], levels[(size_t)begin]);
        for (int i = begin + 1; i < end; ++i)
            piece.lineTo(traceX[(size_t)i], levels[(size_t)i]);
        g.strokePath(piece, stroke);
    }
}

void Recorder::drawHover(juce::Graphics& g, int plotPixels)
{
    const float xh = plotX + (float)hoverX;
    const float bx = xh > 650.0f ? xh - 265.0f : xh + 13.0f;
    const auto texts = hoverTexts(plotPixels);
    strokeLine(g, {xh, plotY}, {xh, plotBottom}, 1.5f, textColour(lightSkin));
    g.setColour(inkOnLight.withAlpha(0.94f));
    g.fillRoundedRectangle(bx, 82.0f, 250.0f, 124.0f, 7.0f);
    drawLabel(g, texts.time, {bx, 89.0f, 250.0f, 35.0f}, 24.0f, paperWhite, juce::Font::bold, 0.0f,
              juce::Justification::centred);
    drawLabel(g, texts.input, {bx, 126.0f, 250.0f, 33.0f}, 24.0f, paperWhite, juce::Font::bold, 0.0f,
              juce::Justification::centred);
    drawLabel(g, texts.compressed, {bx, 160.0f, 250.0f, 33.0f}, 24.0f, amber, juce::Font::bold, 0.0f,
              juce::Justification::centred);
}

void Recorder::drawBackdrop(juce::Graphics& g, juce::Rectangle<int> region, bool spanish)
{
    // The screen's gradient shows only around the plot, whose opaque fill covers the rest; the strips
    // reach a unit into the plot so that its anti-aliased edges blend over the gradient as before.
    g.setGradientFill(juce::ColourGradient::vertical(
        skinColour(lightSkin, juce::Colour(0xff282a30), juce::Colour(0xffe7e4dc)), 0.0f,
        skinColour(lightSkin, juce::Colour(0xff191b20), juce::Colour(0xffc7c4b9)), (float)naturalHeight));
    const float w = (float)naturalWidth, h = (float)naturalHeight;
    g.fillRect(0.0f, 0.0f, w, plotY + 1.0f);
    g.fillRect(0.0f, plotBottom - 1.0f, w, h - plotBottom + 1.0f);
    g.fillRect(0.0f, plotY, plotX + 1.0f, plotH);
    g.fillRect(plotRight - 1.0f, plotY, w - plotRight + 1.0f, plotH);

    if (region.getY() < 59)
        drawHeader(g, spanish);
    drawGrid(g, region, spanish);
}

void Recorder::paint(juce::Graphics& g)
{
    const bool spanish = processor.spanish.load();
    juce::AffineTransform device;
    lastPaintCached = deviceTransform(g, device);
    if (lastPaintCached)
        paintCached(g, device, spanish);
    else
        paintDirect(g, g.getClipBounds(), spanish,
                    plotPixelsFor(g.getInternalContext().getPhysicalPixelScaleFactor()));
}

void Recorder::paintDirect(juce::Graphics& g, juce::Rectangle<int> region, bool spanish, int plotPixels)
{
    clipToScreen(g);
    drawBackdrop(g, region, spanish);
    drawTraces(g, plotPixels);
    if (hoverX >= 0)
        drawHover(g, plotPixels);
}

void Recorder::paintCached(juce::Graphics& g, const juce::AffineTransform& device, bool spanish)
{
    // The caches are drawn at the fraction of a pixel the device offset has, and blitted at its whole
    // pixels, so that moving the graph by whole pixels keeps them.
    const auto cacheTransform = devicePixelGrid(
        device, {cacheKey.scaleX, 0.0f, cacheKey.fractionX, 0.0f, cacheKey.scaleY, cacheKey.fractionY});
    CacheKey key;
    key.scaleX = cacheTransform.mat00;
    key.scaleY = cacheTransform.mat11;
    key.fractionX = cacheTransform.getTranslationX();
    key.fractionY = cacheTransform.getTranslationY();
    key.lightSkin = lightSkin;
    key.spanish = spanish;
    key.frozen = frozen;
    key.showInput = showInput;
    key.showCompressed = showCompressed;
    key.windowSeconds = windowSeconds;
    key.snapshotGeneration = frozen ? snapshotGeneration : 0;

    const bool rebuilt = !cachesValid || !(key == cacheKey);
    if (rebuilt)
        rebuildCaches(key, cacheTransform, spanish);
    const bool changed = updateTraceLayer(cacheTransform, rebuilt) || rebuilt;

    for (int i = 0; i < 4; ++i)
        blitDevicePicture(g, device, cacheTransform, backdropAround[i], aroundArea[i]);
    // The screen under the plot is opaque: where the renderer draws into an image through
    // rectangles, the plot is composed straight into the pixels the clip lets through; otherwise it
    // is composed into its own picture, which is drawn.
    juce::Image target;
    const juce::RectangleList<int>* clip = nullptr;
    if (deviceTarget(g, target, clip))
    {
        findInkRuns();
        const auto placed =
            plotArea +
            juce::Point<int>((int)std::lround(device.getTranslationX() - cacheTransform.getTranslationX()),
                             (int)std::lround(device.getTranslationY() - cacheTransform.getTranslationY()));
        for (const auto& r : *clip)
        {
            const auto part = r.getIntersection(placed).getIntersection(target.getBounds());
            if (part.isEmpty())
                continue;
            juce::Image::BitmapData pixels(target, part.getX(), part.getY(), part.getWidth(),
                                           part.getHeight(), juce::Image::BitmapData::readWrite);
            const auto top = part.getY() - placed.getY();
            composePlot(part - placed.getPosition(), [&](int y) { return pixels.getLinePointer(y - top); });
        }
    }
    else
    {
        if (changed || !plotComposed)
        {
            findInkRuns();
            juce::Image::BitmapData pixels(plotImage, juce::Image::BitmapData::writeOnly);
            composePlot(plotImage.getBounds(), [&](int y) { return pixels.getLinePointer(y); });
        }
        blitOpaqueDevicePicture(g, device, cacheTransform, plotImage, plotArea);
    }
    plotComposed = !target.isValid();
    if (hoverX >= 0)
        drawHover(g, layerPlotPixels);
}

void Recorder::rebuildCaches(const CacheKey& key, const juce::AffineTransform& cacheTransform, bool spanish)
{
    cacheKey = key;
    cachesValid = true;

    const auto reuse = [](juce::Image& image, juce::Rectangle<int> area)
    {
        const int w = std::max(1, area.getWidth()), h = std::max(1, area.getHeight());
        if (image.isValid() && image.getWidth() == w && image.getHeight() == h)
        {
            image.clear(image.getBounds());
            return false;
        }
        image = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        return true;
    };

    backdropArea = juce::Rectangle<float>(0.0f, 0.0f, (float)naturalWidth, (float)naturalHeight)
                       .transformedBy(cacheTransform)
                       .getSmallestIntegerContainer();
    reuse(backdrop, backdropArea);
    {
        juce::Graphics g(backdrop);
        g.addTransform(cacheTransform.translated((float)-backdropArea.getX(), (float)-backdropArea.getY()));
        clipToScreen(g);
        drawBackdrop(g, getLocalBounds(), spanish);
    }

    // The plot image covers every pixel a steady frame repaints; the backdrop is opaque there.
    plotArea = juce::Rectangle<float>((float)plotRepaintX, (float)plotRepaintY, (float)plotRepaintW,
                                      (float)plotRepaintH)
                   .transformedBy(cacheTransform)
                   .getSmallestIntegerContainer()
                   .getIntersection(backdropArea);
    reuse(plotImage, plotArea);
    findSharedBackdropRows();
    const juce::Rectangle<int> around[]{
        backdropArea.withBottom(plotArea.getY()), backdropArea.withTop(plotArea.getBottom()),
        plotArea.withLeft(backdropArea.getX()).withRight(plotArea.getX()),
        plotArea.withLeft(plotArea.getRight()).withRight(backdropArea.getRight())};
    for (int i = 0; i < 4; ++i)
    {
        aroundArea[i] = around[i];
        backdropAround[i] = around[i].isEmpty()
                                ? juce::Image()
                                : backdrop.getClippedImage(around[i] - backdropArea.getPosition());
    }

    // The traces' layer is the clip they are stroked in, as the renderer makes it of the plot.
    layerArea = juce::Rectangle<int>((int)plotX, (int)plotY, (int)plotW, (int)plotH + 1)
                    .transformedBy(cacheTransform);
    if (reuse(traceLayer, layerArea.withWidth(2 * layerArea.getWidth())) || layerGraphics == nullptr)
        layerGraphics = std::make_unique<juce::Graphics>(traceLayer);
    inkTop.assign((size_t)traceLayer.getWidth(), 0);
    inkBottom.assign((size_t)traceLayer.getWidth(), 0);
    // One word more than the row needs, so that eight bits from any column read two whole words.
    inkWordsPerRow = traceLayer.getWidth() / 64 + 2;
    inkBits.assign((size_t)(inkWordsPerRow * traceLayer.getHeight()), 0);
    runRows.reserve((size_t)traceLayer.getWidth() / 16 + 1);
    layerTransform = cacheTransform.translated((float)-layerArea.getX(), (float)-layerArea.getY());
}

bool Recorder::updateTraceLayer(const juce::AffineTransform& cacheTransform, bool rebuilt)
{
    const auto& ring = frozen ? snapshot : live;
    const std::int64_t count = frozen ? frozenCount : liveCount;
    const int plotPixels = plotPixelsFor(std::sqrt(std::abs(cacheTransform.getDeterminant())));
    const auto b = bucketsFor(windowSeconds, plotPixels, count);
    const int width = layerArea.getWidth(), height = traceLayer.getHeight();

    // The picture scrolls by whole device pixels: its vertices sit within half a pixel of their
    // exact places, so that what was drawn stays valid once moved by a whole number of columns.
    const double columnsPerPoint = (double)layerTransform.mat00 * plotW / b.window;
    const double travelled = columnsPerPoint * (double)count;
    const auto scroll = (std::int64_t)std::llround(travelled);
    const auto shiftUnits = (float)((travelled - (double)scroll) / layerTransform.mat00);

    bool full = rebuilt || plotPixels != layerPlotPixels;
    if (!full)
    {
        if (count == layerCount && ring.writeIndex == layerWriteIndex)
            return false;
        const std::int64_t added = count - layerCount;
        full = added < 0 || added >= b.window || scroll - layerScroll >= width ||
               (layerWriteIndex + (int)(added % ringSize)) % ringSize != ring.writeIndex;
    }
    layerPlotPixels = plotPixels;
    computeTraces(plotPixels, shiftUnits);

    // Columns left of the last completed bucket's reach hold only what no new point changes.
    const int reach = strokeReach(layerTransform.mat00);
    const auto column = [this](size_t vertex)
    { return layerTransform.mat00 * traceX[vertex] + layerTransform.getTranslationX(); };
    const size_t vertices = traceX.size();
    const int settled = vertices >= 4 ? (int)std::floor(column(vertices - 3)) - reach : 0;

    if (full)
    {
        traceLayer.clear(traceLayer.getBounds());
        layerOrigin = 0;
        strokeLayerColumns(0, width);
        markInk(0, traceLayer.getWidth());
    }
    else
    {
        const int shift = (int)(scroll - layerScroll);
        // The left edge redraws up to the second bucket, whose line begins in the window's partial
        // first bucket; the right edge from where the previous frame's completed buckets ended.
        const int leftEnd = vertices >= 4 ? juce::jlimit(0, width, (int)std::ceil(column(2)) + reach) : width;
        const int rightStart = juce::jlimit(leftEnd, width, std::min(layerSettled - shift, settled));
        bool rewound = false;
        {
            juce::Image::BitmapData pixels(traceLayer, juce::Image::BitmapData::readWrite);
            const size_t stride = (size_t)pixels.pixelStride;
            layerOrigin += shift;
            // When the origin runs out of room, what it still holds moves back to the image's left
            // edge; the columns it lacks are among those the right edge clears and strokes.
            const bool rewind = layerOrigin + width > traceLayer.getWidth();
            rewound = rewind;
            const int kept = std::min(width, traceLayer.getWidth() - layerOrigin);
            for (int y = 0; y < height; ++y)
            {
                auto* row = pixels.getLinePointer(y);
                if (rewind)
                    std::memmove(row, row + (size_t)layerOrigin * stride, (size_t)kept * stride);
                auto* content = row + (size_t)(rewind ? 0 : layerOrigin) * stride;
                std::memset(content, 0, (size_t)leftEnd * stride);
                std::memset(content + (size_t)rightStart * stride, 0, (size_t)(width - rightStart) * stride);
            }
            if (rewind)
            {
                const auto first = (size_t)layerOrigin, last = first + (size_t)kept;
                std::copy(inkTop.begin() + (long)first, inkTop.begin() + (long)last, inkTop.begin());
                std::copy(inkBottom.begin() + (long)first, inkBottom.begin() + (long)last, inkBottom.begin());
                layerOrigin = 0;
            }
        }
        strokeLayerColumns(0, leftEnd);
        strokeLayerColumns(rightStart, width);
        if (rewound)
            markInk(0, traceLayer.getWidth());
        else
        {
            markInk(layerOrigin, layerOrigin + leftEnd);
            markInk(layerOrigin + rightStart, layerOrigin + width);
        }
    }

    layerCount = count;
    layerWriteIndex = ring.writeIndex;
    layerScroll = scroll;
    layerSettled = settled;
    return true;
}

void Recorder::findSharedBackdropRows()
{
    // Away from the horizontal grid lines every row of the plot's backdrop is the same, so a frame
    // that reads the first of each set of equal rows reads a few kilobytes that stay in the cache
    // instead of a fresh row of the backdrop for every row it composes.
    const juce::Image::BitmapData under(backdrop, juce::Image::BitmapData::readOnly);
    const auto from = plotArea.getPosition() - backdropArea.getPosition();
    const auto bytes = (size_t)plotArea.getWidth() * (size_t)under.pixelStride;
    plotRowSource.resize((size_t)plotArea.getHeight());
    uniqueRows.clear();
    for (int y = 0; y < plotArea.getHeight(); ++y)
    {
        const auto* row = under.getPixelPointer(from.x, from.y + y);
        const auto hash = std::hash<std::string_view>{}(std::string_view((const char*)row, bytes));
        int source = y;
        for (const auto& [knownHash, knownRow] : uniqueRows)
            if (knownHash == hash &&
                std::memcmp(under.getPixelPointer(from.x, from.y + knownRow), row, bytes) == 0)
            {
                source = knownRow;
                break;
            }
        if (source == y)
            uniqueRows.emplace_back(hash, y);
        plotRowSource[(size_t)y] = source;
    }
}

void Recorder::markInk(int from, int to)
{
    // One bit per layer pixel, set where it holds ink: composing then reads the layer only there.
    from = std::max(0, from);
    to = std::min(traceLayer.getWidth(), to);
    if (from >= to)
        return;
    const juce::Image::BitmapData pixels(traceLayer, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < traceLayer.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels.getLinePointer(y));
        auto* bits = inkBits.data() + (size_t)(y * inkWordsPerRow);
        for (int x = from; x < to; ++x)
        {
            const auto bit = std::uint64_t{1} << (x & 63);
            if (row[x] != 0)
                bits[x >> 6] |= bit;
            else
                bits[x >> 6] &= ~bit;
        }
    }
}

void Recorder::findInkRuns()
{
    // The layer goes over the backdrop in runs of a few columns, each only across the rows its
    // strokes reach.
    const auto shown = layerArea.getIntersection(plotArea) - layerArea.getPosition();
    const auto tops = inkTop.begin() + layerOrigin, bottoms = inkBottom.begin() + layerOrigin;
    runRows.clear();
    inkRows = {shown.getBottom(), shown.getY()};
    inkColumns = {shown.getX(), shown.getRight()};
    for (int left = shown.getX(); left < shown.getRight(); left += inkRun)
    {
        const int right = std::min(shown.getRight(), left + inkRun);
        const int top = std::max(shown.getY(), (int)*std::min_element(tops + left, tops + right));
        const int bottom =
            std::min(shown.getBottom(), (int)*std::max_element(bottoms + left, bottoms + right));
        runRows.emplace_back(top, bottom);
        inkRows.first = std::min(inkRows.first, top);
        inkRows.second = std::max(inkRows.second, bottom);
    }
}

template <typename RowAt>
void Recorder::composePlot(juce::Rectangle<int> part, const RowAt& rowAt)
{
    // Row by row, the backdrop with the layer's runs laid over it in the same pass, so that each
    // pixel is written once and the pixels stream through the caches in order. rowAt(y) gives the
    // pixels of the plot image's row y from column part.x on.
    const juce::Image::BitmapData under(backdrop, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData traces(traceLayer, juce::Image::BitmapData::readOnly);
    const auto from = plotArea.getPosition() - backdropArea.getPosition();
    const auto layerAt = layerArea.getPosition() - plotArea.getPosition();
    const int width = part.getWidth();
    // The layer columns the part shows, lying on plot column x + layerAt.x, which is target[x + offset],
    // and the runs that reach them.
    const int offset = layerAt.x - part.getX();
    const int low = std::max(inkColumns.first, part.getX() - layerAt.x);
    const int high = std::min(inkColumns.second, part.getRight() - layerAt.x);
    const auto firstRun = (size_t)std::max(0, (low - inkColumns.first) / inkRun);
    const auto endRuns =
        std::min(runRows.size(), (size_t)std::max(0, (high - inkColumns.first + inkRun - 1) / inkRun));
    for (int y = part.getY(); y < part.getBottom(); ++y)
    {
        auto* target = reinterpret_cast<std::uint32_t*>(rowAt(y));
        const auto* source = reinterpret_cast<const std::uint32_t*>(
            under.getPixelPointer(from.x + part.getX(), from.y + plotRowSource[(size_t)y]));
        const int layerRow = y - layerAt.y;
        if (layerRow < inkRows.first || layerRow >= inkRows.second)
        {
            std::memcpy(target, source, (size_t)width * 4);
            continue;
        }
        const auto* layer =
            reinterpret_cast<const std::uint32_t*>(traces.getPixelPointer(layerOrigin, layerRow));
        const auto* bits = inkBits.data() + (size_t)(layerRow * inkWordsPerRow);
        // The ink bits of layer columns x to x + 7 (image columns from layerOrigin + x).
        const auto inkOf = [bits, origin = layerOrigin](int x)
        {
            const int column = origin + x, word = column >> 6, shift = column & 63;
            const auto lowBits = bits[word] >> shift;
            return (unsigned)((shift == 0 ? lowBits : lowBits | (bits[word + 1] << (64 - shift))) & 0xffu);
        };
        int copied = 0; // target pixels up to here hold their backdrop already
        for (size_t r = firstRun; r < endRuns; ++r)
        {
            if (layerRow < runRows[r].first || layerRow >= runRows[r].second)
                continue;
            const int left = std::max(low, inkColumns.first + (int)r * inkRun);
            const int right = std::min(high, inkColumns.first + ((int)r + 1) * inkRun);
            if (left >= right)
                continue;
            std::memcpy(target + copied, source + copied, (size_t)(left + offset - copied) * 4);
            int x = left;
            // Most of a run's row is clear: eight clear pixels at a time take the backdrop as it is.
            for (; x + 8 <= right; x += 8)
            {
                if (inkOf(x) == 0)
                    std::memcpy(target + x + offset, source + x + offset, 8 * 4);
                else
                    overPixels(source + x + offset, layer + x, target + x + offset, 8);
            }
            if (x < right)
                overPixels(source + x + offset, layer + x, target + x + offset, right - x);
            copied = right + offset;
        }
        std::memcpy(target + copied, source + copied, (size_t)(width - copied) * 4);
    }
}

void Recorder::strokeLayerColumns(int from, int to)
{
    // Bands of a few dozen columns, each stroking every segment that reaches it and clipped to it:
    // the rasteriser then sorts short rows of edges, and each pixel is drawn once, as one stroke of
    // the whole trace would draw it.
    constexpr int band = 64;
    const int count = (int)traceX.size();
    if (count < 2 || from >= to)
        return;
    const float reachUnits = (float)strokeReach(layerTransform.mat00) / layerTransform.mat00;
    const auto unitsAt = [this](int column)
    { return ((float)column - layerTransform.getTranslationX()) / layerTransform.mat00; };
    const juce::PathStrokeType inputStroke(3.1f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    const juce::PathStrokeType compressedStroke(3.5f, juce::PathStrokeType::beveled,
                                                juce::PathStrokeType::butt);
    auto& g = *layerGraphics;
    // The bucket vertices (all but the two ends) run left to right.
    const auto firstBucket = traceX.begin() + 1, endBuckets = traceX.end() - 1;

    for (int left = from; left < to; left += band)
    {
        const int right = std::min(to, left + band);
        int begin =
            (int)(std::lower_bound(firstBucket, endBuckets, unitsAt(left) - reachUnits) - traceX.begin()) - 1;
        int end =
            (int)(std::upper_bound(firstBucket, endBuckets, unitsAt(right) + reachUnits) - traceX.begin()) +
            1;
        if (begin <= 1)
            begin = 0;
        if (end >= count - 2)
            end = count;

        // The rows the band's strokes can reach, for laying the layer over the backdrop.
        float low = plotBottom, high = plotY;
        for (int i = begin; i < end; ++i)
            for (int trace = 0; trace < 2; ++trace)
                if (trace == 0 ? showInput : showCompressed)
                {
                    const float y = (trace == 0 ? traceInput : traceCompressed)[(size_t)i];
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
        const int rowReach = strokeReach(layerTransform.mat11);
        const int height = traceLayer.getHeight();
        const auto top = (std::int16_t)juce::jlimit(
            0, height,
            (int)std::floor(layerTransform.mat11 * low + layerTransform.getTranslationY()) - rowReach);
        const auto bottom = (std::int16_t)juce::jlimit(
            0, height,
            (int)std::ceil(layerTransform.mat11 * high + layerTransform.getTranslationY()) + rowReach);
        std::fill(inkTop.begin() + layerOrigin + left, inkTop.begin() + layerOrigin + right, top);
        std::fill(inkBottom.begin() + layerOrigin + left, inkBottom.begin() + layerOrigin + right, bottom);

        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(layerOrigin + left, 0, right - left, height);
        g.addTransform(layerTransform.translated((float)layerOrigin, 0.0f));
        for (int trace = 0; trace < 2; ++trace)
        {
            if (!(trace == 0 ? showInput : showCompressed))
                continue;
            const auto& levels = trace == 0 ? traceInput : traceCompressed;
            piece.clear();
            piece.startNewSubPath(traceX[(size_t)begin], levels[(size_t)begin]);
            for (int i = begin + 1; i < end; ++i)
                piece.lineTo(traceX[(size_t)i], levels[(size_t)i]);
            g.setColour(traceColour(lightSkin, trace));
            g.strokePath(piece, trace == 0 ? inputStroke : compressedStroke);
        }
    }
}

void Recorder::paintOverChildren(juce::Graphics& g)
{
    // Kept inside the screen's rounded corners, like the picture under it.
    clipToScreen(g);

    if (!active)
    {
        g.setColour(skinColour(lightSkin, juce::Colour(0x741d2025), juce::Colour(0x70888175)));
        g.fillAll();
    }

    const juce::Colour edge(0x75040000), clear(0x00040000);
    g.setGradientFill(juce::ColourGradient::vertical(edge, 0.0f, clear, 12.0f));
    g.fillRect(0.0f, 0.0f, 928.0f, 12.0f);
    g.setGradientFill(juce::ColourGradient::horizontal(edge, 0.0f, clear, 10.0f));
    g.fillRect(0.0f, 0.0f, 10.0f, 338.0f);
    g.setGradientFill(juce::ColourGradient::horizontal(clear, 919.0f, juce::Colour(0x53040000), 928.0f));
    g.fillRect(919.0f, 0.0f, 9.0f, 338.0f);
    g.setGradientFill(juce::ColourGradient::vertical(clear, 330.0f, juce::Colour(0x50040000), 338.0f));
    g.fillRect(0.0f, 330.0f, 928.0f, 8.0f);
}

juce::RectangleList<int> Recorder::hoverArea(int x)
{
    juce::RectangleList<int> area;
    if (x < 0)
        return area;
    const float xh = plotX + (float)x;
    const float bx = xh > 650.0f ? xh - 265.0f : xh + 13.0f;
    area.add(
        juce::Rectangle<float>(xh - 1.5f, plotY - 1.0f, 3.0f, plotH + 2.0f).getSmallestIntegerContainer());
    area.add(juce::Rectangle<float>(bx - 1.0f, 81.0f, 252.0f, 126.0f).getSmallestIntegerContainer());
    return area;
}

void Recorder::setHover(int x)
{
    if (x == hoverX)
        return;
    // Only the line and the box move: the picture elsewhere stays as it is.
    auto changed = hoverArea(hoverX);
    changed.add(hoverArea(x));
    hoverX = x;
    for (const auto& r : changed)
        repaint(r);
}

void Recorder::mouseMove(const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    const int x = at.x - 95, y = at.y - 69;
    setHover((x >= 0 && x <= 804 && y >= 0 && y <= 218) ? x : -1);
}

void Recorder::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

void Recorder::toggleTrace(bool input)
{
    auto& flag = input ? showInput : showCompressed;
    auto& other = input ? showCompressed : showInput;
    flag = !flag;
    if (!flag)
        other = true; // one trace always stays on
}

void Recorder::mouseDown(const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    if (e.mods.isRightButtonDown() || at.y >= 293)
        showWindowMenu();
    else if (at.y >= 60)
        toggleFreeze();
    else if (at.x < 171)
        toggleTrace(true);
    else if (at.x < 421)
        toggleTrace(false);
    else if (at.x >= 779)
        toggleFreeze();
    repaint();
}

} // namespace trv
