#include "samples/SampleLibrary.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define CORVELLA_OWN_FILE_READS 1
#else
#define CORVELLA_OWN_FILE_READS 0
#endif

namespace corvella
{
namespace
{
// Readers of one guitar's files at once; beyond this the memory, not the cores, sets the pace.
constexpr int maxReaders = 8;

bool isDirectory (const juce::File& f)
{
    return f != juce::File() && f.isDirectory();
}

#if CORVELLA_OWN_FILE_READS
// Another thread of the process may close a descriptor that is not its own: the framework's child-process helper
// closes its pipe twice (the editor runs one at start to ask the desktop for its scale), and the second close lands
// on whatever file took that number in between, often one of the readers' here. So a file is read through a
// descriptor checked to still name the file it opened, before its bytes are trusted and before it is closed; one
// that changed under the read is left alone, since its number now belongs to someone else, and the file is read
// again. Left unchecked, the loader would report a good file as unreadable, or keep another file's bytes.
enum class Attempt
{
    done,
    failed, // the file itself: missing, unreadable, of another length
    lost    // the descriptor was closed or taken over under the read
};

constexpr int maxAttempts = 8;

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stillNames (int fd, const struct stat& opened) noexcept
{
    struct stat now = {};
    return ::fstat (fd, &now) == 0 && sameFile (now, opened);
}

/** Opens the file (a named pipe waits here for its writer). `opened` describes it; lost when the descriptor did
    not name it by the time it was checked. */
Attempt openOwn (const juce::File& file, int& fd, struct stat& opened) noexcept
{
    const auto path = file.getFullPathName();
    struct stat named = {};
    if (::stat (path.toRawUTF8(), &named) != 0)
        return Attempt::failed;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Attempt::failed;
    if (::fstat (fd, &opened) != 0 || !sameFile (opened, named))
        return Attempt::lost;
    return Attempt::done;
}

/** Closes a descriptor of ours; one that no longer names our file is someone else's now and stays open. */
Attempt closeOwn (int fd, const struct stat& opened, Attempt result) noexcept
{
    if (!stillNames (fd, opened))
        return Attempt::lost;
    ::close (fd);
    return result;
}

Attempt sizeOnce (const juce::File& file, juce::int64& size) noexcept
{
    int fd = -1;
    struct stat opened = {};
    if (const auto result = openOwn (file, fd, opened); result != Attempt::done)
        return result;
    size = S_ISREG (opened.st_mode) ? static_cast<juce::int64> (opened.st_size) : 0;
    return closeOwn (fd, opened, Attempt::done);
}

Attempt readOnce (const juce::File& file, uint8_t* destination, uint64_t size) noexcept
{
    int fd = -1;
    struct stat opened = {};
    if (const auto result = openOwn (file, fd, opened); result != Attempt::done)
        return result;
    if (!S_ISREG (opened.st_mode) || static_cast<uint64_t> (opened.st_size) != size)
        return closeOwn (fd, opened, Attempt::failed);
    for (uint64_t done = 0; done < size;)
    {
        const auto chunk = static_cast<size_t> (std::min<uint64_t> (size - done, 1 << 30));
        const auto got = ::pread (fd, destination + done, chunk, static_cast<off_t> (done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 && errno == EBADF ? Attempt::lost : closeOwn (fd, opened, Attempt::failed);
        done += static_cast<uint64_t> (got);
    }
    return closeOwn (fd, opened, Attempt::done);
}

template<typename Once>
bool withRetries (Once&& once)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
        if (const auto result = once(); result != Attempt::lost)
            return result == Attempt::done;
    return false;
}
#endif

/** The length of what opens under the name, as the read will see it (a pipe waits for its writer here, as it
    would there); 0 or less when it cannot be opened. */
juce::int64 openedLength (const juce::File& file)
{
#if CORVELLA_OWN_FILE_READS
    juce::int64 size = 0;
    return withRetries ([&] { return sizeOnce (file, size); }) ? size : -1;
#else
    return juce::FileInputStream (file).getTotalLength();
#endif
}

/** Reads exactly `size` bytes, the whole file, into the destination; false when the file is shorter or
    longer by now, or cannot be read. */
bool readWhole (const juce::File& file, uint8_t* destination, uint64_t size)
{
#if CORVELLA_OWN_FILE_READS
    return withRetries ([&] { return readOnce (file, destination, size); });
#else
    juce::FileInputStream in (file);
    if (!in.openedOk() || in.getTotalLength() != static_cast<juce::int64> (size))
        return false;
    for (uint64_t done = 0; done < size;)
    {
        const auto chunk = static_cast<int> (std::min<uint64_t> (size - done, 1 << 30));
        const auto got = in.read (destination + done, chunk);
        if (got <= 0)
            return false;
        done += static_cast<uint64_t> (got);
    }
    return true;
#endif
}

// A path typed by the user or stored in a file counts only when it is absolute; anything else
// would silently resolve against the host's working folder.
juce::File absoluteFolder (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !juce::File::isAbsolutePath (trimmed))
        return {};
    return juce::File (trimmed);
}
} // namespace

SampleLibrary::Environment SampleLibrary::Environment::current()
{
    Environment e;
    e.moduleFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    e.samplesVariable = juce::SystemStats::getEnvironmentVariable ("KALVO_CORVELLA_SAMPLES", {});
    e.samplesPathFile = defaultSamplesPathFile();
    return e;
}

SampleLibrary::SampleLibrary()
    : SampleLibrary (Environment::current())
{
}

SampleLibrary::SampleLibrary (Environment env)
    : juce::Thread ("Corvella sample loader")
    , environment (std::move (env))
{
    setSamplesFolder (
        findSamplesFolder (environment.moduleFile, environment.samplesVariable, environment.samplesPathFile), false);
}

SampleLibrary::~SampleLibrary()
{
    stopThread (stopTimeoutMs);
}

juce::String SampleLibrary::guitarFolderName (int guitar)
{
    return guitar == 1 ? "meta-steel-guitar" : "meta-nylon-guitar";
}

int SampleLibrary::expectedFileCount (int guitar) noexcept
{
    return guitar == 1 ? 375 : 348;
}

juce::File SampleLibrary::defaultSamplesPathFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kalvo Audio")
        .getChildFile ("Kalvo Corvella")
        .getChildFile ("samples.path");
}

