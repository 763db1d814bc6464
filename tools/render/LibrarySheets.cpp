// Sheets of the preset browser in its states: the tag grid on and off, a long scrolled list, hover,
// armed delete, status messages and an empty result. Each browser works on a library file in a
// temporary folder of its own, never on the user's library.

#include "Sheets.h"

#include "display/Colours.h"
#include "display/DrawingKit.h"
#include "engine/Processor.h"
#include "state/PresetLibrary.h"

namespace trv::render
{

namespace
{

constexpr int cellWidth = PresetLibrary::naturalWidth;
constexpr int cellHeight = PresetLibrary::naturalHeight;
constexpr int gap = 24;
constexpr int captionHeight = 22;
constexpr int columns = 4;

// A canvas owning the processors and the temporary library folders of its browsers.
struct LibraryCanvas : SheetCanvas
{
    // Rows are rounded up: 8 cells in 4 columns give (8 + 3) / 4 = 2 rows, 9 would give 3. Each
    // cell brings one gap with it, and the last term adds the closing one.
    LibraryCanvas(int cells, bool light)
        : SheetCanvas(columns * (cellWidth + gap) + gap,
                      ((cells + columns - 1) / columns) * (cellHeight + captionHeight + gap) + gap, light)
    {
        // Reads cellCaptions at paint time, so captions added after construction appear too. The
        // base class's own captions are smaller, 7 against 12, and centred.
        paintExtra = [this](juce::Graphics& g)
        {
            for (const auto& [text, area] : cellCaptions)
                drawLabel(g, text, area, 12.0f, inkFor(this->lightSkin), juce::Font::plain, 0.0f,
                          juce::Justification::centredLeft);
        };
    }

    ~LibraryCanvas() override
    {
        for (auto& folder : folders)
            folder.deleteRecursively();
    }

    // A browser in the next cell, on an empty library of its own.
    PresetLibrary& addBrowser(const SheetOptions& options, const char* caption)
    {
        // Held by pointer, so a processor keeps its address when a later call grows the vector.
        // The language is set before the browser is built, so its constructor can already find it.
        auto& processor = *processors.emplace_back(std::make_unique<Processor>());
        processor.spanish.store(options.spanish);
        auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("trv-render-library", "", false);
        folders.push_back(folder);

        auto& browser = adopt(std::make_unique<PresetLibrary>(processor, folder.getChildFile("Library.xml")));
        // Cells fill from left to right, then downwards: the sixth browser has cell 5, hence
        // column 1 of row 1. Rows are cellHeight + 46 apart, and the caption box takes 2 to 24 of
        // the units below the browser.
        const int cell = count++;
        const int x = gap + (cell % columns) * (cellWidth + gap);
        const int y = gap + (cell / columns) * (cellHeight + captionHeight + gap);
        browser.setTopLeftPosition(x, y);
        browser.setVisible(true);
        browser.updateTexts();
        cellCaptions.emplace_back(juce::String::fromUTF8(caption),
                                  juce::Rectangle<float>((float)x, (float)(y + cellHeight + 2),
                                                         (float)cellWidth, (float)captionHeight));
        return browser;
    }

