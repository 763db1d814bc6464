#pragma once

// The programme and the settings that the engine benchmark and the fixed-work tool share.
#include "engine/ParamTable.h"

#include <cmath>
#include <vector>

namespace trv::bench
{

// M_PI is not standard C++ and MinGW's strict mode lacks it.
constexpr double pi = 3.14159265358979323846;

// A loud, moving programme: two detuned tones with a slow tremolo, different per channel.
inline void fillProgramme(std::vector<double>& left, std::vector<double>& right, int frames, double rate)
{
    left.resize((size_t)frames);
    right.resize((size_t)frames);
    for (int n = 0; n < frames; ++n)
    {
        const double t = n / rate;
        const double envelope = 0.6 + 0.4 * std::sin(2.0 * pi * 3.0 * t);
        left[(size_t)n] =
            envelope * (0.6 * std::sin(2.0 * pi * 220.0 * t) + 0.3 * std::sin(2.0 * pi * 3150.0 * t));
        right[(size_t)n] =
            envelope * (0.6 * std::sin(2.0 * pi * 331.0 * t) + 0.3 * std::sin(2.0 * pi * 2710.0 * t));
    }
}

inline void driveSoft(ParamSnapshot& p)
{
    p[idx::drive] = 60.0f;
    p[idx::clip] = 2.0f;
}

inline void driveAnalogSoft(ParamSnapshot& p)
{
    driveSoft(p);
    p[idx::analog] = 1.0f;
}

inline void lookahead10(ParamSnapshot& p)
{
    p[idx::lookahead] = 6.0f;
}

} // namespace trv::bench
