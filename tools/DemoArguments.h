#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace trv
{

// The command line of the demo tools: positional arguments and "--name value" (or "--name=value")
// options, each option named once from a fixed list.
class DemoArguments
{
public:
    DemoArguments(int argc, const char* const* argv, const juce::StringArray& optionNames);

    // False when an option was unknown, repeated or had no value; `problem` then says which.
    bool isValid() const { return problem.isEmpty(); }
    const juce::String& getProblem() const { return problem; }

    const juce::StringArray& getPositional() const { return positional; }
    bool has(const juce::String& name) const { return options.count(name) != 0; }
    juce::String text(const juce::String& name, const juce::String& fallback) const;

    // The option as a number in [low, high], written in full; false when it is not one.
    bool number(const juce::String& name, double low, double high, double& value) const;

private:
    juce::StringArray positional;
    std::map<juce::String, juce::String> options;
    juce::String problem;
};

} // namespace trv