    std::vector<std::unique_ptr<Processor>> processors;
    std::vector<juce::File> folders;
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> cellCaptions;
    int count = 0;
};

// What typing into a box leaves behind. The box tells the browser of a change through the message
// loop, which the tool does not run, so the browser is told at once here.
void type(PresetLibrary& browser, juce::TextEditor& box, const juce::String& text)
{
    // The false keeps the box from sending its own change message. The test below compares
    // addresses, so any box other than searchBox is taken as the name box.
    box.setText(text, false);
    if (&box == &browser.searchBox)
        browser.setSearchText(text);
    else
        browser.setNameText(text);
}

void saveEntry(PresetLibrary& browser, const juce::String& title, int tag)
{
    // editEntry receives only the command, so the tag and the title must be in the browser before
    // it is called. No step here puts tagIndex back, so callers that want all tags set it again.
    browser.tagIndex = tag;
    type(browser, browser.nameBox, title);
    browser.editEntry(LibraryStore::saveNewEntry);
}

// Null if no current row has the uid. The pointer refers to an element of the browser's row list,
// so use it before the rows are rebuilt.
const LibraryStore::Row* findRow(const PresetLibrary& browser, const juce::String& uid)
{
    for (const auto& row : browser.getRows())
        if (row.uid == uid)
            return &row;
    return nullptr;
}

// A user library of many entries, some with names far longer than a row.
void fillLibrary(PresetLibrary& browser)
{
    const char* titles[] = {"Glue for the whole mix",
                            "Snare crack with a long tail that keeps on going and going",
                            "Kick / tight",
                            "Pads breathing slowly under the chorus",
                            "Bass DI",
                            "Guitar bus / crunch and sustain for the bridge section",
                            "Room mics smashed",
                            "Percussion shaker tamer",
                            "Vocal lead / upfront",
                            "Keys / soft",
                            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                            "Last one"};
    // Paired with titles by index, so "Bass DI" gets 9. The loop is bounded by titles alone: a new
    // title needs its tag at the same place here.
    const int tags[] = {3, 6, 11, 5, 9, 8, 2, 10, 4, 1, 10, 7};
    for (size_t i = 0; i < std::size(titles); ++i)
        saveEntry(browser, titles[i], tags[i]);
}

std::unique_ptr<juce::Component> buildLibrary(const SheetOptions& options)
{
    // One cell for each addBrowser call below. A ninth browser with the count left at 8 would land
    // in a third row, below the canvas's bottom edge.
    auto canvas = std::make_unique<LibraryCanvas>(8, options.lightSkin);
    const bool es = options.spanish;

    {
        auto& b = canvas->addBrowser(options, es ? "Recién abierto, fila aplicada, puntero sobre una fila"
                                                 : "Just opened, a row applied, pointer over a row");
        b.applyRow(b.getRows()[1]);
        b.toggleStar(b.getRows()[3]);
        b.statusText.clear();
        b.hover = {PresetLibrary::Region::applyArea, 3};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Sin etiquetas, lista larga desplazada, estrella"
                                                 : "Tag grid hidden, long list scrolled, star hovered");
        fillLibrary(b);
        // fillLibrary last saved with tag 7, so the tag is widened again. These are plain field
        // writes that do not refresh the list: rebuildRows has to follow them and come before
        // getRows is indexed.
        b.tagIndex = LibraryStore::allTag;
        b.tagsShown = false;
        b.visibleRows = 9;
        b.scroll = 14;
        b.rebuildRows();
        // Slots count from the first visible row: with scroll at 14 they are rows 15, 16 and 19,
        // among the nine shown (14 to 22). The list needs at least 20 rows, more than the 12 saved
        // here.
        for (int slot : {1, 2, 5})
            b.toggleStar(b.getRows()[(size_t)(b.scroll + slot)]);
        b.statusText.clear();
        b.hover = {PresetLibrary::Region::starArea, 4};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Con etiquetas, lista larga al final"
                                                 : "Tag grid shown, long list at its end");
        fillLibrary(b);
        b.tagIndex = LibraryStore::allTag;
        // Far more than the 12 entries saved; the position at the end relies on the browser
        // limiting it.
        b.scroll = 1000;
        b.rebuildRows();
        b.hover = {PresetLibrary::Region::scrollBar};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Eliminar armado en una entrada propia, puntero en cerrar"
                                                 : "Delete armed on a user entry, pointer on the close box");
        saveEntry(b, "Drum Bus", 2);
        saveEntry(b, "Vocal Glue", 4);
        b.applyRow(*findRow(b, b.currentUid));
        // Called once only, which leaves the delete armed, the state the caption names.
        b.editEntry(LibraryStore::deleteEntry);
        b.hover = {PresetLibrary::Region::closeBox};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Mensaje: nombre en uso, puntero en Guardar"
                                                 : "Status: name in use, pointer on Save New");
        saveEntry(b, "Drum Bus", 2);
        // Differs from the saved title only in case and still counts as a name in use. The status
        // text is not cleared, being the subject of this cell.
        type(b, b.nameBox, "drum bus");
        b.editEntry(LibraryStore::saveNewEntry);
        b.hover = {PresetLibrary::Region::editButton, 0};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Mensaje: biblioteca ilegible apartada"
                                                 : "Status: unreadable library kept aside");
        // addBrowser itself creates no folder, and one must exist before the text can be written.
        // The attribute's quote is never closed, so the XML cannot be parsed. The file appears
        // after the browser was built, hence the reload.
        b.getFile().getParentDirectory().createDirectory();
        b.getFile().replaceWithText("<Library><QuillonPreset title=\"cut off");
        b.reload();
        b.rebuildRows();
        b.toggleStar(b.getRows()[0]);
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Búsqueda sin resultados, favoritos, etiqueta"
                                                 : "Search without results, favourites, a tag");
        // Set before the search text, because setSearchText inside type is the last update in this
        // cell and no rebuildRows follows.
        b.favouritesOnly = true;
        b.tagIndex = 10;
        type(b, b.searchBox, "zzz");
        b.hover = {PresetLibrary::Region::tagButton, 5};
    }
    {
        auto& b = canvas->addBrowser(options, es ? "Búsqueda: bajo / bass, puntero en Favoritos"
                                                 : "Search: bass / bajo, pointer on Favourites");
        type(b, b.searchBox, es ? "bajo" : "bass");
        b.hover = {PresetLibrary::Region::favouritesButton};
    }
    return canvas;
}

} // namespace

void addLibrarySheets(std::vector<Sheet>& sheets)
{
    sheets.push_back({"library",
                      "the preset browser in its states: tag grid, long lists, hover, delete, status",
                      buildLibrary});
}

} // namespace trv::render
