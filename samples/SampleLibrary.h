#pragma once

#include "samples/SampleMap.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvella
{

/**
    The process-wide sample library: finds the samples folder, loads and validates both guitars on
    its own thread ("Corvella sample loader"), publishes one GuitarSampleSet per guitar and keeps a
    one-line status text for the editor. Shared by every processor of the process; loading starts
    as soon as it is constructed.
*/
class SampleLibrary : public juce::Thread
{
public:
    static constexpr int numGuitars = 2;
    static constexpr int stopTimeoutMs = 15000;

    static constexpr const char* statusLoading = "Loading guitar samples...";
    static constexpr const char* statusReady = "723 samples ready | 24-bit / 48 kHz";
    static constexpr const char* statusWrongFolder = "Select the parent Samples folder containing both guitars.";
    static constexpr const char* statusMissing = "Samples missing: locate the Samples folder (348 Nylon / 375 Steel).";
    static constexpr const char* statusUnreadablePrefix = "Unreadable 24-bit WAV: ";
    static constexpr const char* statusInvalidMap = "Sample name/map validation failed.";

    /** Where the library looks and what it remembers; the defaults are the real ones. */
    struct Environment
    {
        juce::File moduleFile;                  // the plug-in's (or program's) own file
        juce::String samplesVariable;           // value of KALVO_CORVELLA_SAMPLES, empty when unset
        juce::File samplesPathFile;             // the "samples.path" file
        std::optional<juce::String> tuningJson; // pitch table text; nothing = the embedded table

        /** The running module, the real environment variable and the user's "samples.path". */
        static Environment current();
    };

    /** Finds the folder and starts loading it (remember off). Message thread. */
    SampleLibrary();
    /** Same, with the given search inputs (tools and tests). Message thread. */
    explicit SampleLibrary (Environment environment);
    /** Stops the loader (15 s time-out) and frees every set. Any thread but the audio thread and the
        loader. */
    ~SampleLibrary() override;

    /** Sub-folder of a guitar: "meta-nylon-guitar" (0) or "meta-steel-guitar" (1). */
    static juce::String guitarFolderName (int guitar);
    /** Number of WAV files a guitar's folder must hold: 348 (0) or 375 (1). */
    static int expectedFileCount (int guitar) noexcept;

    /** "Kalvo Audio/Kalvo Corvella/samples.path" below the user's application-data folder. */
    static juce::File defaultSamplesPathFile();

    /** The samples folder to try first: environment variable, bundle resources, "Samples" beside
        the module, the remembered path, a development tree, else "Samples" beside the module. */
    static juce::File findSamplesFolder (const juce::File& moduleFile, const juce::String& samplesVariable,
                                         const juce::File& samplesPathFile);

    /** True when folder holds both guitar sub-folders as directories. */
    static bool hasBothGuitars (const juce::File& folder);

    /** Takes a folder chosen by the user (remember true) or found at start (false). Ignored while
        loading; with both guitars loaded it only re-validates the folder and saves the path;
        otherwise it starts loading the guitars not yet published. Message thread. */
    void setSamplesFolder (const juce::File& folder, bool remember);

    /** Copy of the status text. Any thread except the audio thread (takes a lock). */
    juce::String getStatus() const;
    /** Copy of the samples folder (the parent of both guitar folders). Same threads as getStatus. */
    juce::File getSamplesFolder() const;

    /** True from a load request until the loader ends. Any thread, lock-free. */
    bool isLoading() const noexcept { return loading.load(); }

    /** While loading, sleeps in 10 ms steps up to timeoutMs; true when both guitars are published.
        Any thread (the processor calls it from an offline render). */
    bool waitUntilLoaded (int timeoutMs) const noexcept;

    /** Like waitUntilLoaded for one guitar (0 nylon, 1 steel), in 1 ms steps: returns as soon as that guitar is
        published, so an offline render of it need not wait for the other. True when it is published. Any
        thread. */
    bool waitUntilGuitarLoaded (int guitar, int timeoutMs) const noexcept;

    /** The published set of guitar 0 (nylon) or 1 (steel), or nullptr. Audio thread, lock-free. */
    const GuitarSampleSet* getSampleSet (int guitar) const noexcept;

    /** Writes a folder path into a samples.path file, replacing it whole (temporary file + rename).
        False when it cannot be written. */
    static bool writeSamplesPath (const juce::File& samplesPathFile, const juce::File& folder);

    /** The loader. */
    void run() override;

private:
    void setStatus (const juce::String& text);
    bool loadGuitar (int guitar, const juce::File& samplesFolder, const TuningTable& tuning);

    std::atomic<const GuitarSampleSet*> published[numGuitars]{};
    std::vector<std::unique_ptr<GuitarSampleSet>> ownedSets;
    bool remember = false;
    std::atomic<bool> loading{false};
    juce::CriticalSection lock;
    juce::String status;
    juce::File samplesFolder;

    Environment environment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLibrary)
};

/**
    Hands out the one sample library of a process: made at the first request, shared by every
    processor (its sets are read-only once published, so nothing is copied), and kept for a short while
    after the last processor lets go, so a project closed and opened again finds its samples loaded.
    Then it is freed, and with it the memory of its sets goes back to the system.

    Any thread but the audio thread; the library is freed on the share's own thread.
*/
class SampleLibraryShare
{
public:
    using Maker = std::function<std::unique_ptr<SampleLibrary>()>;
    /** How long the library rests after the last processor went, in milliseconds. */
    static constexpr int processRestMs = 30000;

    /** maker builds the library when none is held; restMs 0 frees it as soon as nobody holds it. */
    SampleLibraryShare (Maker maker, int restMs);
    /** Frees a resting library at once and stops the share's thread. Every pointer must be gone. */
    ~SampleLibraryShare();

    /** The library, made now when none exists. It lives at least as long as the pointer. */
    std::shared_ptr<SampleLibrary> acquire();

    /** Frees the library now if it is resting (nobody holds it). */
    void freeIfResting();

    /** True while a library exists, in use or resting. */
    bool holdsLibrary() const;
    /** Number of pointers from acquire that are still alive. */
    int holders() const;

    /** The share every processor of the process uses: the real environment, 30 s of rest. A library
        still resting when the framework shuts down is freed then. */
    static SampleLibraryShare& forProcess();

private:
    void release();
    void rest();

    Maker maker;
    std::chrono::milliseconds restTime;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<SampleLibrary> library;
    int holderCount = 0;
    std::chrono::steady_clock::time_point freeAt;
    bool quitting = false;
    std::thread restThread;

    JUCE_DECLARE_NON_COPYABLE (SampleLibraryShare)
};

} // namespace corvella
