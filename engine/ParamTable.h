#pragma once

#include <array>
#include <cstddef>

// The engine's view of the parameters, free of the framework: the fixed numbering of the 23 values,
// their descriptor table (ranges, units, defaults) and the per-block snapshot the engine reads.
// The host parameters built from the table live in Params.h, beside the processor.

namespace trv
{

// Fixed numbering of the 23 values. Every full set of values (snapshots, banks, state documents,
// presets) uses this order. Indices 9 and 10 are hidden settings, not host parameters.
namespace idx
{
enum : int
{
    threshold = 0,
    makeup,
    ratio,
    attack,
    release,
    knee,
    range,
    mix,
    hp,
    lp,      // the key's low-pass frequency
    keyGain, // the key's gain, id "trim" (not the output trim, which is outputTrim)
    link,
    rms,
    drive,
    analog,
    clip,
    external,
    listen,
    bypass,
    lookahead,
    outputTrim,
    fadeRate,
    fadeOut
};
} // namespace idx

constexpr int numValues = 23;
constexpr int numHostParams = 21;

enum class ParamKind
{
    floating,
    rotary,
    boolean,
    choice,
    hidden
};

struct ParamSpec
{
    const char* id;
    const char* name;
    const char* unit;
    float minimum;
    float maximum;
    float interval;
    float fallback;
    float skewCentre;
    ParamKind kind;
};

extern const std::array<ParamSpec, numValues> paramSpecs;
extern const std::array<float, numValues> paramDefaults;

// The per-block copy of the 23 live values that the engine reads.
using ParamSnapshot = std::array<float, numValues>;

inline bool isHostParam(int index) noexcept
{
    return index != idx::lp && index != idx::keyGain;
}

// Clamps a value into the row's range; NaN passes unchanged.
float clampToRange(int index, float value);

// Skew factor of a float parameter's range, from the row's centre value.
float skewOf(const ParamSpec& row);

// Look-ahead choice helpers shared by the engine, the latency report and the editor readout.
int lookaheadIndex(float rawChoice);
double lookaheadMs(float rawChoice);
int lookaheadSamples(double sampleRate, float rawChoice);

} // namespace trv
