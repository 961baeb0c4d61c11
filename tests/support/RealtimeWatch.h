#pragma once

#include <cstdint>

namespace corvella::test
{
/**
    Counts, on the calling thread while it is alive, every heap allocation and release (the malloc family and
    operator new/delete) and every lock entered (pthread mutexes, so std::mutex and juce::CriticalSection, and
    read-write locks). Each event is also
    attributed by its immediate caller: made from inside the watched module (watchModule) or elsewhere, so a test
    hosting the built plug-in can tell the instrument's own work from the host's. Guards nest.

        RealtimeWatch::watchModule ("Kalvo Corvella.so");
        RealtimeWatch watch;
        plugin.processBlock (buffer, midi);
        EXPECT_EQ (watch.moduleAllocations(), 0);

    Sanitizer builds own the allocator (and under ThreadSanitizer the locks): there the counts the sanitizer owns
    stay 0, and allocationsWatched() / locksWatched() say so. Lock-free spinning on atomics is not seen.
*/
class RealtimeWatch
{
public:
    RealtimeWatch() noexcept;
    ~RealtimeWatch();

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;

    /** True when this build counts allocations / locks. */
    static bool allocationsWatched() noexcept;
    static bool locksWatched() noexcept;

    /** Finds the loaded shared object whose path contains nameFragment and attributes events whose caller lies
        in its code to it. False when no such object is loaded. Call while nothing is armed. */
    static bool watchModule (const char* nameFragment) noexcept;

    /** Allocations (malloc, calloc, realloc, aligned forms, operator new) and releases since the watch began. */
    int64_t allocations() const noexcept;
    int64_t releases() const noexcept;
    /** Lock entries since the watch began. */
    int64_t locks() const noexcept;

    /** The same, made from code of the watched module. */
    int64_t moduleAllocations() const noexcept;
    int64_t moduleReleases() const noexcept;
    int64_t moduleLocks() const noexcept;
    /** Different lock objects the watched module entered while the outermost watch is alive (8 are told apart,
        more count as 8). */
    int moduleLockObjects() const noexcept;

private:
    int64_t start[6];
    bool wasArmed;
};
} // namespace corvella::test
