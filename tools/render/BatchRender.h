#pragma once

#include "tools/render/RenderOptions.h"

#include <atomic>
#include <functional>
#include <vector>

namespace corvella::render
{

/** One row of a batch list: a piece, where its render goes, and the settings that row asks for (empty: keep). */
struct BatchRow
{
    int line = 0;
    juce::File input, output;
    juce::String sound, guitar, tuning, capo, seed;
};

/** Reads a batch list: CSV rows of input,output,sound,guitar,tuning,capo,seed (cells may be quoted; empty cells
    and missing trailing cells keep the defaults; blank lines and lines starting with # are skipped; a first row
    naming the columns is a header). Relative paths are from the list's folder. Fails naming the line. */
juce::Result readBatchList (const juce::File& list, std::vector<BatchRow>& rows);

/** The files a row's render writes: its WAV and the annotations asked for (jams, csv, both or none). */
juce::Array<juce::File> batchOutputs (const BatchRow& row, const juce::String& annotations);

/** The command line that renders one row with `renderer`, handing on the batch's options. */
juce::StringArray batchCommand (const juce::File& renderer, const BatchRow& row, const RenderOptions& options);

/** How many renders a batch runs at once when not told. */
struct BatchJobs
{
    int jobs = 1;
    bool memoryLimited = false; // fewer than one per core, because memory would not hold more
};

/** Every render reads the whole sample set into its own memory, so a batch runs one render per core only where
    the available memory holds that many: min(cores, max(1, available / per job)). A negative `availableBytes`
    (memory unknown) leaves the core count as the limit. */
BatchJobs defaultBatchJobs (int cores, juce::int64 availableBytes, juce::int64 perJobBytes) noexcept;

/** The MemAvailable figure of a /proc/meminfo text in bytes, or -1 where it is missing or unreadable. */
juce::int64 parseMemAvailable (const juce::String& meminfo);

/** Test override for the memory a batch takes as available, in bytes (the machine's own figure otherwise). */
inline constexpr const char* availableMemoryOverrideVariable = "CORVELLA_RENDER_TEST_AVAILABLE_BYTES";

/** The memory available for new processes in bytes (MemAvailable from /proc/meminfo, or the test override), -1
    where unknown. */
juce::int64 availableMemoryBytes();

/** What one render needs beside its samples: the program, the instrument and the audio it writes. */
inline constexpr juce::int64 batchJobMarginBytes = 128ll * 1024 * 1024;

/** The bytes of sample files a render with `folder` reads: the WAV files of both guitar folders. */
juce::int64 sampleSetBytes (const juce::File& folder);

/** What a batch did. */
struct BatchOutcome
{
    int rendered = 0, skipped = 0, failed = 0;
    juce::StringArray failures; // "line N: input: error"
    long peakJobKilobytes = 0;  // the largest resident size any render reached
};

/** Renders every row whose outputs are not all there yet, `jobs` processes at a time, each a run of `renderer`
    (each render writes its files under temporary names and moves them into place when complete, so a row with
    all its outputs present is finished). A failed row is recorded with its error and the others go on.
    progress gets the fraction of rows done and the row just finished; stop, when set, starts no more rows and
    asks the running ones to end. */
BatchOutcome runBatch (const juce::File& renderer, const std::vector<BatchRow>& rows, const RenderOptions& options,
                       int jobs, const std::function<void (double, const juce::String&)>& progress,
                       const std::atomic<bool>& stop);

} // namespace corvella::render
