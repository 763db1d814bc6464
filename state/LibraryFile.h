#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace trv
{

// The per-user preset library file, shared by every instance and project on the machine.
juce::File libraryFile();

// What reading the library file found: nothing, something that is not a library, or a library.
struct LibraryRead
{
    enum class Outcome
    {
        missing,
        unreadable,
        library
    };

    Outcome outcome = Outcome::missing;
    std::unique_ptr<juce::XmlElement> document; // the root element when the outcome is library
};

LibraryRead readLibraryFile(const juce::File& file);

// Moves a library file that could not be read aside, to "<name>.unreadable-<date-time>.<ext>" in the
// same folder, so that no save ever replaces it. Returns the kept file, or an empty File on failure.
juce::File keepUnreadableFile(const juce::File& file);

// Writes the document in the default XML text format to a temporary file beside the target, flushed
// to disk, then moves it over the target: a crash or a full disk at any point leaves the previous
// file whole. beforeReplace, when set, runs between the two steps and can abandon the save by
// returning false (tests use it to stop a save at its most fragile moment).
bool writeXmlAtomically(const juce::XmlElement& document, const juce::File& target,
                        const std::function<bool()>& beforeReplace = {});

// Removes the temporary files that writeXmlAtomically leaves beside the target when its process dies
// mid-save. Only call it while holding the target's LibraryLock, when no save of it is under way.
void removeStaleTemporaries(const juce::File& target);

// Holds a lock, shared by every process on the machine, on one library file for as long as it
// lives, so that the read, merge and replace of a save never interleave with another process's. The
// lock is named after the file's full path. A lock that another process keeps for longer than the
// timeout is not taken: isLocked() then says false and the caller must not save.
class LibraryLock
{
public:
    explicit LibraryLock(const juce::File& file, int timeoutMs = 5000);
    ~LibraryLock();

    bool isLocked() const noexcept { return locked; }

private:
    juce::InterProcessLock lock;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE(LibraryLock)
};

} // namespace trv
