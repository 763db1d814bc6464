#pragma once

// Counts heap allocations made by chosen threads, through replaced global operator new and delete
// and, on glibc without sanitizers, malloc and its relatives too. Linking AllocationHook.cpp into a
// program replaces them for the whole process, plug-in modules it loads included.
namespace trv::allocationHook
{

// Whether malloc itself is watched; operator new always is.
bool watchesMalloc() noexcept;

// The allocations counted so far, on every thread while it was watched.
int count() noexcept;

// From now on counts only allocations called directly from the loaded module (a shared library or
// plug-in) whose file name contains moduleFileName, not those of the program around it. Returns
// false, changing nothing, when no such module is loaded or the platform cannot tell.
bool countOnlyCallsFrom(const char* moduleFileName);
// Counts the allocations of all code again.
void countAllCalls() noexcept;

// Counts the calling thread's allocations for as long as it lives.
class ThreadWatch
{
public:
    ThreadWatch() noexcept;
    ~ThreadWatch();
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
};

} // namespace trv::allocationHook