bool SampleLibrary::hasBothGuitars (const juce::File& folder)
{
    if (folder == juce::File())
        return false;
    return isDirectory (folder.getChildFile (guitarFolderName (0))) &&
           isDirectory (folder.getChildFile (guitarFolderName (1)));
}

juce::File SampleLibrary::findSamplesFolder (const juce::File& moduleFile, const juce::String& samplesVariable,
                                             const juce::File& samplesPathFile)
{
    if (const auto fromVariable = absoluteFolder (samplesVariable); hasBothGuitars (fromVariable))
        return fromVariable;

    const auto moduleFolder = moduleFile.getParentDirectory();
    const auto grandparent = moduleFolder.getParentDirectory();
    if (grandparent.getFileName() == "Contents")
        if (const auto bundled = grandparent.getChildFile ("Resources").getChildFile ("Samples");
            hasBothGuitars (bundled))
            return bundled;

    const auto besideModule = moduleFolder.getChildFile ("Samples");
    if (hasBothGuitars (besideModule))
        return besideModule;

    // A remembered path is a line of text; a file far larger than any path is not one, and is not
    // read into memory.
    constexpr juce::int64 maxSamplesPathBytes = 1024 * 1024;
    if (samplesPathFile != juce::File() && samplesPathFile.existsAsFile() &&
        samplesPathFile.getSize() <= maxSamplesPathBytes)
        if (const auto remembered = absoluteFolder (samplesPathFile.loadFileAsString()); hasBothGuitars (remembered))
            return remembered;

    auto folder = moduleFolder;
    for (int looked = 0; looked < 10; ++looked)
    {
        const auto parent = folder.getParentDirectory();
        if (folder == juce::File() || parent == folder || folder.isRoot())
            break;
        if (folder.getFileName().startsWithIgnoreCase ("Build") &&
            parent.getChildFile ("CMakeLists.txt").existsAsFile())
            if (const auto samples = parent.getChildFile ("Samples"); hasBothGuitars (samples))
                return samples;
        folder = parent;
    }

    return besideModule;
}

