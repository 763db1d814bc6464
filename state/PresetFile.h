#pragma once

#include <juce_core/juce_core.h>

namespace trv
{

class Processor;

enum class PresetFileOutcome
{
    saved,
    loaded,
    failed,
    exists // saving: the file with ".trvk" appended is already there; nothing was written and the
           // panel is not refreshed
};

struct PresetFileResult
{
    PresetFileOutcome outcome = PresetFileOutcome::failed;
    juce::String message; // what the status readout shows, already in the chosen language
    juce::File target;    // the file written or read

    bool succeeded() const
    {
        return outcome == PresetFileOutcome::saved || outcome == PresetFileOutcome::loaded;
    }
};

// What the save and open choosers are created and launched with.
struct PresetChooserSettings
{
    juce::String title;
    juce::File initialLocation;
    juce::String patterns;
    int flags = 0;
};

PresetChooserSettings presetChooserSettings(bool save, bool spanish);

// Files larger than this are refused without being parsed.
constexpr juce::int64 maxPresetFileBytes = 65535;

// The file a save writes: the chosen file itself when it ends in ".trvk" (any case), else the
// sibling named with ".trvk" appended (mix.txt becomes mix.txt.trvk).
juce::File presetSaveTarget(const juce::File& chosen);

// Writes the active settings as a preset file. An existing appended target is never replaced. The
// caller shows the message and, unless the outcome is `exists`, refreshes the panel.
PresetFileResult savePresetFile(const Processor& processor, const juce::File& chosen, bool spanish);

// Reads a preset file of any accepted format and applies it (range forced to 70). A successful
// open is the caller's cue to forget the current library preset.
PresetFileResult openPresetFile(Processor& processor, const juce::File& chosen, bool spanish);

} // namespace trv
