// The audio thread never allocates: every allocation made during processBlock is counted through
// replaced global operator new/delete (and, on glibc without sanitizers, malloc itself).
#include "engine/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRV_SANITIZED 1
#endif
#endif

namespace
{
std::atomic<bool> watching{false};
std::atomic<int> allocations{0};

void noteAllocation() noexcept
{
    if (watching.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__GLIBC__) && !defined(TRV_SANITIZED)
// glibc lets a program wrap its allocator: count, then hand over to the real one.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }
    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *out = __libc_memalign(alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}
constexpr bool mallocWatched = true;
void* rawMalloc(std::size_t size) noexcept
{
    return __libc_malloc(size);
}
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign(alignment, size);
}
void rawAlignedFree(void* p) noexcept
{
    std::free(p);
}
#elif defined(_WIN32)
// The Windows C runtime keeps aligned blocks apart: they must go back through _aligned_free.
constexpr bool mallocWatched = false;
void* rawMalloc(std::size_t size) noexcept
{
    return std::malloc(size);
}
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    return _aligned_malloc(size, alignment);
}
void rawAlignedFree(void* p) noexcept
{
    _aligned_free(p);
}
#else
constexpr bool mallocWatched = false;
void* rawMalloc(std::size_t size) noexcept
{
    return std::malloc(size);
}
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void rawAlignedFree(void* p) noexcept
{
    std::free(p);
}
#endif

namespace
{
void* allocate(std::size_t size) noexcept
{
    noteAllocation();
    return rawMalloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::size_t alignment) noexcept
{
    noteAllocation();
    return rawMemalign(std::max(alignment, sizeof(void*)), size == 0 ? 1 : size);
}
} // namespace

// clang-format off
void* operator new(std::size_t size) { if (void* p = allocate(size)) return p; throw std::bad_alloc(); }
void* operator new[](std::size_t size) { if (void* p = allocate(size)) return p; throw std::bad_alloc(); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { if (void* p = allocateAligned(size, (std::size_t)a)) return p; throw std::bad_alloc(); }
void* operator new[](std::size_t size, std::align_val_t a) { if (void* p = allocateAligned(size, (std::size_t)a)) return p; throw std::bad_alloc(); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { rawAlignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { rawAlignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { rawAlignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { rawAlignedFree(p); }
// clang-format on

using namespace trv;

namespace
{

struct Watch
{
    Watch() { watching = true; }
    ~Watch() { watching = false; }
};

TEST(RealTime, TheAllocationHookSeesAllocations)
{
    const int before = allocations.load();
    {
        Watch watch;
        static int* volatile sink = nullptr;
        sink = new int(3);
        delete sink;
        static void* volatile rawSink = nullptr;
        rawSink = std::malloc(16);
        std::free(rawSink);
    }
    EXPECT_EQ(allocations.load() - before, mallocWatched ? 2 : 1);
}

struct Layout
{
    const char* what;
    juce::AudioChannelSet main;
    juce::AudioChannelSet sidechain;
};

template <typename Sample>
int allocationsWhileProcessing(const Layout& layout)
{
    Processor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout.main);
    buses.inputBuses.add(layout.sidechain);
    buses.outputBuses.add(layout.main);
    EXPECT_TRUE(processor.setBusesLayout(buses)) << layout.what;
    processor.setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<Sample> buffer(processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    juce::Random random(7);
    const int before = allocations.load();

    for (int block = 0; block < 400; ++block)
    {
        // Parameter jumps, oversampling and look-ahead changes happen between blocks, as the host's
        // and the editor's threads would make them.
        if (block % 37 == 0)
        {
            processor.setValue(idx::threshold, random.nextFloat() * -40.0f);
            processor.setValue(idx::drive, random.nextBool() ? 80.0f : 0.0f);
            processor.setValue(idx::analog, random.nextBool() ? 1.0f : 0.0f);
            processor.setValue(idx::clip, (float)random.nextInt(3));
            processor.setValue(idx::external, random.nextBool() ? 1.0f : 0.0f);
            processor.setValue(idx::listen, block % 111 == 0 ? 1.0f : 0.0f);
            processor.setValue(idx::fadeOut, block % 74 == 0 ? 1.0f : 0.0f);
            processor.setValue(idx::release, random.nextBool() ? 1600.0f : 400.0f);
        }
        if (block % 50 == 0)
            processor.oversampling.exchange((block / 50) % 4);
        if (block % 90 == 0)
            processor.setValue(idx::lookahead, (float)((block / 90) % 7));

        const int numSamples = 1 + random.nextInt(512);
        buffer.setSize(buffer.getNumChannels(), numSamples, true, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample(c, n, (Sample)(random.nextFloat() * 2.0f - 1.0f));

        Watch watch;
        if (block % 5 == 4)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
    }
    return allocations.load() - before;
}

TEST(RealTime, ProcessingNeverAllocates)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo(),
               off = juce::AudioChannelSet::disabled();
    const Layout layouts[] = {{"stereo", stereo, off},
                              {"stereo with stereo key", stereo, stereo},
                              {"stereo with mono key", stereo, mono},
                              {"mono", mono, off},
                              {"mono with stereo key", mono, stereo}};
    for (const auto& layout : layouts)
    {
        EXPECT_EQ(allocationsWhileProcessing<float>(layout), 0) << layout.what << " (float)";
        EXPECT_EQ(allocationsWhileProcessing<double>(layout), 0) << layout.what << " (double)";
    }
}

} // namespace