bool SampleLibrary::writeSamplesPath (const juce::File& samplesPathFile, const juce::File& folder)
{
    if (samplesPathFile == juce::File() || !samplesPathFile.getParentDirectory().createDirectory())
        return false;

    // What earlier writes killed halfway left beside it: "<name>.tmp-<hex>", untouched for a while (a write
    // takes milliseconds, so an older one belongs to no write in progress).
    const auto prefix = samplesPathFile.getFileName() + ".tmp-";
    const auto now = juce::Time::getCurrentTime();
    for (const auto& entry : juce::RangedDirectoryIterator (samplesPathFile.getParentDirectory(), false, prefix + "*",
                                                            juce::File::findFiles))
    {
        const auto tag = entry.getFile().getFileName().substring (prefix.length());
        if (tag.isNotEmpty() && tag.containsOnly ("0123456789abcdefABCDEF") && !entry.getFile().isSymbolicLink() &&
            (now - entry.getModificationTime()).inMinutes() >= 2.0)
            entry.getFile().deleteFile();
    }

    // Written beside the target and renamed over it, so a crash leaves either the old file or the
    // new one, never half of it.
    const auto temp =
        samplesPathFile.getSiblingFile (samplesPathFile.getFileName() + ".tmp-" +
                                        juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    {
        juce::FileOutputStream out (temp);
        if (!out.openedOk())
            return false;
        const auto utf8 = folder.getFullPathName().toUTF8();
        if (!out.write (utf8.getAddress(), utf8.sizeInBytes() - 1))
        {
            out.flush();
            temp.deleteFile();
            return false;
        }
        out.flush();
        if (out.getStatus().failed())
        {
            temp.deleteFile();
            return false;
        }
    }

    std::error_code error;
    std::filesystem::rename (std::filesystem::u8path (temp.getFullPathName().toStdString()),
                             std::filesystem::u8path (samplesPathFile.getFullPathName().toStdString()), error);
    if (error)
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

void SampleLibrary::setSamplesFolder (const juce::File& folder, bool rememberFolder)
{
    if (loading.load())
        return;

    stopThread (stopTimeoutMs);

    {
        const juce::ScopedLock sl (lock);
        samplesFolder = folder;
        remember = rememberFolder;
    }

    if (getSampleSet (0) != nullptr && getSampleSet (1) != nullptr)
    {
        if (hasBothGuitars (folder))
        {
            if (rememberFolder)
                writeSamplesPath (environment.samplesPathFile, folder);
            setStatus (statusReady);
        }
        else
        {
            setStatus (statusWrongFolder);
        }
        return;
    }

    loading.store (true);
    setStatus (statusLoading);
    if (!startThread (juce::Thread::Priority::background))
    {
        setStatus (statusMissing);
        loading.store (false);
    }
}

juce::String SampleLibrary::getStatus() const
{
    const juce::ScopedLock sl (lock);
    return status;
}

juce::File SampleLibrary::getSamplesFolder() const
{
    const juce::ScopedLock sl (lock);
    return samplesFolder;
}

void SampleLibrary::setStatus (const juce::String& text)
{
    juce::String next (text);
    const juce::ScopedLock sl (lock);
    status.swapWith (next);
}

bool SampleLibrary::waitUntilLoaded (int timeoutMs) const noexcept
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (loading.load() && juce::Time::getMillisecondCounterHiRes() - started < static_cast<double> (timeoutMs))
        juce::Thread::sleep (10);
    return getSampleSet (0) != nullptr && getSampleSet (1) != nullptr;
}

bool SampleLibrary::waitUntilGuitarLoaded (int guitar, int timeoutMs) const noexcept
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (getSampleSet (guitar) == nullptr && loading.load() &&
           juce::Time::getMillisecondCounterHiRes() - started < static_cast<double> (timeoutMs))
        juce::Thread::sleep (1);
    return getSampleSet (guitar) != nullptr;
}

