#pragma once

// Interim declaration: the full telemetry block is built with the engine.
#include <atomic>
#include <cstdint>
#include <vector>

namespace trv
{

struct HistoryFrame
{
    float inL, inR, keyL, keyR, compL, compR, gr, outPeak;
};

struct Telemetry
{
    static constexpr int capacity = 32768;

    Telemetry() : frames((size_t)capacity) {}

    std::vector<HistoryFrame> frames;
    std::atomic<bool> recording{false};
    std::atomic<std::int32_t> writeCount{0};
    std::atomic<std::int32_t> readCount{0};
    std::atomic<bool> clipLatch{false};
    std::atomic<float> inPeakL{0}, inPeakR{0}, outPeakL{0}, outPeakR{0}, grPeak{0}, keyPeak{0};
};

} // namespace trv
