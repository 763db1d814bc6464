/*
 * Moves a preset between the processor and a file on disk, and words the outcome as an English or
 * Spanish status line. A save settles the target name first, stops if appending the extension
 * would hit an existing file, then writes the processor's preset XML. An open reads a bounded
 * number of bytes, parses them and hands the element to the processor. Both report through a
 * PresetFileResult and show nothing themselves.
 */
#include "PresetFile.h"

#include "../engine/Processor.h"
#include "PresetElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

namespace
{
// An exists outcome would get the error prefix here, but savePresetFile words that case itself and
// never asks for a prefix.
juce::String prefixFor(PresetFileOutcome outcome, bool spanish)
{
    switch (outcome)
    {
        case PresetFileOutcome::saved:
            return spanish ? "Preset guardado   /   " : "Preset saved / ";
        case PresetFileOutcome::loaded:
            return spanish ? "Preset cargado   /   " : "Preset loaded / ";
        case PresetFileOutcome::failed:
        case PresetFileOutcome::exists:
            break;
    }
    return spanish ? "Error de preset   /   " : "Preset error / ";
}

PresetFileResult finished(PresetFileOutcome outcome, const juce::File& target, bool spanish)
{
    return {outcome, prefixFor(outcome, spanish) + target.getFileName(), target};
}

std::unique_ptr<juce::XmlElement> readSmallXmlFile(const juce::File& file)
{
    juce::FileInputStream stream(file);
    if (!stream.openedOk() || stream.getTotalLength() > maxPresetFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    // Asking for one byte over the limit exposes growth after the length check: a file that is now
    // longer yields 65536 bytes and is refused, while exactly 65535 passes.
    stream.readIntoMemoryBlock(bytes, maxPresetFileBytes + 1);
    if ((juce::int64)bytes.getSize() > maxPresetFileBytes) // grew while being read
        return nullptr;

    return parsePresetBytes(bytes.getData(), bytes.getSize());
}
} // namespace

PresetChooserSettings presetChooserSettings(bool save, bool spanish)
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    PresetChooserSettings settings;
    if (save)
    {
        settings.title = spanish ? "Guardar preset de TORVIK" : "Save TORVIK preset";
        settings.initialLocation = documents.getChildFile("TORVIK.trvk");
        settings.patterns = "*.trvk";
        settings.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                         juce::FileBrowserComponent::warnAboutOverwriting;
    }
    else
    {
        settings.title = spanish ? "Abrir preset de TORVIK" : "Open TORVIK preset";
        settings.initialLocation = documents;
        settings.patterns = "*.trvk;*.quillon;*.farrow";
        settings.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    }
    return settings;
}

juce::File presetSaveTarget(const juce::File& chosen)
{
    if (chosen.hasFileExtension("trvk"))
        return chosen;
    return chosen.getSiblingFile(chosen.getFileName() + ".trvk");
}

PresetFileResult savePresetFile(const Processor& processor, const juce::File& chosen, bool spanish)
{
    const auto target = presetSaveTarget(chosen);
    // The chooser's overwrite warning concerns the name the user picked, not one built by
    // appending. Picking mix when mix.trvk exists stops here; picking mix.trvk itself goes on to
    // replace it.
    if (target != chosen && target.exists())
        return {PresetFileOutcome::exists,
                spanish ? juce::String::fromUTF8(
                              "Ese archivo ya existe. Selecci\xc3\xb3nalo con la extensi\xc3\xb3n .trvk "
                              "para reemplazarlo.")
                        : juce::String("File already exists. Select the .trvk file to replace it."),
                target};

    const bool written = processor.createPresetXml()->writeTo(target);
    return finished(written ? PresetFileOutcome::saved : PresetFileOutcome::failed, target, spanish);
}

PresetFileResult openPresetFile(Processor& processor, const juce::File& chosen, bool spanish)
{
    const auto element = readSmallXmlFile(chosen);
    // A file that cannot be read or parsed gives a null element, and the short-circuit then leaves
    // the processor untouched.
    const bool applied = element != nullptr && processor.applyPresetXml(*element, false);
    return finished(applied ? PresetFileOutcome::loaded : PresetFileOutcome::failed, chosen, spanish);
}

} // namespace trv