const GuitarSampleSet* SampleLibrary::getSampleSet (int guitar) const noexcept
{
    if (guitar < 0 || guitar >= numGuitars)
        return nullptr;
    return published[guitar].load (std::memory_order_acquire);
}

void SampleLibrary::run()
{
    juce::File folder;
    bool rememberFolder = false;
    {
        const juce::ScopedLock sl (lock);
        folder = samplesFolder;
        rememberFolder = remember;
    }

    const auto tuning =
        environment.tuningJson ? TuningTable::fromJson (*environment.tuningJson) : TuningTable::embedded();

    for (int guitar = 0; guitar < numGuitars; ++guitar)
    {
        if (threadShouldExit())
            break;
        if (getSampleSet (guitar) != nullptr)
            continue;
        if (!loadGuitar (guitar, folder, tuning))
        {
            loading.store (false);
            return;
        }
    }

    if (!threadShouldExit())
    {
        if (rememberFolder)
            writeSamplesPath (environment.samplesPathFile, folder);
        setStatus (statusReady);
    }
    loading.store (false);
}

bool SampleLibrary::loadGuitar (int guitar, const juce::File& folder, const TuningTable& tuning)
{
    const auto name = guitarFolderName (guitar);
    auto guitarFolder = folder.getChildFile (name);
    if (!isDirectory (guitarFolder) && folder.getFileName() == name)
        guitarFolder = folder;

    const auto files = isDirectory (guitarFolder) ? guitarFolder.findChildFiles (juce::File::findFiles, false, "*.wav")
                                                  : juce::Array<juce::File>();
    const int expected = expectedFileCount (guitar);
    if (files.size() != expected)
    {
        setStatus (statusMissing);
        return false;
    }

    // Every file image of the guitar goes into one block: sizes first, then each file read into its slice.
    struct Planned
    {
        juce::File file;
        SamplePlace place;
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    std::vector<Planned> plan;
    uint64_t total = 0;
    for (const auto& file : files)
    {
        const auto place = mapSampleFileName (file.getFileName());
        if (!place)
            continue;
        const auto size = openedLength (file);
        if (threadShouldExit())
            return false;
        if (size <= 0 || size > maxWaveFileBytes)
        {
            setStatus (juce::String (statusUnreadablePrefix) + file.getFileName());
            return false;
        }
        plan.push_back ({file, *place, total, static_cast<uint64_t> (size)});
        total += (static_cast<uint64_t> (size) + 15) & ~uint64_t (15);
    }

    auto set = std::make_unique<GuitarSampleSet>();
    auto storage = plan.empty() ? nullptr : SampleStorage::allocate (total);
    if (!plan.empty() && storage == nullptr)
    {
        setStatus (juce::String (statusUnreadablePrefix) + plan.front().file.getFileName());
        return false;
    }

    // Loading a set is copying out of the file cache into fresh pages and one pass over every recording: work a
    // single thread does at a fraction of the memory's speed, so several readers share the files.
    std::vector<std::unique_ptr<LoadedSample>> loaded (plan.size());
    std::atomic<size_t> nextFile{0};
    std::atomic<size_t> firstFailure{plan.size()}; // the earliest unreadable file in listing order
    const auto readFiles = [&]
    {
        for (;;)
        {
            const auto i = nextFile.fetch_add (1);
            // Files after a failure are not needed: the earliest one is what the status names.
            if (i >= plan.size() || i > firstFailure.load() || threadShouldExit())
                return;
            const auto& planned = plan[i];
            auto sample = std::make_unique<LoadedSample>();
            sample->image = storage->data() + planned.offset;
            sample->imageSize = planned.size;
            if (!readWhole (planned.file, storage->data() + planned.offset, planned.size) || !parseWave (*sample))
            {
                for (auto earliest = firstFailure.load();
                     i < earliest && !firstFailure.compare_exchange_weak (earliest, i);)
                {
                }
                continue;
            }
            sample->pitchRatio = pitchRatioFromCents (tuning.centsFor (planned.file.getFileName()));
            loaded[i] = std::move (sample);
        }
    };
    std::vector<std::thread> readers;
    const auto wanted = std::clamp (static_cast<int> (std::thread::hardware_concurrency()), 1, maxReaders);
    for (int r = 1; r < wanted && static_cast<size_t> (r) < plan.size(); ++r)
    {
        try
        {
            readers.emplace_back (readFiles);
        }
        catch (const std::system_error&)
        {
            break; // fewer readers, same result
        }
    }
    readFiles();
    for (auto& reader : readers)
        reader.join();

    if (threadShouldExit())
        return false;
    if (const auto failed = firstFailure.load(); failed < plan.size())
    {
        setStatus (juce::String (statusUnreadablePrefix) + plan[failed].file.getFileName());
        return false;
    }
    for (size_t i = 0; i < plan.size(); ++i)
        set->add (std::move (loaded[i]), plan[i].place.string, plan[i].place.layer - 1, plan[i].place.note);
    set->keepStorage (std::move (storage));

    if (set->getSampleCount() != expected)
    {
        setStatus (statusInvalidMap);
        return false;
    }

    const auto* raw = set.get();
    ownedSets.push_back (std::move (set));
    published[guitar].store (raw, std::memory_order_release);
    return true;
}

//==============================================================================
SampleLibraryShare::SampleLibraryShare (Maker make, int restMs)
    : maker (std::move (make))
    , restTime (std::max (0, restMs))
{
}

SampleLibraryShare::~SampleLibraryShare()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        quitting = true;
    }
    wake.notify_all();
    if (restThread.joinable())
        restThread.join();
    library.reset();
}

