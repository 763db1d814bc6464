/*
 * Passes meter peaks, a clip flag and history frames from the audio thread to a reader without
 * locks. Meters hold their maximum until taken. beginBlock fixes how many frames fit, endBlock
 * publishes them, and read frees their slots through the second shared counter.
 */
#include "Telemetry.h"

#include "CompilerHints.h"

#include <algorithm>

namespace trv
{

Telemetry::Telemetry() : frames(capacity, HistoryFrame{}) {}

void Telemetry::raiseToMax(std::atomic<float>& meter, float value) noexcept
{
    // A meter the reader has not taken since a louder block already holds more: a load and a
    // compare, no read-modify-write.
    if (value > meter.load(std::memory_order_relaxed))
        raiseByExchange(meter, value);
}

TRV_NOINLINE void Telemetry::raiseByExchange(std::atomic<float>& meter, float value) noexcept
{
    float stored = meter.load(std::memory_order_relaxed);
    // A failed exchange reloads stored, so a reset to 0 in between only causes another try.
    while (value > stored && !meter.compare_exchange_weak(stored, value, std::memory_order_relaxed))
    {
    }
}

std::uint32_t Telemetry::available() const noexcept
{
    // Unsigned subtraction survives the wrap: writeCount 5 and readCount 4294967290 give 11.
    return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_relaxed);
}

int Telemetry::read(HistoryFrame* dest, int maxFrames) noexcept
{
    const std::uint32_t first = readCount.load(std::memory_order_relaxed);
    const std::uint32_t count = std::min(available(), (std::uint32_t)std::max(maxFrames, 0));
    for (std::uint32_t i = 0; i < count; ++i)
        dest[i] = frames[(first + i) % capacity];
    // Stored only after the copy, so the writer cannot reuse slots still being read.
    readCount.store(first + count, std::memory_order_release);
    return (int)count;
}

Telemetry::BlockWriter Telemetry::beginBlock() const noexcept
{
    BlockWriter writer;
    writer.position = writeCount.load(std::memory_order_relaxed);
    // With 40000 written and 10000 read, 2768 slots are free; when not recording, the allowance
    // stays 0 and push drops every frame.
    if (recording.load(std::memory_order_relaxed))
        writer.allowance = readCount.load(std::memory_order_acquire) - writer.position + capacity;
    return writer;
}

void Telemetry::endBlock(const BlockWriter& writer, const BlockPeaks& peaks, bool monoMain, bool bypassed,
                         bool listening) noexcept
{
    const int right = monoMain ? 0 : 1; // a mono main bus shows its one channel on both meters
    raiseToMax(inPeakL, (float)peaks.inPeak[0]);
    raiseToMax(inPeakR, (float)peaks.inPeak[right]);
    raiseToMax(outPeakL, (float)peaks.outPeak[0]);
    raiseToMax(outPeakR, (float)peaks.outPeak[right]);
    raiseToMax(grPeak, (float)peaks.grPeak);
    raiseToMax(keyPeak, (float)peaks.keyPeak);

    const bool clipped = peaks.outPeak[0] >= 1.0 || peaks.outPeak[right] >= 1.0 || peaks.clipFlag;
    if (clipped && !bypassed && !listening)
        clipLatch.store(true, std::memory_order_relaxed);

    // The release pairs with the acquire in available, making the frames' contents visible before
    // the count.
    writeCount.store(writer.position, std::memory_order_release);
}

} // namespace trv
