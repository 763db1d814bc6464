#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trv
{

// One output sample as the history graph sees it.
struct HistoryFrame
{
    float inL, inR;     // input as it left the look-ahead delay
    float keyL, keyR;   // key (filtered with the external key, else the raw sidechain)
    float compL, compR; // after gain reduction, before makeup, mix and clipping
    float gr;           // gain reduction applied, dB
    float outPeak;      // largest output magnitude over the channels
};
static_assert(sizeof(HistoryFrame) == 32, "the frame ring is 32768 frames of 32 bytes");

// Maxima of one processed block, published at its end.
struct BlockPeaks
{
    double inPeak[2] = {0.0, 0.0};
    double outPeak[2] = {0.0, 0.0};
    double grPeak = 0.0;
    double keyPeak = 0.0;
    bool clipFlag = false;
};

// What the engine publishes for the editor. Six take-and-reset peak meters, a clip latch and a
// single-producer single-consumer FIFO of history frames. The audio thread only ever does atomic
// loads, stores and compare-and-swap maxima here: it never waits for the reader.
// The FIFO is ours rather than juce::AbstractFifo: the engine writes no more than the reader left
// room for at the block's start and drops the rest, with counters in the orders the reader relies on.
struct Telemetry
{
    static constexpr std::uint32_t capacity = 32768;

    // The frame ring (1 MiB) is allocated and zeroed here, never on the audio thread.
    Telemetry();

    std::vector<HistoryFrame> frames;
    std::atomic<bool> recording{false};
    // Frames ever written / consumed; they wrap as unsigned integers, positions are modulo capacity.
    std::atomic<std::uint32_t> writeCount{0};
    std::atomic<std::uint32_t> readCount{0};
    std::atomic<bool> clipLatch{false};
    std::atomic<float> inPeakL{0.0f}, inPeakR{0.0f}, outPeakL{0.0f}, outPeakR{0.0f}, grPeak{0.0f},
        keyPeak{0.0f};

    // Raises a meter to value unless it already holds more.
    static void raiseToMax(std::atomic<float>& meter, float value) noexcept;
    // The compare-and-swap loop of a raise, out of the way of the usual load and compare.
    static void raiseByExchange(std::atomic<float>& meter, float value) noexcept;

    // Reader side (message thread).
    static float take(std::atomic<float>& meter) noexcept { return meter.exchange(0.0f); }
    bool takeClip() noexcept { return clipLatch.exchange(false); }
    std::uint32_t available() const noexcept;
    // Copies up to maxFrames of the oldest unread frames to dest, then marks them consumed.
    int read(HistoryFrame* dest, int maxFrames) noexcept;

    // Writer side (audio thread), one per block: frames go in while the allowance lasts, so unread
    // frames are never overwritten; what does not fit is dropped.
    struct BlockWriter
    {
        std::uint32_t position = 0;
        std::uint32_t allowance = 0;

        void push(Telemetry& telemetry, const HistoryFrame& frame) noexcept
        {
            if (allowance == 0)
                return;
            telemetry.frames[position % capacity] = frame;
            ++position;
            --allowance;
        }
    };

    BlockWriter beginBlock() const noexcept;
    // Raises the meters, sets the clip latch (unless the block was bypassed or listened to) and
    // publishes the block's frames.
    void endBlock(const BlockWriter& writer, const BlockPeaks& peaks, bool monoMain, bool bypassed,
                  bool listening) noexcept;
};

} // namespace trv
