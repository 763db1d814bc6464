/*
 * Sorts the command line into positional arguments and named options in the constructor, then
 * serves the options as text or range-checked numbers. Parsing stops at the first problem, so the
 * contents are complete only when isValid() is true.
 */
#include "DemoArguments.h"

#include <cstdlib>

namespace trv
{

DemoArguments::DemoArguments(int argc, const char* const* argv, const juce::StringArray& optionNames)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument = juce::String::fromUTF8(argv[i]);
        if (!argument.startsWith("--"))
        {
            positional.add(argument);
            continue;
        }

        // The split is at the first '=', so "--title=A=B" gives the name "title" and the value
        // "A=B".
        const bool inline_ = argument.containsChar('=');
        const auto name =
            inline_ ? argument.upToFirstOccurrenceOf("=", false, false).substring(2) : argument.substring(2);
        if (!optionNames.contains(name))
            problem = "unknown option " + argument;
        else if (options.count(name) != 0)
            problem = "--" + name + " given twice";
        else if (!inline_ && i + 1 >= argc)
            problem = "--" + name + " needs a value";

        if (problem.isNotEmpty())
            return;
        // ++i consumes the value, so even one that starts with "--" is not read as an option of
        // its own.
        options[name] =
            inline_ ? argument.fromFirstOccurrenceOf("=", false, false) : juce::String::fromUTF8(argv[++i]);
    }
}

juce::String DemoArguments::text(const juce::String& name, const juce::String& fallback) const
{
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

bool DemoArguments::number(const juce::String& name, double low, double high, double& value) const
{
    const auto found = options.find(name);
    if (found == options.end())
        return false;
    const auto digits = found->second.trim();
    char* end = nullptr;
    const double parsed = std::strtod(digits.toRawUTF8(), &end);
    // The whole text must be used up, so "12x" fails at the 'x', and the negated range test also
    // rejects NaN. value is written on success only.
    if (digits.isEmpty() || end == nullptr || *end != '\0' || !(parsed >= low && parsed <= high))
        return false;
    value = parsed;
    return true;
}

} // namespace trv
