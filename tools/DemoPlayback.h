#pragma once

#include <functional>

namespace trv
{

class Processor;

// Sets the demo's drum-bus setting ("Drums / Punch") on the processor, in each value's own units.
void applyDemoSetting(Processor& processor);

// Plays `seconds` of the demo groove through the processor's real engine at the sample rate, in
// blocks of blockFrames, with the telemetry recording as under an open editor. afterBlock is called
// after every block with the block's length in ms, the moment an editor's frame clock would read
// the telemetry.
void playDemo(Processor& processor, double sampleRate, double seconds, int blockFrames,
              const std::function<void(double blockMs)>& afterBlock);

} // namespace trv
