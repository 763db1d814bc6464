// trv-fontfit: renders the editor's label texts with candidate typefaces (regular and bold face
// files) and reports how well each candidate fits the label boxes, so the typeface the plug-in
// carries for machines without "Segoe UI" is picked by measurement rather than by taste.
//
// Usage: trv-fontfit [regular.ttf bold.ttf]...   (without arguments: the Debian candidates below)

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{

// Segoe UI (2048 units per em, ascent 2210, descent 514, capital height 1434, x-height 1024): the
// heights of a capital and of a small letter as fractions of the font height JUCE uses (ascent +
// descent).
constexpr float segoeCapHeight = 1434.0f / (2210.0f + 514.0f);
// Comes to 1024 / 2724 = 0.376, and the capital height to 1434 / 2724 = 0.526. measure() divides
// its ink heights by the font height too, so the figures compare directly.
constexpr float segoeXHeight = 1024.0f / (2210.0f + 514.0f);

// Decides which counter of Report a label raises in measure() when its ink is wider than its box.
enum class Fit
{
    clipped, // drawn into the box as it is; anything wider is cut off
    fitted   // squeezed horizontally down to minScale, then shrunk
};

// Filled by position in labelCases() and by the probe in measure(), so adding or reordering a
// field means changing both places.
struct LabelCase
{
    // UTF-8 bytes: accented texts have to go through juce::String::fromUTF8 before they are
    // measured or printed.
    const char* text;
    float height;
    bool bold;
    // Extra space per character as a fraction of the font height: 0.018 at height 40 adds 0.72
    // units.
    float kerning;
    float boxWidth;
    Fit fit;
    // Narrowest horizontal scale before the text is shrunk instead. measure() reads it for fitted
    // labels; the clipped ones carry 1.
    float minScale;
    const char* where;
};

// The texts of the panel at the heights and in the boxes their paint routines use, in both
// languages (component units).
const std::vector<LabelCase>& labelCases()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid and each candidate is measured against the same list.
    static const std::vector<LabelCase> cases = []
    {
        std::vector<LabelCase> c;
        for (auto* t : {"THRESHOLD", "RATIO",     "ATTACK", "RELEASE",  "RANGE",     "MIX",    "TRIM",
                        "MAKE-UP",   "SC FILTER", "RATE-S", "UMBRAL",   "RELACIÓN",  "ATAQUE", "LIBERACIÓN",
                        "RANGO",     "MEZCLA",    "SALIDA", "GANANCIA", "FILTRO SC", "TIEMPO"})
            c.push_back({t, 40.0f, true, 0.018f, 264.0f, Fit::fitted, 0.75f, "knob caption"});
        for (auto* t : {"KNEE", "LINK", "RMS", "COLOUR", "CODO", "ENLACE", "COLOR"})
            c.push_back({t, 38.0f, true, 0.018f, 184.0f, Fit::fitted, 0.75f, "compact caption"});
        for (auto* t : {"-60", "+10", "-18", "+18", ".01", "1.2", "100", "200", "2k", "Off", "No"})
            c.push_back({t, 33.0f, true, 0.0f, 78.0f, Fit::clipped, 1.0f, "scale label"});
        for (auto* t : {"-24.0 dB", "1000 ms", "100 %", "Limpio", "2000 Hz"})
            c.push_back({t, 40.0f, true, 0.0f, 264.0f, Fit::clipped, 1.0f, "knob value"});
        for (auto* t : {"IN", "ACT", "EXT SC", "SC EXT", "LISTEN", "OÍR", "LINK", "ENLACE", "ANALOG",
                        "NORMAL", "SOFT", "SUAVE", "FADE", "OFF"})
            c.push_back({t, 43.0f, true, 0.0f, 132.0f, Fit::fitted, 0.62f, "LED key"});
        for (auto* t : {"OFF", "NO", "0.5", "10"})
            c.push_back({t, 61.0f, true, 0.0f, 132.0f, Fit::fitted, 0.62f, "look-ahead key"});
        // Header buttons differ in width from text to text, so each text travels with its own box
        // instead of sharing one as in the loops above.
        struct Header
        {
            const char* text;
            float width;
        };
        for (auto h : {Header{"IN", 59}, Header{"ACT", 59}, Header{"A", 44}, Header{"B", 47},
                       Header{"Copy", 101}, Header{"Copiar", 101}, Header{"Paste", 101}, Header{"Pegar", 101},
                       Header{"SC", 77}, Header{"Advanced", 136}, Header{"Avanzado", 136}})
            c.push_back({h.text, 29.0f, false, 0.0f, h.width, Fit::clipped, 1.0f, "header button"});
        for (auto* t : {"Master / Warm Tape *", "Máster / Cinta cálida *", "Bus de mezcla / Seda *",
                        "Keys / Velvet", "Bajo con sidechain"})
            c.push_back({t, 29.0f, false, 0.0f, 380.0f, Fit::fitted, 0.76f, "preset selector"});
        c.push_back({"TORVIK", 28.0f, true, 0.075f, 215.0f, Fit::clipped, 1.0f, "product name"});
        c.push_back({"VANTREL DYNAMICS", 16.6f, true, 0.076f, 215.0f, Fit::clipped, 1.0f, "subtitle"});
        c.push_back({"CLIP", 13.2f, true, 0.09f, 36.0f, Fit::clipped, 1.0f, "clip legend"});
        c.push_back({"LOOKAHEAD", 14.0f, true, 0.05f, 125.0f, Fit::clipped, 1.0f, "advanced legend"});
        c.push_back({"ANTICIPACIÓN", 14.0f, true, 0.05f, 125.0f, Fit::clipped, 1.0f, "advanced legend"});
        c.push_back({"COMPRESSION", 8.6f, true, 0.035f, 115.0f, Fit::clipped, 1.0f, "meter title"});
        c.push_back({"COMPRESIÓN", 8.6f, true, 0.035f, 115.0f, Fit::clipped, 1.0f, "meter title"});
        c.push_back({"dB", 8.0f, true, 0.0f, 17.0f, Fit::clipped, 1.0f, "meter unit"});
        c.push_back({"20", 9.95f, true, 0.0f, 16.0f, Fit::clipped, 1.0f, "meter number"});
        c.push_back({"BYPASS", 14.1f, true, 0.0f, 217.0f, Fit::clipped, 1.0f, "status readout"});
        c.push_back({"INACTIVO", 14.1f, true, 0.0f, 217.0f, Fit::clipped, 1.0f, "status readout"});
        return c;
    }();
    return cases;
}

