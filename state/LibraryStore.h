#pragma once

#include "LibraryFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace trv
{

class Processor;

// The preset library behind the browser: the user's own presets, kept in one file shared by every
// instance and project on the machine, their favourite marks and tags, and the filtered list of
// factory and user rows the browser shows. The browser (PresetLibrary) is one of these and keeps its
// state here, so every rule can run without a window. Message thread only.
//
// Every change is applied to the in-memory document and also remembered until it has reached the
// disk. A save re-reads the file and lays the remembered changes over what it finds, so entries,
// renames, deletions and stars that other instances saved in the meantime are never lost, and a
// change that could not be written stays in the list and goes out with the next successful save.
// The re-read, merge and replace run under a lock shared by every process on the machine, so two
// hosts saving at once cannot drop each other's changes.
class LibraryStore
{
public:
    struct Row
    {
        juce::String uid;   // "f0".."f12" for factory rows, the entry's uid for user entries
        juce::String title; // as shown, in the current language
        juce::String tag;   // as stored, untranslated
        int factoryIndex = -1;
    };

    enum EditKind
    {
        saveNewEntry = 1,
        renameEntry = 2,
        deleteEntry = 3
    };

    static constexpr int numTags = 12;
    static constexpr int allTag = 0;
    static constexpr int mixTag = 3;
    static constexpr int userTag = 7;
    static constexpr int maxTextLength = 55;

    // The tag filter names by index, untranslated (clamped to 0..11).
    static juce::String tagName(int index);

    LibraryStore(Processor& processor, juce::File file = libraryFile());
    virtual ~LibraryStore() = default;

    // Re-reads the library file (each time the browser opens). A library found there replaces the
    // document in memory, with the changes not yet saved laid over it; anything else is ignored.
    void reload();

    void rebuildRows();
    void applyRow(const Row& row);
    void toggleStar(const Row& row);
    void editEntry(int kind);
    void saveLibrary();

    bool isStarred(const juce::String& id) const;
    juce::XmlElement* findEntry(const juce::String& id) const;
    bool hasCurrentEntry() const { return findEntry(currentUid) != nullptr; }

    // The search box: every change starts the list from its top.
    void setSearchText(const juce::String& text);
    const juce::String& getSearchText() const { return searchText; }

    // The name box.
    void setNameText(const juce::String& text);
    const juce::String& getNameText() const { return nameText; }

    const std::vector<Row>& getRows() const { return rows; }
    const juce::XmlElement& getDocument() const { return *libraryDoc; }
    const juce::File& getFile() const { return file; }
    bool hasUnsavedChanges() const { return !unsaved.empty(); }

    // Browser state.
    int tagIndex = allTag;
    bool favouritesOnly = false;
    int scroll = 0;
    int visibleRows = 6;
    bool deleteArmed = false;
    juce::String statusText;
    juce::String currentUid;

    std::function<void()> onChange; // the panel's refresh, after a preset was applied or edited

protected:
    // Something the browser shows changed: the rows, the status text or the armed Delete button.
    virtual void contentChanged() {}
    // The store changed the search or the name text itself.
    virtual void boxTextsChanged() {}

    Processor& processor;

private:
    // One edit, kept until it is on disk so that it can be laid over a newer copy of the file.
    struct Change
    {
        enum class Kind
        {
            add,
            rename,
            remove,
            star
        };

        Kind kind = Kind::add;
        juce::String id;
        juce::String title;
        int star = 0;
        std::shared_ptr<const juce::XmlElement> entry;
    };

    static void applyChange(juce::XmlElement& document, const Change& change);
    static juce::XmlElement* findEntryIn(const juce::XmlElement& document, const juce::String& id);

    void commit(Change change);
    bool writeUnsaved();
    bool passesFilter(const Row& row, const juce::String& search, bool spanish) const;
    bool titleInUse(const juce::String& name, const juce::XmlElement* except) const;
    juce::String text(const char* english, const char* spanish) const;
    void changed() const;

    juce::File file;
    std::unique_ptr<juce::XmlElement> libraryDoc;
    std::vector<Change> unsaved;
    bool unreadableKeptAside = false; // reported after the next successful save
    std::vector<Row> rows;
    juce::String searchText;
    juce::String nameText;
};

} // namespace trv
