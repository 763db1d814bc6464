/*
 * Counts the memory allocations made by threads under watch by replacing the program's allocation
 * functions. Each replacement reports its caller's address to one shared filter, which checks the
 * thread's flag and the optional module range before raising the total, and then fetches the
 * memory from the underlying allocator. Where glibc is used without a sanitizer the malloc family
 * is covered too; elsewhere only operator new is. The total is never reset, so a user takes the
 * difference between two readings.
 */
#include "AllocationHook.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <link.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers bring their own malloc, so this keeps the glibc replacements out of such builds.
#define TRV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRV_SANITIZED 1
#endif
#endif

// Each replacement passes on the address it returns to, which tells whose code allocated.
#if defined(__GNUC__)
#define TRV_CALLER __builtin_return_address(0)
#else
// With no return address every call appears to come from address zero, which a module filter would
// reject.
#define TRV_CALLER nullptr
#endif

namespace
{
// Zero-initialised, so reading it needs no initialisation call, which could itself allocate.
thread_local bool watching = false;
// Shared by all watched threads, hence atomic. It only ever grows.
std::atomic<int> allocations{0};
// When set, only allocations called from code in [moduleBegin, moduleEnd) count.
std::atomic<std::uintptr_t> moduleBegin{0}, moduleEnd{0};

void noteAllocation(const void* caller) noexcept
{
    // Checked first, so an unwatched thread pays for no more than reading its own flag.
    if (!watching)
        return;
    const auto begin = moduleBegin.load(std::memory_order_relaxed);
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    // A zero begin means no filter. The end is exclusive: with a range from 0x1000 to 0x3000, a
    // call from 0x2fff counts and one from 0x3000 does not.
    if (begin != 0 && (address < begin || address >= moduleEnd.load(std::memory_order_relaxed)))
        return;
    allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__GLIBC__) && !defined(TRV_SANITIZED)
// glibc lets a program wrap its allocator: count, then hand over to the real one.
extern "C"
{
    // These are glibc's own entry points. Calling malloc from inside its replacement would recurse
    // without end. Blocks still come from glibc's heap, so free needs no replacement.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        return __libc_calloc(count, size);
    }
    // Every call counts, even one that shrinks a block or leaves it in place.
    void* realloc(void* p, std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        return __libc_realloc(p, size);
    }
    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        noteAllocation(TRV_CALLER);
        *out = __libc_memalign(alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}
constexpr bool mallocWatched = true;
// Goes round the counting malloc above, so that one operator new is counted once and not twice.
void* rawMalloc(std::size_t size) noexcept
{
    return __libc_malloc(size);
}
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign(alignment, size);
}
#else
// Here allocations made directly through malloc go unseen; watchesMalloc lets a caller find that
// out.
constexpr bool mallocWatched = false;
void* rawMalloc(std::size_t size) noexcept
{
    return std::malloc(size);
}
#if defined(_WIN32)
// The Windows C runtime has no posix_memalign; its aligned blocks must go back through _aligned_free.
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    // The Windows function takes the size first, the reverse of this wrapper's order.
    return _aligned_malloc(size, alignment);
}
void rawFreeAligned(void* p) noexcept
{
    _aligned_free(p);
}
#else
void* rawMemalign(std::size_t alignment, std::size_t size) noexcept
{
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
#endif
#endif
#if !defined(_WIN32)
void rawFreeAligned(void* p) noexcept
{
    std::free(p);
}
#endif

namespace
{
void* allocate(std::size_t size, const void* caller) noexcept
{
    noteAllocation(caller);
    // C++ requires a non-null pointer even for zero bytes, while malloc(0) may return null, which
    // the throwing operators would treat as out of memory.
    return rawMalloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::size_t alignment, const void* caller) noexcept
{
    noteAllocation(caller);
    // posix_memalign refuses alignments smaller than a pointer, so on a 64-bit system a request
    // for 4 becomes 8.
    return rawMemalign(std::max(alignment, sizeof(void*)), size == 0 ? 1 : size);
}
} // namespace

// clang-format off
void* operator new(std::size_t size) { if (void* p = allocate(size, TRV_CALLER)) return p; throw std::bad_alloc(); }
void* operator new[](std::size_t size) { if (void* p = allocate(size, TRV_CALLER)) return p; throw std::bad_alloc(); }
// The nothrow forms hand a null result straight to the caller, where the plain forms throw
// bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, TRV_CALLER); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, TRV_CALLER); }
void* operator new(std::size_t size, std::align_val_t a) { if (void* p = allocateAligned(size, (std::size_t)a, TRV_CALLER)) return p; throw std::bad_alloc(); }
void* operator new[](std::size_t size, std::align_val_t a) { if (void* p = allocateAligned(size, (std::size_t)a, TRV_CALLER)) return p; throw std::bad_alloc(); }
// Deletes are not counted. These forms must stay paired with allocate, whose blocks come from the
// malloc heap.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks take their own route because on Windows they cannot go back through free.
void operator delete(void* p, std::align_val_t) noexcept { rawFreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { rawFreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { rawFreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { rawFreeAligned(p); }
// clang-format on

namespace trv::allocationHook
{

bool watchesMalloc() noexcept
{
    return mallocWatched;
}

int count() noexcept
{
    return allocations.load();
}

// Limits counting to code inside the first loaded module whose path contains the given text. On
// failure it returns false and leaves the current filter as it was.
bool countOnlyCallsFrom(const char* moduleFileName)
{
#if defined(__linux__)
    struct Search
    {
        const char* name;
        std::uintptr_t begin = 0, end = 0;
    } search{moduleFileName};
    // The C callback takes a plain function pointer, so the lambda captures nothing and receives
    // the search state through data.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, s.name) == nullptr)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const auto from = (std::uintptr_t)(info->dlpi_addr + segment.p_vaddr);
                // The range grows to span all loaded segments, gaps included. With a base of
                // 0x7000 and segments at 0 (size 0x1000) and 0x2000 (size 0x800), it runs from
                // 0x7000 to 0x9800.
                s.begin = s.begin == 0 ? from : std::min(s.begin, from);
                s.end = std::max(s.end, (std::uintptr_t)(from + segment.p_memsz));
            }
            // A non-zero result ends the iteration, so later modules with a matching name are
            // ignored.
            return 1;
        },
        &search);
    if (search.begin == 0)
        return false;
    // The begin value switches the filter on, so it is stored last, and countAllCalls clears it
    // first.
    moduleEnd = search.end;
    moduleBegin = search.begin;
    return true;
#else
    (void)moduleFileName;
    return false;
#endif
}

void countAllCalls() noexcept
{
    moduleBegin = 0;
    moduleEnd = 0;
}

ThreadWatch::ThreadWatch() noexcept
{
    // The flag belongs to the current thread and is no counter: a watch must end on the thread
    // that began it, and the end of an inner watch also ends the outer one.
    watching = true;
}

ThreadWatch::~ThreadWatch()
{
    watching = false;
}

} // namespace trv::allocationHook