struct Candidate
{
    juce::String name;
    juce::Typeface::Ptr regular, bold;
    // Sum of both font files, added up by the two loadFace() calls.
    juce::int64 bytes = 0;
};

// Returns null for a file that is unreadable or empty, and then leaves `bytes` alone; otherwise
// adds the file size to what `bytes` already holds, so one counter can serve several faces.
juce::Typeface::Ptr loadFace(const juce::File& file, juce::int64& bytes)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data) || data.getSize() == 0)
        return nullptr;
    bytes += (juce::int64)data.getSize();
    return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

// The horizontal and vertical extent of the ink of one line of text, measured in rendered pixels at
// `scale` pixels per unit, in units.
juce::Rectangle<float> inkBounds(const juce::Font& font, const juce::String& text, float scale)
{
    const auto width = font.getStringWidthFloat(text);
    // Leaves two font heights of room beyond the advance width. The text starts about one height
    // in, so ink that overhangs the first or last letter still lands inside the image.
    const int w = (int)std::ceil((width + font.getHeight() * 2.0f) * scale);
    // With the baseline at 1.4 heights, 0.6 of a height remains below it for descenders and the
    // rest above for capitals with accents.
    const int h = (int)std::ceil(font.getHeight() * 2.0f * scale);
    juce::Image image(juce::Image::SingleChannel, juce::jmax(1, w), juce::jmax(1, h), true);
    {
        // The inner scope ends the Graphics before the pixels are read, so the drawing is complete
        // by then.
        juce::Graphics g(image);
        // Text is laid out in units and only rasterised larger, so a higher scale refines the
        // measurement without changing the font height.
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawSingleLineText(text, (int)font.getHeight(), (int)(font.getHeight() * 1.4f));
    }
    // Starts as an inside-out range that any ink pixel corrects; if none is found, right stays
    // below left and the result is an empty rectangle.
    int left = w, right = -1, top = h, bottom = -1;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    // Coverage above 96 of 255 counts as ink, so the faint rim of antialiased edges does not widen
    // the measurement.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels.getPixelColour(x, y).getAlpha() > 96)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    if (right < left)
        return {};
    // Both edges are inclusive, hence the + 1: ink in columns 10 to 29 is 20 pixels, or 10 units
    // at scale 2.
    return juce::Rectangle<float>((float)left, (float)top, (float)(right - left + 1),
                                  (float)(bottom - top + 1)) /
           scale;
}

