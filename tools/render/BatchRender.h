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
