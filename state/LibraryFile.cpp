#include "LibraryFile.h"

#include "XmlText.h"

namespace trv
{

juce::File libraryFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Tesselworks")
        .getChildFile("VANTREL DYNAMICS")
        .getChildFile("Library.xml");
}

namespace
{
// The framework's reader forgives a missing end: "<Library starf1=\"1\"" or a document cut inside
// its closing tag still parse. A cut-off library must never be taken for the whole one (the next
// save would write the shortened copy), so the text must also end the way a written library ends.
bool endsLikeAWholeLibrary(const juce::String& text)
{
    auto end = text.trimEnd();
    return end.endsWith("/>") || end.endsWith("</Library>");
}
} // namespace

LibraryRead readLibraryFile(const juce::File& file)
{
    LibraryRead read;
    if (!file.exists())
        return read;

    read.outcome = LibraryRead::Outcome::unreadable;
    if (!file.existsAsFile())
        return read;

    // The file is shared and editable from outside: it reaches the XML reader only in a form the
    // reader handles safely.
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) ||
        !isValidUtf8(static_cast<const char*>(bytes.getData()), bytes.getSize()))
        return read;

    auto text = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), (int)bytes.getSize());
    if (!endsLikeAWholeLibrary(text))
        return read;

    auto root = parseCheckedXml(text);
    if (root != nullptr && root->hasTagName("Library"))
    {
        read.outcome = LibraryRead::Outcome::library;
        read.document = std::move(root);
    }
    return read;
}

juce::File keepUnreadableFile(const juce::File& file)
{
    // Date and time without colons, so the name is valid on every file system.
    auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    auto kept = file.getSiblingFile(file.getFileNameWithoutExtension() + ".unreadable-" + stamp +
                                    file.getFileExtension())
                    .getNonexistentSibling(false);
    return file.moveFileTo(kept) ? kept : juce::File();
}

bool writeXmlAtomically(const juce::XmlElement& document, const juce::File& target,
                        const std::function<bool()>& beforeReplace)
{
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;

        document.writeTo(out);
        out.flush(); // also forces the data to the disk before the rename below
        if (out.getStatus().failed())
            return false;
    }

    if (beforeReplace && !beforeReplace())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

namespace
{
// writeXmlAtomically's temporary files are hidden siblings named after the target with "_temp" and
// a random number: ".Library_temp1a2b3c4d.xml".
juce::String temporaryPattern(const juce::File& target)
{
    return "." + target.getFileNameWithoutExtension() + "_temp*" + target.getFileExtension();
}

juce::String lockNameFor(const juce::File& file)
{
    return "TORVIK-library-" + juce::String::toHexString(file.getFullPathName().hashCode64());
}
} // namespace

void removeStaleTemporaries(const juce::File& target)
{
    // Hidden files are listed too: findFiles alone does not skip them.
    for (const auto& stale :
         target.getParentDirectory().findChildFiles(juce::File::findFiles, false, temporaryPattern(target)))
        stale.deleteFile();
}

LibraryLock::LibraryLock(const juce::File& file, int timeoutMs) : lock(lockNameFor(file))
{
    locked = lock.enter(timeoutMs);
}

LibraryLock::~LibraryLock()
{
    if (locked)
        lock.exit();
}

} // namespace trv
