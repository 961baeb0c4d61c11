/*
 * Defines the malloc family, operator new/delete and four pthread lock functions in place of the
 * usual ones, so that calls land here, are counted and then go on to glibc. The counting functions
 * touch only thread-local state and do nothing until a RealtimeWatch arms the thread. A watch
 * copies the running counters when it is made and reports the difference later, which is what lets
 * watches nest. watchModule stores the address ranges of one shared object's code, and each
 * event's return address is compared with them. It has to run after that object is loaded and
 * before a watch is made.
 */
#include "tests/support/RealtimeWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// AddressSanitizer and ThreadSanitizer both replace the allocator, so either one switches the
// allocation hooks off. Only ThreadSanitizer also switches off the lock hooks below.
#define CORVELLA_WATCH_ALLOCATIONS 0
#else
#define CORVELLA_WATCH_ALLOCATIONS 1
#endif

#if defined(__SANITIZE_THREAD__)
#define CORVELLA_WATCH_LOCKS 0
#else
#define CORVELLA_WATCH_LOCKS 1
#endif

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

namespace
{
// Indexes into counters and into RealtimeWatch::start. The header gives start a fixed length of 6,
// equal to numCounters, so a new entry here needs a longer array there.
enum Counter
{
    allocationCount,
    releaseCount,
    lockCount,
    moduleAllocationCount,
    moduleReleaseCount,
    moduleLockCount,
    numCounters
};

// Trivial thread-locals only: they are reached from inside malloc, also while a thread starts.
thread_local bool armed = false;
// These only grow and are never reset, so watches cannot disturb each other. If an outer watch
// began at 10 and an inner one at 14, a counter of 17 reads as 7 and 3.
thread_local int64_t counters[numCounters];
thread_local const void* moduleLockObjects[8];
thread_local int moduleLockObjectCount = 0;

// A half-open span of addresses: begin belongs to it, end does not.
struct Range
{
    uintptr_t begin, end;
};
// Shared by all threads and read without a lock by the counting functions, so the ranges must not
// change while a thread is armed.
Range moduleRanges[8];
int numModuleRanges = 0;

bool inModule (const void* caller) noexcept
{
    const auto address = reinterpret_cast<uintptr_t> (caller);
    for (int i = 0; i < numModuleRanges; ++i)
        if (address >= moduleRanges[i].begin && address < moduleRanges[i].end)
            return true;
    return false;
}

// Adds to the total first and then, for a caller inside the watched module, to the module counter
// as well. The module figure is therefore a part of the total, not an addition to it. It must not
// allocate or lock, since it runs inside malloc.
inline void count (int total, int module, const void* caller) noexcept
{
    if (!armed)
        return;
    ++counters[total];
    if (numModuleRanges > 0 && inModule (caller))
        ++counters[module];
}

// Counts like count(), and also remembers which lock objects the module entered, told apart by
// address. Entering one mutex 100 times adds 100 to moduleLockCount but a single entry to the
// list. A ninth object is still counted as an entry but not remembered.
[[maybe_unused]] inline void countLock (const void* object, const void* caller) noexcept
{
    if (!armed)
        return;
    ++counters[lockCount];
    if (numModuleRanges == 0 || !inModule (caller))
        return;
    ++counters[moduleLockCount];
    for (int i = 0; i < moduleLockObjectCount; ++i)
        if (moduleLockObjects[i] == object)
            return;
    if (moduleLockObjectCount < 8)
        moduleLockObjects[moduleLockObjectCount++] = object;
}
} // namespace

// A macro, not a function, because the return address must be taken in the hook itself. Inside a
// helper such as newBlock it would point back into operator new, and module code would no longer
// be recognised.
#define CALLER __builtin_extract_return_addr (__builtin_return_address (0))

