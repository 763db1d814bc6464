#pragma once

// Interim declaration of the engine entry points; the signal path itself lands with the engine.
#include "Params.h"
#include "Telemetry.h"

namespace trv
{

class CompressorEngine
{
public:
    void reset(double newSampleRate, const ParamSnapshot&) noexcept { sampleRate = newSampleRate; }

    template <typename Sample>
    void process(Sample*, Sample*, const Sample*, const Sample*, int, const ParamSnapshot&,
                 Telemetry&) noexcept
    {
    }

    void setOversamplingIndex(int index) noexcept { osIndex = index; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 48000.0;
    int osIndex = 2;
};

} // namespace trv
