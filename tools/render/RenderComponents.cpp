// trv-render: paints the editor's components offscreen and writes PNG files, one per sheet, skin,
// language and scale, named <sheet>-<dark|light>-<en|es>@<scale>x.png.
//
// Usage: trv-render [--list] [--sheet NAME]... [--scale S]... [--skin dark|light|both]
//                   [--lang en|es|both] [--out FOLDER] [--crop X,Y,W,H] [--magnify N]
// Defaults: every sheet, scales 1 and 2, both skins, both languages, folder "renders".
// --crop X,Y,W,H renders only that area of each sheet (sheet units).
// --magnify N enlarges each rendered image N times with square pixels afterwards, to inspect edges.

#include "Sheets.h"

#include <iostream>

namespace
{

// Once parse has returned true, scales, skins and languages each hold at least one entry, so
// main's loops need no fallback. sheets may stay empty, which means every sheet.
struct Request
{
    juce::StringArray sheets;
    juce::Array<float> scales;
    juce::Array<bool> skins;     // lightSkin values
    juce::Array<bool> languages; // spanish values
    juce::File folder{juce::File::getCurrentWorkingDirectory().getChildFile("renders")};
    bool list = false;
    int magnify = 1;
    juce::Rectangle<int> crop; // empty: the whole sheet
};

// False for an unknown argument or a missing or bad value; request may then be half filled, and
// main does not use it. Skin and language are resolved after the loop, so the last one given wins.
bool parse(const juce::StringArray& args, Request& request)
{
    juce::String skin = "both", language = "both";
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // An option at the very end without its value matches no branch below and ends in the
        // final else. Whatever follows an option is taken as its value, even if it begins with
        // dashes.
        const auto hasValue = i + 1 < args.size();
        if (arg == "--list")
            request.list = true;
        else if (arg == "--sheet" && hasValue)
            request.sheets.add(args[++i]);
        else if (arg == "--scale" && hasValue)
            request.scales.add(args[++i].getFloatValue());
        else if (arg == "--skin" && hasValue)
            skin = args[++i];
        else if (arg == "--lang" && hasValue)
            language = args[++i];
        else if (arg == "--crop" && hasValue)
        {
            const auto parts = juce::StringArray::fromTokens(args[++i], ",", {});
            if (parts.size() != 4)
                return false;
            request.crop = {parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(),
                            parts[3].getIntValue()};
            // Refuses a zero or negative width or height, also the result of text that is not a
            // number, because main takes an empty crop as the whole sheet.
            if (request.crop.isEmpty())
                return false;
        }
        else if (arg == "--magnify" && hasValue)
            request.magnify = args[++i].getIntValue();
        else if (arg == "--out" && hasValue)
            request.folder = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else
            return false;
    }
    if (request.scales.isEmpty())
        request.scales = {1.0f, 2.0f};
    // The negated range also rejects NaN. Text without a number reads as 0 and fails too.
    for (auto scale : request.scales)
        if (!(scale > 0.0f && scale <= 16.0f))
            return false;
    if (request.magnify < 1 || request.magnify > 16)
        return false;
    if (skin != "both" && skin != "dark" && skin != "light")
        return false;
    if (language != "both" && language != "en" && language != "es")
        return false;
    // "both" passes this test and the next, giving dark and then light; "dark" passes only this
    // one. The check of the words above ensures that at least one is added.
    if (skin != "light")
        request.skins.add(false);
    if (skin != "dark")
        request.skins.add(true);
    if (language != "es")
        request.languages.add(false);
    if (language != "en")
        request.languages.add(true);
    return true;
}

// The image enlarged with every pixel drawn as a square block.
juce::Image magnified(const juce::Image& image, int factor)
{
    if (factor == 1)
        return image;
    juce::Image large(juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
    juce::Graphics g(large);
    // Low quality takes the nearest pixel; higher settings would blend neighbours and soften the
    // edges.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(image, juce::AffineTransform::scale((float)factor));
    return large;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // data would follow it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

} // namespace

// Returns 2 for bad arguments or an unknown sheet, 1 if the folder, a crop or a file fails,
// otherwise 0.
int main(int argc, char** argv)
{
    // Declared first, so it outlives every component built below.
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace trv::render;

    Request request;
    if (!parse(juce::StringArray(argv + 1, argc - 1), request))
    {
        std::cerr << "usage: trv-render [--list] [--sheet NAME]... [--scale S]... [--skin dark|light|both] "
                     "[--lang en|es|both] [--out FOLDER] [--crop X,Y,W,H] [--magnify N]\n";
        return 2;
    }
    if (request.list)
    {
        for (const auto& sheet : allSheets())
            std::cout << sheet.name << ": " << sheet.description << "\n";
        return 0;
    }
    // All names are checked before anything is written, so one misspelt name stops the whole run.
    for (const auto& name : request.sheets)
        if (std::none_of(allSheets().begin(), allSheets().end(),
                         [&](const Sheet& s) { return s.name == name; }))
        {
            std::cerr << "no sheet named " << name << " (see --list)\n";
            return 2;
        }
    if (!request.folder.createDirectory())
    {
        std::cerr << "cannot create " << request.folder.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;
    for (const auto& sheet : allSheets())
    {
        // The order comes from allSheets, not from the command line, and a name given twice is
        // still drawn once.
        if (!request.sheets.isEmpty() && !request.sheets.contains(sheet.name))
            continue;
        for (auto lightSkin : request.skins)
            for (auto spanish : request.languages)
            {
                // One tree serves all scales. Skin and language are fixed when it is built, so
                // each combination needs its own.
                const auto root = sheet.build({lightSkin, spanish});
                // A crop is taken within the sheet; one wholly outside it would be an empty picture.
                const auto area = request.crop.isEmpty()
                                      ? root->getLocalBounds()
                                      : request.crop.getIntersection(root->getLocalBounds());
                // On a 560 x 400 sheet the crop 500,350,100,100 is cut to 60 x 50. A miss is
                // counted, and the remaining pictures are still drawn.
                if (area.isEmpty())
                {
                    std::cerr << "the crop lies outside sheet " << sheet.name << " (" << root->getWidth()
                              << " x " << root->getHeight() << ")\n";
                    ++failures;
                    continue;
                }
                for (auto scale : request.scales)
                {
                    // scale redraws in finer detail, magnify repeats finished pixels: a 60 x 50
                    // area at scale 2 and magnify 4 is drawn as 120 x 100 and saved as 480 x 400.
                    const auto image =
                        magnified(root->createComponentSnapshot(area, true, scale), request.magnify);
                    const auto file = request.folder.getChildFile(
                        sheet.name + (lightSkin ? "-light" : "-dark") + (spanish ? "-es" : "-en") + "@" +
                        juce::String(scale, 2).trimCharactersAtEnd("0.") + "x.png");
                    if (writePng(image, file))
                        std::cout << file.getFullPathName() << "\n";
                    else
                    {
                        std::cerr << "cannot write " << file.getFullPathName() << "\n";
                        ++failures;
                    }
                }
            }
    }
    return failures == 0 ? 0 : 1;
}