// Both faces must be loaded, which main() checks before measuring. No horizontal squeeze is
// applied, so the ink comes out at its natural width and measure() can work out how much squeezing
// the box would need.
juce::Font fontOf(const Candidate& c, const LabelCase& label)
{
    return juce::Font(label.bold ? c.bold : c.regular)
        .withHeight(label.height)
        .withExtraKerningFactor(label.kerning);
}

struct Report
{
    // Labels that fit their box are counted in none of the three.
    int clipped = 0, squeezed = 0, shrunk = 0;
    // The ratios are ink width over box width, so above 1 means too wide. meanRatio holds the
    // running sum until measure() divides it; the last three are fractions of the font height.
    float worstRatio = 0.0f, meanRatio = 0.0f, capRegular = 0.0f, capBold = 0.0f, xHeight = 0.0f;
    juce::String worstText;
};

// Renders each label once at its natural width, classifies it by how far it exceeds its box, then
// measures single letters for the height comparison.
Report measure(const Candidate& c, bool printRows)
{
    // Two pixels per unit, so widths are resolved to half a unit.
    constexpr float scale = 2.0f;
    Report r;
    for (const auto& label : labelCases())
    {
        const auto font = fontOf(c, label);
        const auto ink = inkBounds(font, juce::String::fromUTF8(label.text), scale);
        const auto ratio = ink.getWidth() / label.boxWidth;
        r.meanRatio += ratio;
        // Strictly greater, so of several equally wide labels the first in the list is reported.
        if (ratio > r.worstRatio)
        {
            r.worstRatio = ratio;
            r.worstText = juce::String::fromUTF8(label.text) + " (" + label.where + ")";
        }
        // A squeeze to minScale makes room for 1 / minScale box widths. For a knob caption (box
        // 264, minScale 0.75) the limit is 1.333: ink of 300 units counts as squeezed, ink over
        // 352 as shrunk.
        if (ratio > 1.0f)
        {
            if (label.fit == Fit::clipped)
                ++r.clipped;
            else if (ratio > 1.0f / label.minScale)
                ++r.shrunk;
            else
                ++r.squeezed;
        }
        if (printRows)
            std::cout << "    " << juce::String(label.where).paddedRight(' ', 16) << " "
                      << juce::String::fromUTF8(label.text).paddedRight(' ', 24) << " ink "
                      << juce::String(ink.getWidth(), 1).paddedLeft(' ', 6) << " / box "
                      << juce::String(label.boxWidth, 0).paddedLeft(' ', 4) << " = " << juce::String(ratio, 3)
                      << "\n";
    }
    r.meanRatio /= (float)labelCases().size();
    // Measures one letter at font height 100, so dividing by 100 gives a fraction of the height.
    // At 2 pixels per unit one pixel is 0.005. The probe's box width and fit play no part here,
    // since only its font is used.
    const auto inkHeight = [&](const char* letter, bool bold)
    {
        const LabelCase probe{letter, 100.0f, bold, 0.0f, 1.0f, Fit::clipped, 1.0f, ""};
        return inkBounds(fontOf(c, probe), letter, scale).getHeight() / 100.0f;
    };
    // H and x end flat at top and bottom, so their ink has no overshoot, as a round letter would,
    // to inflate the height.
    r.capRegular = inkHeight("H", false);
    r.capBold = inkHeight("H", true);
    r.xHeight = inkHeight("x", false);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before any font or image is used and outlive them all, which is why it comes
    // first.
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<std::pair<juce::String, juce::String>> files;
    // Takes the arguments in pairs of regular and bold. A last one without a partner is left out,
    // so a single argument leads to the built-in list.
    for (int i = 1; i + 1 < argc; i += 2)
        files.emplace_back(argv[i], argv[i + 1]);
    if (files.empty())
    {
        const juce::String fonts = "/usr/share/fonts/truetype/";
        // Open Sans Regular appears twice so that its Bold and Semibold are judged separately; its
        // size counts in both results.
        files = {
            {fonts + "open-sans/OpenSans-Regular.ttf", fonts + "open-sans/OpenSans-Bold.ttf"},
            {fonts + "open-sans/OpenSans-Regular.ttf", fonts + "open-sans/OpenSans-Semibold.ttf"},
            {fonts + "noto/NotoSans-Regular.ttf", fonts + "noto/NotoSans-Bold.ttf"},
            {fonts + "liberation2/LiberationSans-Regular.ttf", fonts + "liberation2/LiberationSans-Bold.ttf"},
            {fonts + "dejavu/DejaVuSans.ttf", fonts + "dejavu/DejaVuSans-Bold.ttf"},
            {fonts + "dejavu/DejaVuSansCondensed.ttf", fonts + "dejavu/DejaVuSansCondensed-Bold.ttf"}};
    }

    // Any non-empty value turns the rows on, even "0".
    const bool verbose = juce::SystemStats::getEnvironmentVariable("TRV_FONTFIT_ROWS", {}).isNotEmpty();
    std::cout << "Segoe UI capital height / font height: " << juce::String(segoeCapHeight, 3)
              << ", x-height / font height: " << juce::String(segoeXHeight, 3) << "\n"
              << labelCases().size() << " label cases (width of the rendered ink / width of the box)\n\n";
    for (const auto& [regularFile, boldFile] : files)
    {
        Candidate c;
        c.name = juce::File(regularFile).getFileNameWithoutExtension() + " + " +
                 juce::File(boldFile).getFileNameWithoutExtension();
        c.regular = loadFace(juce::File(regularFile), c.bytes);
        c.bold = loadFace(juce::File(boldFile), c.bytes);
        // Both faces are needed by the label list. A candidate that cannot load is reported and
        // skipped, and the exit code stays 0, so a machine with only some of the fonts still gets
        // its comparison.
        if (c.regular == nullptr || c.bold == nullptr)
        {
            std::cout << c.name << ": cannot load\n";
            continue;
        }
        const auto r = measure(c, verbose);
        // Sizes are whole KiB, rounded down. Deviations are relative to Segoe UI: a capital height
        // of 0.550 against 0.526 prints as 4.5 %, and a negative figure means smaller letters.
        std::cout << c.name << " (" << c.bytes / 1024 << " KiB)\n"
                  << "  clipped " << r.clipped << ", squeezed " << r.squeezed << ", shrunk " << r.shrunk
                  << ", worst " << juce::String(r.worstRatio, 3) << " " << r.worstText << ", mean "
                  << juce::String(r.meanRatio, 3) << "\n"
                  << "  capital height regular " << juce::String(r.capRegular, 3) << " bold "
                  << juce::String(r.capBold, 3) << " (Segoe UI " << juce::String(segoeCapHeight, 3)
                  << ", deviation " << juce::String(100.0f * (r.capRegular / segoeCapHeight - 1.0f), 1)
                  << " %)\n"
                  << "  x-height " << juce::String(r.xHeight, 3) << " (Segoe UI "
                  << juce::String(segoeXHeight, 3) << ", deviation "
                  << juce::String(100.0f * (r.xHeight / segoeXHeight - 1.0f), 1) << " %)\n";
    }
    return 0;
}
