/*
 * Replaces the global new and delete operators of the program it is linked into, so that a test
 * can count heap use in a stretch of code. An AllocationGuard arms counting on its thread and
 * reports the difference since its construction. Direct malloc calls are not counted.
 */
#include "tests/support/AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread, so work on other threads does not disturb a guard's counts.
thread_local bool armed = false;
thread_local int64_t allocationCount = 0;
thread_local int64_t deallocationCount = 0;

void* allocate (std::size_t size)
{
    // Counted before the attempt, so a failed allocation counts too.
    if (armed)
        ++allocationCount;
    // malloc may return null for size 0, which would look like exhausted memory.
    if (size == 0)
        size = 1;
    if (auto* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        ++allocationCount;
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 50 bytes at 32 become 64.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (auto* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (armed)
        ++deallocationCount;
    // Fits both allocators, since aligned_alloc memory is also released with free.
    std::free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}

namespace corvella::test
{
// Saves the old armed state before setting it, so guards can nest.
AllocationGuard::AllocationGuard() noexcept
    : startAllocations (allocationCount)
    , startDeallocations (deallocationCount)
    , wasArmed (armed)
{
    armed = true;
}

AllocationGuard::~AllocationGuard()
{
    // An inner guard leaves the outer one counting.
    armed = wasArmed;
}

int64_t AllocationGuard::allocations() const noexcept
{
    // Must be called on the constructing thread, whose counter the start value came from.
    return allocationCount - startAllocations;
}

int64_t AllocationGuard::deallocations() const noexcept
{
    return deallocationCount - startDeallocations;
}
} // namespace corvella::test
