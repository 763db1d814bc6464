#pragma once

#include "engine/Processor.h"
#include "state/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trv::fuzz
{

// The message manager must exist before a processor does; both live for the whole run.
inline Processor& sharedProcessor()
{
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new Processor();
    juce::ignoreUnused(juceRuntime);
    return *processor;
}

[[noreturn]] inline void fail(const char* what, int index)
{
    std::fprintf(stderr, "fuzz check failed: %s (index %d)\n", what, index);
    std::abort();
}

// Whatever the input, no value may become non-finite or leave its range, and no setting its range.
inline void checkSane(const Processor& processor)
{
    for (int i = 0; i < numValues; ++i)
    {
        const float live = processor.liveValue(i);
        const auto& row = paramSpecs[(size_t)i];
        if (!std::isfinite(live))
            fail("live value not finite", i);
        if (live < row.minimum || live > row.maximum)
            fail("live value out of range", i);
        if (!std::isfinite(processor.otherBank[(size_t)i].load()))
            fail("other bank value not finite", i);
    }
    if (processor.width < 630 || processor.width > 3840)
        fail("width out of range", processor.width);
    if (processor.oversampling < 0 || processor.oversampling > 3)
        fail("oversampling out of range", processor.oversampling);
    if (processor.preset < 0 || processor.preset >= numFactoryPresets)
        fail("preset out of range", processor.preset);
    if (processor.otherPreset < 0 || processor.otherPreset >= numFactoryPresets)
        fail("other preset out of range", processor.otherPreset);
}

// Everything an unreadable input must leave alone.
struct Fingerprint
{
    std::array<float, numValues> live{}, other{};
    std::array<int, 8> settings{};

    explicit Fingerprint(const Processor& p)
        : settings{p.oversampling, p.width,    p.preset, p.otherPreset,
                   p.spanish,      p.showHelp, p.bank,   p.lightSkin}
    {
        for (int i = 0; i < numValues; ++i)
        {
            live[(size_t)i] = p.liveValue(i);
            other[(size_t)i] = p.otherBank[(size_t)i].load();
        }
    }

    bool operator==(const Fingerprint& o) const { return firstDifference(o) < 0; }

    // Index of the first field that differs (live values, then the other bank from 100, then the
    // settings from 200), or -1.
    int firstDifference(const Fingerprint& o) const
    {
        for (size_t i = 0; i < live.size(); ++i)
            if (!(live[i] == o.live[i]))
                return (int)i;
        for (size_t i = 0; i < other.size(); ++i)
            if (!(other[i] == o.other[i]))
                return 100 + (int)i;
        for (size_t i = 0; i < settings.size(); ++i)
            if (settings[i] != o.settings[i])
                return 200 + (int)i;
        return -1;
    }
};

} // namespace trv::fuzz
