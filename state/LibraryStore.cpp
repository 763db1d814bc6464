#include "LibraryStore.h"

#include "../display/Translations.h"
#include "../engine/Processor.h"
#include "FactoryPresets.h"

namespace trv
{

namespace
{
const std::array<const char*, LibraryStore::numTags> tagNames{
    "All", "Keys", "Drums", "Mix", "Vocals", "Pads", "Snare", "User", "Guitar", "Bass", "Percussion", "Kick"};

// Factory rows are listed with "Default" first, then in table order.
constexpr std::array<int, 13> factoryOrder{12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The root attribute that holds an entry's favourite mark, or empty when the id cannot name one
// (an empty id would mark every entry without a uid; other ids from a hand-edited file could make
// an attribute name that breaks the document).
juce::String starAttribute(const juce::String& id)
{
    auto name = "star" + id;
    return id.isNotEmpty() && juce::XmlElement::isValidXmlName(name) ? name : juce::String();
}
} // namespace

juce::String LibraryStore::tagName(int index)
{
    return tagNames[(size_t)juce::jlimit(0, numTags - 1, index)];
}

LibraryStore::LibraryStore(Processor& processorToUse, juce::File fileToUse)
    : processor(processorToUse), file(std::move(fileToUse)),
      libraryDoc(std::make_unique<juce::XmlElement>("Library"))
{
}

void LibraryStore::reload()
{
    auto onDisk = readLibraryFile(file);
    if (onDisk.outcome != LibraryRead::Outcome::library)
        return;

    for (auto& change : unsaved)
        applyChange(*onDisk.document, change);
    libraryDoc = std::move(onDisk.document);
}

void LibraryStore::rebuildRows()
{
    rows.clear();
    deleteArmed = false;

    const bool spanish = processor.spanish.load();
    const auto search = searchText.trim();
    auto consider = [&](Row row)
    {
        if (passesFilter(row, search, spanish))
            rows.push_back(std::move(row));
    };

    for (auto index : factoryOrder)
        consider({"f" + juce::String(index), factoryDisplayName(index, spanish),
                  factoryPresets[(size_t)index].tag, index});

    for (auto* child : libraryDoc->getChildIterator())
        if (!child->isTextElement())
            consider({child->getStringAttribute("uid"), child->getStringAttribute("title"),
                      child->getStringAttribute("tag", "User"), -1});

    scroll = juce::jlimit(0, juce::jmax(0, (int)rows.size() - visibleRows), scroll);
    contentChanged();
}

bool LibraryStore::passesFilter(const Row& row, const juce::String& search, bool spanish) const
{
    const int tag = juce::jlimit(0, numTags - 1, tagIndex);
    const bool tagPasses =
        tag == userTag ? row.factoryIndex < 0
                       : tag == allTag || row.tag == tagName(tag) || (tag == mixTag && row.tag == "Master");
    if (!tagPasses)
        return false;

    if (favouritesOnly && !isStarred(row.uid))
        return false;

    return search.isEmpty() ||
           (row.title + " " + row.tag + " " + localise(row.tag, spanish)).containsIgnoreCase(search);
}

void LibraryStore::applyRow(const Row& row)
{
    if (row.factoryIndex < 0)
    {
        auto* entry = findEntry(row.uid);
        if (entry == nullptr || !processor.applyPresetXml(*entry, false))
            return;
    }
    else
    {
        processor.loadFactoryPreset(row.factoryIndex);
    }

    currentUid = row.uid;
    nameText = row.title;
    boxTextsChanged();
    changed();
    contentChanged();
}

void LibraryStore::toggleStar(const Row& row)
{
    if (starAttribute(row.uid).isEmpty())
        return;

    Change change;
    change.kind = Change::Kind::star;
    change.id = row.uid;
    change.star = isStarred(row.uid) ? 0 : 1;
    commit(std::move(change));
}

void LibraryStore::editEntry(int kind)
{
    const auto name = nameText.trim();
    const auto* entry = findEntry(currentUid);

    if (kind == deleteEntry && entry != nullptr)
    {
        if (!deleteArmed)
        {
            deleteArmed = true;
            contentChanged();
            return;
        }

        Change change;
        change.kind = Change::Kind::remove;
        change.id = currentUid;
        nameText.clear();
        currentUid.clear();
        boxTextsChanged();
        commit(std::move(change));
        changed();
        return;
    }

    if (name.isEmpty())
    {
        statusText = text("Enter a name", "Escribe un nombre");
        contentChanged();
        return;
    }

    if (titleInUse(name, kind == saveNewEntry ? nullptr : entry))
    {
        statusText = text("Name in use", "Nombre en uso");
        contentChanged();
        return;
    }

    if (kind == saveNewEntry)
    {
        auto element = processor.createPresetXml();
        if (element == nullptr)
            return;

        currentUid = "u" + juce::Uuid().toString();
        element->setAttribute("tag", tagIndex != allTag ? tagName(tagIndex) : juce::String("User"));
        element->setAttribute("uid", currentUid);
        element->setAttribute("title", name);

        tagIndex = userTag;
        favouritesOnly = false;
        searchText.clear();
        scroll = 100000; // the rebuild clamps it to the last page, where the new entry is
        boxTextsChanged();

        Change change;
        change.kind = Change::Kind::add;
        change.id = currentUid;
        change.entry = std::move(element);
        commit(std::move(change));
        changed();
    }
    else if (kind == renameEntry && entry != nullptr)
    {
        Change change;
        change.kind = Change::Kind::rename;
        change.id = currentUid;
        change.title = name;
        commit(std::move(change));
        changed();
    }
}

bool LibraryStore::titleInUse(const juce::String& name, const juce::XmlElement* except) const
{
    for (auto* child : libraryDoc->getChildIterator())
        if (child != except && child->getStringAttribute("title").equalsIgnoreCase(name))
            return true;
    return false;
}

void LibraryStore::saveLibrary()
{
    if (!writeUnsaved())
        statusText = text("Save failed", "No se pudo guardar");
    else if (std::exchange(unreadableKeptAside, false))
        statusText = text("Unreadable library kept aside", "Biblioteca ilegible apartada");

    rebuildRows();
}

namespace
{
// Two processes saving for the first time may create the folders at the same moment: the one that
// loses the race sees its creation fail although the folder is then there, so it looks again.
bool makeFolder(const juce::File& folder)
{
    for (int attempt = 0; attempt < 3 && !folder.isDirectory(); ++attempt)
        folder.createDirectory();
    return folder.isDirectory();
}
} // namespace

bool LibraryStore::writeUnsaved()
{
    if (!makeFolder(file.getParentDirectory()))
        return false;

    // Another process saving at the same moment would otherwise read the file before this save
    // replaces it, and its own replace would then drop this save's changes.
    const LibraryLock lock(file);
    if (!lock.isLocked())
        return false;
    removeStaleTemporaries(file); // left by a process that died mid-save

    auto onDisk = readLibraryFile(file);
    if (onDisk.outcome == LibraryRead::Outcome::library)
    {
        // Another instance may have saved since this one last read the file: start from its copy.
        for (auto& change : unsaved)
            applyChange(*onDisk.document, change);
        libraryDoc = std::move(onDisk.document);
    }
    else if (onDisk.outcome == LibraryRead::Outcome::unreadable)
    {
        if (keepUnreadableFile(file) == juce::File())
            return false;
        unreadableKeptAside = true;
    }

    if (!writeXmlAtomically(*libraryDoc, file))
        return false;

    unsaved.clear();
    return true;
}

void LibraryStore::commit(Change change)
{
    applyChange(*libraryDoc, change);
    unsaved.push_back(std::move(change));
    saveLibrary();
}

void LibraryStore::applyChange(juce::XmlElement& document, const Change& change)
{
    auto* entry = findEntryIn(document, change.id);
    switch (change.kind)
    {
        case Change::Kind::add:
            if (entry == nullptr && change.entry != nullptr)
                document.addChildElement(new juce::XmlElement(*change.entry));
            break;
        case Change::Kind::rename:
            if (entry != nullptr)
                entry->setAttribute("title", change.title);
            break;
        case Change::Kind::remove:
            if (auto attribute = starAttribute(change.id); attribute.isNotEmpty())
                document.removeAttribute(attribute);
            if (entry != nullptr)
                document.removeChildElement(entry, true);
            break;
        case Change::Kind::star:
            if (auto attribute = starAttribute(change.id); attribute.isNotEmpty())
                document.setAttribute(attribute, change.star);
            break;
    }
}

bool LibraryStore::isStarred(const juce::String& id) const
{
    auto attribute = starAttribute(id);
    return attribute.isNotEmpty() && libraryDoc->getBoolAttribute(attribute);
}

juce::XmlElement* LibraryStore::findEntry(const juce::String& id) const
{
    return findEntryIn(*libraryDoc, id);
}

juce::XmlElement* LibraryStore::findEntryIn(const juce::XmlElement& document, const juce::String& id)
{
    // An empty id never names an entry: with nothing selected, Rename and Delete must not reach an
    // entry that merely lacks its uid.
    if (id.isEmpty())
        return nullptr;

    for (auto* child : document.getChildIterator())
        if (child->getStringAttribute("uid") == id)
            return child;
    return nullptr;
}

void LibraryStore::setSearchText(const juce::String& newText)
{
    searchText = newText.substring(0, maxTextLength);
    scroll = 0;
    rebuildRows();
}

void LibraryStore::setNameText(const juce::String& newText)
{
    nameText = newText.substring(0, maxTextLength);
}

juce::String LibraryStore::text(const char* english, const char* spanish) const
{
    return juce::String::fromUTF8(processor.spanish.load() ? spanish : english);
}

void LibraryStore::changed() const
{
    if (onChange)
        onChange();
}

} // namespace trv
