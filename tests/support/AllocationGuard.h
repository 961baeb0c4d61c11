#pragma once

#include <cstdint>

namespace corvella::test
{
/**
    Counts every global operator new (and delete) made on the calling thread while it is alive.
    Other threads (the sample loader, timers) are not counted. Guards nest: the outermost counts.

        AllocationGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.allocations(), 0);
*/
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    /** Allocations on this thread since the guard was made. */
    int64_t allocations() const noexcept;
    /** Deallocations on this thread since the guard was made. */
    int64_t deallocations() const noexcept;

private:
    int64_t startAllocations;
    int64_t startDeallocations;
    bool wasArmed;
};
} // namespace corvella::test