#if CORVELLA_WATCH_ALLOCATIONS
extern "C"
{
    // glibc's own entry points. Calling them directly avoids a dlsym lookup, which may itself
    // allocate and so come back into these hooks.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        return __libc_calloc (n, size);
    }
    // Counts as one allocation and no release, even when the block moves or p is null.
    void* realloc (void* p, size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        return __libc_realloc (p, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        count (allocationCount, moduleAllocationCount, CALLER);
        // The alignment must be a power of two and at least the size of a pointer: 24 fails
        // because 24 & 23 is 16. The request has already been counted by then, so a rejected call
        // shows up too.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }
    void free (void* p)
    {
        if (p != nullptr)
            count (releaseCount, moduleReleaseCount, CALLER);
        __libc_free (p);
    }
}

namespace
{
// Goes straight to __libc_malloc, so one new expression counts once and not a second time through
// the malloc hook. A size of 0 becomes 1, because malloc may answer 0 with null, which would be
// mistaken for running out of memory.
void* newBlock (std::size_t size, const void* caller)
{
    count (allocationCount, moduleAllocationCount, caller);
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* newAligned (std::size_t size, std::align_val_t alignment, const void* caller)
{
    count (allocationCount, moduleAllocationCount, caller);
    if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Deleting null is legal and releases nothing, so it is not counted, the same as in free.
void deleteBlock (void* p, const void* caller) noexcept
{
    if (p == nullptr)
        return;
    count (releaseCount, moduleReleaseCount, caller);
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return newBlock (size, CALLER);
}
void* operator new[] (std::size_t size)
{
    return newBlock (size, CALLER);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Does not use newBlock, whose bad_alloc would end the program when it left a noexcept
    // function. Failure is reported as null.
    count (allocationCount, moduleAllocationCount, CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    count (allocationCount, moduleAllocationCount, CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return newAligned (size, alignment, CALLER);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return newAligned (size, alignment, CALLER);
}
void operator delete (void* p) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete[] (void* p) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete (void* p, std::size_t) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    deleteBlock (p, CALLER);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    deleteBlock (p, CALLER);
}
#endif

#if CORVELLA_WATCH_LOCKS
namespace
{
// The next definitions (glibc's), looked up on first use. The lookup locks only glibc-internal locks, which do not
// come back through these functions.
template<typename Function>
Function next (std::atomic<Function>& slot, const char* name) noexcept
{
    // Relaxed order is enough: threads racing on the first call each look up the same function and
    // store the same pointer.
    auto function = slot.load (std::memory_order_relaxed);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_relaxed);
    }
    return function;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);
std::atomic<MutexFunction> nextMutexLock{nullptr}, nextMutexTryLock{nullptr};
std::atomic<RwLockFunction> nextReadLock{nullptr}, nextWriteLock{nullptr};
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        countLock (m, CALLER);
        return next (nextMutexLock, "pthread_mutex_lock") (m);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        // Counted before the attempt, so a try that does not get the mutex counts as well.
        countLock (m, CALLER);
        return next (nextMutexTryLock, "pthread_mutex_trylock") (m);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        countLock (l, CALLER);
        return next (nextReadLock, "pthread_rwlock_rdlock") (l);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        countLock (l, CALLER);
        return next (nextWriteLock, "pthread_rwlock_wrlock") (l);
    }
}
#endif

namespace corvella::test
{
namespace
{
struct Search
{
    const char* fragment;
    bool found;
};

// Called by dl_iterate_phdr for each loaded object. A non-zero return stops the walk, so the first
// path containing the fragment wins.
int addModule (dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*> (data);
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, search->fragment) == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && numModuleRanges < 8; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
        {
            // Segment addresses are relative to where the object was loaded. With a load address
            // of 0x7000, p_vaddr 0x1000 and p_memsz 0x500, the range is 0x8000 up to but not
            // including 0x8500.
            const auto begin = static_cast<uintptr_t> (info->dlpi_addr + header.p_vaddr);
            moduleRanges[numModuleRanges++] = {begin, begin + static_cast<uintptr_t> (header.p_memsz)};
        }
    }
    search->found = true;
    return 1;
}
} // namespace

bool RealtimeWatch::allocationsWatched() noexcept
{
    return CORVELLA_WATCH_ALLOCATIONS != 0;
}

bool RealtimeWatch::locksWatched() noexcept
{
    return CORVELLA_WATCH_LOCKS != 0;
}

bool RealtimeWatch::watchModule (const char* nameFragment) noexcept
{
    // Cleared first, so when nothing matches, no event is attributed to a module watched earlier.
    numModuleRanges = 0;
    Search search{nameFragment, false};
    dl_iterate_phdr (addModule, &search);
    return search.found && numModuleRanges > 0;
}

RealtimeWatch::RealtimeWatch() noexcept
    : wasArmed (armed)
{
    // Only the outermost watch empties the list of lock objects. An inner one clearing it would
    // lose what the outer one has gathered.
    if (!wasArmed)
        moduleLockObjectCount = 0;
    for (int i = 0; i < numCounters; ++i)
        start[i] = counters[i];
    // Armed last, after the snapshot, and only for this thread. The watch must be read and
    // destroyed on the thread that made it, because counters and armed are thread-local.
    armed = true;
}

RealtimeWatch::~RealtimeWatch()
{
    // Restores the earlier state instead of clearing it, so the end of an inner watch leaves the
    // outer one counting. Watches must end in the reverse order of their making.
    armed = wasArmed;
}

int64_t RealtimeWatch::allocations() const noexcept
{
    return counters[allocationCount] - start[allocationCount];
}
int64_t RealtimeWatch::releases() const noexcept
{
    return counters[releaseCount] - start[releaseCount];
}
int64_t RealtimeWatch::locks() const noexcept
{
    return counters[lockCount] - start[lockCount];
}
int64_t RealtimeWatch::moduleAllocations() const noexcept
{
    return counters[moduleAllocationCount] - start[moduleAllocationCount];
}
int64_t RealtimeWatch::moduleReleases() const noexcept
{
    return counters[moduleReleaseCount] - start[moduleReleaseCount];
}
int64_t RealtimeWatch::moduleLocks() const noexcept
{
    return counters[moduleLockCount] - start[moduleLockCount];
}
int RealtimeWatch::moduleLockObjects() const noexcept
{
    // The length of the shared list, not a difference from a snapshot: an inner watch also sees
    // objects entered before it began.
    return moduleLockObjectCount;
}
} // namespace corvella::test