SampleLibraryShare& SampleLibraryShare::forProcess()
{
    static SampleLibraryShare share ([] { return std::make_unique<SampleLibrary>(); }, processRestMs);

    // The framework's shutdown (a plug-in module unloading, an application quitting) frees a resting library
    // while everything it needs still exists, before the leak checks of static destruction.
    struct FreeAtShutdown : juce::DeletedAtShutdown
    {
        ~FreeAtShutdown() override { share.freeIfResting(); }
    };
    // Held here as well as by the framework's list, so it stays reachable when the framework never shuts down.
    static const auto* const freeAtShutdown = new FreeAtShutdown();
    juce::ignoreUnused (freeAtShutdown);
    return share;
}

void SampleLibraryShare::freeIfResting()
{
    std::unique_ptr<SampleLibrary> freed;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (holderCount == 0)
            freed = std::move (library);
    }
}

std::shared_ptr<SampleLibrary> SampleLibraryShare::acquire()
{
    const std::lock_guard<std::mutex> guard (mutex);
    if (library == nullptr)
        library = maker();
    ++holderCount;
    // Each holder gets its own pointer whose end is counted here, so the library's life does not hang on
    // the order in which processors go.
    return std::shared_ptr<SampleLibrary> (library.get(), [this] (SampleLibrary*) { release(); });
}

void SampleLibraryShare::release()
{
    std::unique_ptr<SampleLibrary> freed;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (--holderCount > 0)
            return;
        if (restTime.count() == 0)
            freed = std::move (library);
        else
        {
            freeAt = std::chrono::steady_clock::now() + restTime;
            if (!restThread.joinable())
                restThread = std::thread ([this] { rest(); });
        }
    }
    wake.notify_all();
    // freed goes here, outside the lock: stopping its loader may take a while.
}

void SampleLibraryShare::rest()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (!quitting)
    {
        if (library == nullptr || holderCount > 0)
        {
            wake.wait (lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < freeAt)
        {
            wake.wait_until (lock, freeAt);
            continue;
        }
        auto freed = std::move (library);
        lock.unlock();
        freed.reset();
        lock.lock();
    }
}

bool SampleLibraryShare::holdsLibrary() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return library != nullptr;
}

int SampleLibraryShare::holders() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return holderCount;
}

} // namespace corvella
