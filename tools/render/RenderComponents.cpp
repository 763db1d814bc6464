// trv-render: paints the editor's components offscreen and writes PNG files, one per sheet, skin,
// language and scale, named <sheet>-<dark|light>-<en|es>@<scale>x.png.
//
// Usage: trv-render [--list] [--sheet NAME]... [--scale S]... [--skin dark|light|both]
//                   [--lang en|es|both] [--out FOLDER]
// Defaults: every sheet, scales 1 and 2, both skins, both languages, folder "renders".

#include "Sheets.h"

#include <iostream>

namespace
{

struct Request
{
    juce::StringArray sheets;
    juce::Array<float> scales;
    juce::Array<bool> skins;     // lightSkin values
    juce::Array<bool> languages; // spanish values
    juce::File folder{juce::File::getCurrentWorkingDirectory().getChildFile("renders")};
    bool list = false;
};

bool parse(const juce::StringArray& args, Request& request)
{
    juce::String skin = "both", language = "both";
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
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
        else if (arg == "--out" && hasValue)
            request.folder = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else
            return false;
    }
    if (request.scales.isEmpty())
        request.scales = {1.0f, 2.0f};
    for (auto scale : request.scales)
        if (!(scale > 0.0f && scale <= 16.0f))
            return false;
    if (skin != "both" && skin != "dark" && skin != "light")
        return false;
    if (language != "both" && language != "en" && language != "es")
        return false;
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

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace trv::render;

    Request request;
    if (!parse(juce::StringArray(argv + 1, argc - 1), request))
    {
        std::cerr << "usage: trv-render [--list] [--sheet NAME]... [--scale S]... [--skin dark|light|both] "
                     "[--lang en|es|both] [--out FOLDER]\n";
        return 2;
    }
    if (request.list)
    {
        for (const auto& sheet : allSheets())
            std::cout << sheet.name << ": " << sheet.description << "\n";
        return 0;
    }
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
        if (!request.sheets.isEmpty() && !request.sheets.contains(sheet.name))
            continue;
        for (auto lightSkin : request.skins)
            for (auto spanish : request.languages)
            {
                const auto root = sheet.build({lightSkin, spanish});
                for (auto scale : request.scales)
                {
                    const auto image = root->createComponentSnapshot(root->getLocalBounds(), true, scale);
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
