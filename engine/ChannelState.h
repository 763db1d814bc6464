#pragma once

namespace trv
{

// Per-channel state of the key detector and the gain computer. It is small and plain so that the
// engine can keep it in registers for the length of a block.
struct ChannelState
{
    double hpIc1 = 0.0, hpIc2 = 0.0; // key high-pass integrators
    double lpIc1 = 0.0, lpIc2 = 0.0; // key low-pass integrators
    double peak = 0.0;               // held and decaying peak of the filtered key
    double prev = 0.0;               // previous filtered key sample
    int holdCount = 0;               // samples of hold left before the peak decays
    int zeroCrossCount = 0;          // samples since the filtered key last changed sign
    int holdLength = 0;              // hold to apply at the next new peak
    double meanSquare = 0.0;         // one-pole average of the squared key
    double gr = 0.0;                 // gain reduction, dB
    double slow = 0.0;               // slow tracker of gr, dB

    void clear() noexcept { *this = ChannelState{}; }
};

} // namespace trv
