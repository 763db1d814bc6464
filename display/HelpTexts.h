#pragma once

#include <juce_core/juce_core.h>

namespace trv
{

// One row of the help table: a control's key (its component id, a knob's parameter id or a display's
// name) and what the help strip says about it in each language.
struct HelpText
{
    const char* key;
    const char* english; // UTF-8
    const char* spanish; // UTF-8
};

// The help table, in its fixed order; keys are compared exactly and case-sensitively.
const HelpText* helpTable();
int helpTableSize();

// The text for a name in a language: the first row whose key equals the name after the aliases
// (the power key as "IN", bank "B" as "A", ">" as "<", every "ahead" key as "Lookahead"), or the
// default text when none does.
juce::String helpTextFor(const juce::String& name, bool spanish);

// The key a name is looked up under.
juce::String helpAlias(const juce::String& name);

juce::String defaultHelpText(bool spanish);

} // namespace trv
