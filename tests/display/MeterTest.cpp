/*
 * Tests the meter's needle motion, its cached face and its painting, then the text readout. The
 * needle tests feed peaks and gain reduction through Meter::follow tick by tick and read the
 * resulting value, with no painting involved. The face and paint tests set the meter's fields
 * directly and take a snapshot, which is what builds or reuses faceImage before the needle is
 * drawn over it. Expected pixel positions are worked out from the needle's geometry in the meter's
 * own units and multiplied by the snapshot scale.
 */
#include "display/Meter.h"
#include "display/Readout.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{

// Paints the component synchronously into an image of its bounds times the scale, so no window is
// needed. For a Meter this also refreshes the cached face.
juce::Image snapshot(juce::Component& c, float scale)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

bool sameImages(const juce::Image& a, const juce::Image& b)
{
    // The sizes must agree first, since the loop below reads rows of b by the dimensions of a.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    // Rows are compared one at a time over their visible pixels, because the bytes that may pad a
    // line to its stride are not part of the picture. Both images need the same pixel format, as
    // the stride of a is used for both.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y),
                        (size_t)(a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

float brightness(const juce::Image& image, juce::Rectangle<int> area)
{
    // Summed as double so that many small values keep their precision. The area must not be empty,
    // or the mean below is 0 / 0.
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt(x, y).getPerceivedBrightness();
    return (float)(sum / area.getWidth() / area.getHeight());
}

// Feeds the needle law for `ms` at an 8 ms tick with constant peaks.
struct NeedleRun
{
    Meter meter;
    // target and lastSignal are the state that follow() updates from tick to tick; they are kept
    // here so that a test can run several stretches in a row and look at the target between them.
    float target = 0.0f;
    double lastSignal = 0.0;
    // Starts 1000 ms after lastSignal, well past the 80 ms hold, so a new run begins as if after
    // long silence.
    double now = 1000.0;

    void run(double ms, float inPeak, float gr, bool bypassed = false)
    {
        // Makes ms / 8 ticks: 80 ms gives ten and 72 ms gives nine. The clock carries on from the
        // previous call.
        for (double t = 0.0; t < ms - 1e-9; t += 8.0)
        {
            now += 8.0;
            meter.follow(now, 8.0, bypassed, inPeak, inPeak, gr, target, lastSignal);
        }
    }
};

TEST(MeterNeedle, GlidesWithAnEightyMillisecondTimeConstant)
{
    NeedleRun r;
    r.run(80.0, 0.5f, 6.0f);
    // Ten ticks are one time constant, which covers 1 - 1/e of the way: about 3.79 of 6 dB. Ten
    // more constants leave an error of roughly 0.0001 dB, inside the tolerance.
    EXPECT_NEAR(r.meter.value, 6.0f * (1.0f - std::exp(-1.0f)), 1e-3f);
    r.run(800.0, 0.5f, 6.0f);
    EXPECT_NEAR(r.meter.value, 6.0f, 1e-3f);
}

TEST(MeterNeedle, HoldsEightyMillisecondsAfterTheSignalStopsThenFallsAndSnapsToZero)
{
    NeedleRun r;
    r.run(1000.0, 0.5f, 8.0f);
    r.run(72.0, 0.0f, 0.0f); // nine silent ticks: still within the hold
    EXPECT_EQ(r.target, 8.0f);
    EXPECT_NEAR(r.meter.value, 8.0f, 1e-3f);
    // This tenth silent tick comes 80 ms after the last signal, the first moment at which the hold
    // has run out.
    r.run(8.0, 0.0f, 0.0f);
    EXPECT_EQ(r.target, 0.0f);

    // 8 dB falls below the 0.005 dB snap after ln(1600) time constants, about 590 ms.
    r.run(560.0, 0.0f, 0.0f);
    // About 568 ms into the fall, 8 x e^-7.1 leaves some 0.0066 dB, still above the snap. The next
    // 80 ms take it below 0.005 dB, so the value becomes exactly 0.
    EXPECT_GT(r.meter.value, 0.0f);
    r.run(80.0, 0.0f, 0.0f);
    EXPECT_EQ(r.meter.value, 0.0f);
}

TEST(MeterNeedle, BypassDropsTheTargetAtOnce)
{
    NeedleRun r;
    r.run(1000.0, 0.5f, 10.0f);
    // The peaks and the reduction are still fed, so it is the bypass flag alone that drops the
    // target, without the 80 ms hold. The needle itself still glides: one 8 ms tick is a tenth of
    // a time constant and leaves 10 x e^-0.1, about 9.05 dB.
    r.run(8.0, 0.5f, 10.0f, true);
    EXPECT_EQ(r.target, 0.0f);
    EXPECT_NEAR(r.meter.value, 10.0f * std::exp(-0.1f), 1e-3f);
    r.run(2000.0, 0.5f, 10.0f, true);
    EXPECT_EQ(r.meter.value, 0.0f);
}

TEST(MeterNeedle, SignalWithoutReductionHoldsTheNeedleDownAndSilenceStillCounts)
{
    // An input peak without reduction sets the target to 0 (and notes signal); a tick with only
    // reduction (a very quiet input) still counts as signal.
    NeedleRun r;
    r.run(400.0, 0.2f, 0.0f);
    EXPECT_EQ(r.meter.value, 0.0f);
    // 800 ms is ten times the hold, so if reduction alone did not count as signal the needle would
    // be back at zero by the end.
    r.run(800.0, 0.0f, 3.0f);
    EXPECT_NEAR(r.meter.value, 3.0f, 1e-3f);
}

TEST(MeterNeedle, RepaintsOnlyForVisibleMovesAndOnReachingZero)
{
    Meter meter;
    // Set by hand in place of a paint. The cases bracket a step of 0.002 dB in both directions
    // around it.
    meter.lastDrawnValue = 5.0f;
    const struct
    {
        float value;
        bool repaint;
    } cases[]{{5.0f, false}, {5.0019f, false}, {5.0021f, true}, {4.9979f, true}, {0.0f, true}};
    for (const auto& c : cases)
    {
        meter.value = c.value;
        EXPECT_EQ(meter.needsRepaint(), c.repaint) << c.value;
    }
    // A needle already drawn at zero must not ask for repaints, or an idle meter would redraw on
    // each tick.
    meter.lastDrawnValue = 0.0f;
    meter.value = 0.0f;
    EXPECT_FALSE(meter.needsRepaint());
}

TEST(MeterNeedle, AngleCoversTheScaleAndParksOutsideIt)
{
    // The scale is linear in radians, with 10 dB upright and 1.13 to either side. Values off the
    // scale stop at its ends, an unlit meter rests at zero whatever its value, and NaN must also
    // give the zero angle so that no invalid position reaches the drawing.
    const struct
    {
        float value;
        bool lit;
        float angle;
    } cases[]{{0.0f, true, -1.13f},  {10.0f, true, 0.0f},    {20.0f, true, 1.13f}, {35.0f, true, 1.13f},
              {-3.0f, true, -1.13f}, {12.0f, false, -1.13f}, {NAN, true, -1.13f}};
    for (const auto& c : cases)
        EXPECT_NEAR(Meter::needleAngle(c.value, c.lit), c.angle, 1e-5f) << c.value << " lit " << c.lit;
}

TEST(MeterFace, IsCachedAtHalfStepScalesFromFourToTen)
{
    // The physical scale is rounded up to the next half step and kept between 4 and 10, so small
    // size changes can share one face: 4.01 gives 4.5 and 7.91 gives 8.
    const struct
    {
        float physical;
        float face;
    } cases[]{{0.5f, 4.0f},  {1.0f, 4.0f},   {4.0f, 4.0f},  {4.01f, 4.5f},
              {7.91f, 8.0f}, {10.0f, 10.0f}, {25.0f, 10.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(Meter::faceScaleFor(c.physical), c.face) << c.physical;

    Meter meter;
    snapshot(meter, 1.0f);
    // A snapshot at 1x still gets the minimum face scale of 4: 121 x 4 by 57 x 4.
    EXPECT_EQ(meter.faceImage.getWidth(), 484);
    EXPECT_EQ(meter.faceImage.getHeight(), 228);
    // 9.2 goes up to 9.5, and the height 57 x 9.5 = 541.5 becomes 542.
    snapshot(meter, 9.2f);
    EXPECT_EQ(meter.faceImage.getWidth(), 1150); // 121 x 9.5
    EXPECT_EQ(meter.faceImage.getHeight(), 542);
}

TEST(MeterFace, IsRebuiltOnlyForSizeLanguageAndBypass)
{
    Meter meter;
    snapshot(meter, 2.0f);
    // The address of the pixel storage tells whether the cached image was kept or replaced. The
    // scale stays at 2 throughout, so a rebuild can come only from the field changed just before
    // the snapshot.
    const auto* first = meter.faceImage.getPixelData();

    meter.value = 12.0f; // the needle moves over the same face
    snapshot(meter, 2.0f);
    EXPECT_EQ(meter.faceImage.getPixelData(), first);

    meter.spanish = true;
    snapshot(meter, 2.0f);
    const auto* spanishFace = meter.faceImage.getPixelData();
    EXPECT_NE(spanishFace, first);
    // faceSpanish and faceLit record the state the cached face was drawn for, and have to follow
    // each rebuild.
    EXPECT_TRUE(meter.faceSpanish);

    meter.lit = false;
    snapshot(meter, 2.0f);
    EXPECT_NE(meter.faceImage.getPixelData(), spanishFace);
    EXPECT_FALSE(meter.faceLit);
}

TEST(MeterFace, PaperIsTheSameOnEveryBuildAndDimmedWhenBypassed)
{
    Meter a, b;
    snapshot(a, 2.0f);
    snapshot(b, 2.0f);
    // The two faces come from separate meters and are compared byte for byte, so any texture in
    // the paper has to come out the same each time it is drawn.
    EXPECT_TRUE(sameImages(a.faceImage, b.faceImage));

    b.lit = false;
    snapshot(b, 2.0f);
    // The middle of the paper, under the backlight, away from the scale.
    const juce::Rectangle<int> paper{100 * 4, 47 * 4, 20 * 4, 6 * 4};
    // The factor 4 in the rectangle is the face scale, not the snapshot scale of 2: the cached
    // face is never coarser than 4 pixels per unit.
    EXPECT_LT(brightness(b.faceImage, paper), brightness(a.faceImage, paper) - 0.15f);
}

TEST(MeterPaint, NeedleShowsTheValueAndRestsAtZeroWhenBypassed)
{
    // A point two thirds along the needle is dark where the needle is and paper elsewhere.
    const auto needleInk = [](float value, bool lit, float probeValue)
    {
        Meter meter;
        meter.value = value;
        meter.lit = lit;
        const auto image = snapshot(meter, 4.0f);
        // Always asks for the lit angle, so the probe stays on the mark of probeValue even when
        // the meter under test is bypassed.
        const float angle = Meter::needleAngle(probeValue, true);
        // The needle turns about (60.5, 59), two units below the face's bottom edge at 57. At 15
        // dB the angle is 0.565, which puts the probe at about (74.4, 37.0) and so on pixel (297,
        // 148).
        const auto p =
            juce::Point<float>(60.5f + 26.0f * std::sin(angle), 59.0f - 26.0f * std::cos(angle)) * 4.0f;
        return image.getPixelAt((int)p.x, (int)p.y).getPerceivedBrightness() < 0.35f;
    };
    EXPECT_TRUE(needleInk(15.0f, true, 15.0f));
    EXPECT_FALSE(needleInk(15.0f, true, 5.0f));
    // 28 dB is beyond the scale, so the needle must stand at the 20 dB mark; likewise -4 dB below
    // rests on zero.
    EXPECT_TRUE(needleInk(28.0f, true, 20.0f));
    EXPECT_TRUE(needleInk(15.0f, false, 0.0f));
    EXPECT_FALSE(needleInk(15.0f, false, 15.0f));
    EXPECT_TRUE(needleInk(-4.0f, true, 0.0f));
}

TEST(MeterPaint, TheNeedleAreaCoversTheNeedleAndLittleElse)
{
    for (float v : {0.0f, 3.0f, 10.0f, 16.5f, 20.0f})
    {
        const auto area = Meter::needleArea(v, true);
        const float angle = Meter::needleAngle(v, true);
        // Points along the needle and its shadow, from the tip down to the face's bottom edge.
        for (float r = 4.5f; r <= 37.2f; r += 0.5f)
        {
            const auto p = juce::Point<float>(60.5f + r * std::sin(angle), 59.0f - r * std::cos(angle));
            for (auto q : {p, p + juce::Point<float>(0.7f, 0.4f)})
            {
                if (q.y < 55.0f) // the face's bottom edge clips the rest
                {
                    // toInt() gives the whole-unit cell that holds the point, matching an area
                    // made of integer rectangles.
                    EXPECT_TRUE(area.containsPoint(q.toInt())) << v << " dB at " << q.toString();
                }
            }
        }
        int covered = 0;
        for (const auto& rect : area)
            covered += rect.getWidth() * rect.getHeight();
        // A RectangleList keeps its rectangles from overlapping, so the sum is the true coverage.
        // It must stay under an eighth of the face, 862 square units, for a needle move to be
        // cheaper than a full repaint.
        EXPECT_LT(covered, 121 * 57 / 8) << v;
    }
}

TEST(MeterPaint, RepaintingTheNeedleAreasDrawsWhatAFullPaintDraws)
{
    // The meter at 4 dB, then moved to 13.5 dB with only the two needles' areas painted again (over a
    // cleared background, as the parent's repaint leaves it) equals a fresh paint at 13.5 dB: at 3x,
    // and as the panel of a 3840 px editor places it, with unequal scales and a fraction of a pixel.
    const juce::AffineTransform placements[]{
        juce::AffineTransform::scale(3.0f),
        juce::AffineTransform::scale(7.9127f, 8.4435f).translated(0.88f, 0.4f)};
    // The pairs cover needles that are well apart, at the two ends of the scale, and so close that
    // their areas overlap.
    for (const auto& placement : placements)
        for (auto [from, to] : {std::pair{4.0f, 13.5f}, std::pair{0.0f, 20.0f}, std::pair{9.9f, 10.1f}})
        {
            const auto paint = [&](Meter& meter, juce::Image& image, const juce::RectangleList<int>& area)
            {
                juce::Graphics g(image);
                // The transform comes before the clip, so the area is given in the meter's own
                // units.
                g.addTransform(placement);
                g.reduceClipRegion(area);
                meter.paintEntireComponent(g, true);
            };
            const auto bounds =
                juce::Rectangle<float>(0.0f, 0.0f, (float)Meter::naturalWidth, (float)Meter::naturalHeight)
                    .transformedBy(placement)
                    .getSmallestIntegerContainer();
            // Sized by the right and bottom edges instead of width and height, which leaves room
            // for the placement's offset: the second one needs 959 by 482 pixels.
            const auto blank = [&]
            { return juce::Image(juce::Image::ARGB, bounds.getRight(), bounds.getBottom(), true); };

            Meter meter;
            meter.value = from;
            auto image = blank();
            paint(meter, image, meter.getLocalBounds());
            meter.value = to;
            // Both areas are needed: the old one to remove the needle at its former place, the new
            // one to draw it.
            auto area = Meter::needleArea(from, true);
            area.add(Meter::needleArea(to, true));
            // Rounded outwards to whole pixels and cleared first, as painting over the old pixels
            // would blend soft edges and shadow a second time.
            for (const auto& r : area)
                image.clear(r.toFloat().transformedBy(placement).getSmallestIntegerContainer());
            paint(meter, image, area);

            Meter fresh;
            fresh.value = to;
            auto expected = blank();
            paint(fresh, expected, fresh.getLocalBounds());
            EXPECT_LE(test::worstDifference(expected, image), 3) << from << " to " << to;
        }
}

TEST(Readout, KeepsTheSummaryOnOneLineAndLetsMessagesWrap)
{
    // One line is for the large readout showing a summary. "GRANDE" shows that beginning with the
    // letters GR is not enough, and the small readout may wrap even a text that looks like a
    // summary.
    const struct
    {
        bool large;
        const char* text;
        int lines;
    } cases[]{{true, "GR 3.2 dB   IN  -6.0   OUT -4.1", 1},
              {true, "BYPASS", 2},
              {true, "GRANDE", 2},
              {false, "GR 1.0 dB", 2},
              {false, "PDC    120 samples    /    2.50 ms", 2}};
    for (const auto& c : cases)
    {
        Readout readout;
        readout.large = c.large;
        readout.show(c.text);
        EXPECT_EQ(readout.maximumLines(), c.lines) << c.text;
    }
}

// Rows of the readout that hold ink, as (first, last) runs.
std::vector<std::pair<int, int>> inkRuns(const juce::Image& image)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;
        // One inked pixel is enough for the row; the alpha limit of 60 passes over faint
        // antialiased edges.
        for (int x = 0; x < image.getWidth() && !ink; ++x)
            ink = image.getPixelAt(x, y).getAlpha() > 60;
        // A blank row ends a run, so ink on rows 3, 4, 5 and 9 gives (3, 5) and (9, 9). Each line
        // of text then counts as one run.
        if (ink && (runs.empty() || runs.back().second != y - 1))
            runs.emplace_back(y, y);
        else if (ink)
            runs.back().second = y;
    }
    return runs;
}

TEST(Readout, SqueezesALongSummaryOntoOneLineAndWrapsAMessage)
{
    Readout readout;
    readout.large = true;
    readout.setSize(217, 27);
    // The extra words make the summary longer than usual, so it has to be squeezed to stay on one
    // line.
    readout.show("GR 12.5 dB   IN  -10.3   OUT -inf   extra words");
    const auto summary = inkRuns(snapshot(readout, 2.0f));
    ASSERT_EQ(summary.size(), 1u);

    readout.show("A MUCH LONGER MESSAGE THAT CANNOT FIT THE READOUT ON ONE LINE");
    EXPECT_EQ(inkRuns(snapshot(readout, 2.0f)).size(), 2u);

    // show() returns false for the text already on display, which tells the caller that nothing
    // changed.
    EXPECT_FALSE(readout.show("A MUCH LONGER MESSAGE THAT CANNOT FIT THE READOUT ON ONE LINE"));
}

} // namespace
} // namespace trv
