// Chord-name search and tunings-file loading. Run: corvella_harmony_bench
#include "harmony/ChordSearch.h"
#include "harmony/TuningList.h"

#include <benchmark/benchmark.h>

using namespace corvella;

namespace
{
// Built on the first call and kept, so every symbol's run searches the same library and its
// construction stays outside the timed loop.
const ChordLibrary& searchLibrary()
{
    static const ChordLibrary lib;
    return lib;
}
} // namespace

/** The slowest symbols: a suffix found late in the library, a slash bass, blanks to remove, and
    text that matches nothing after scanning every suffix twice. */
static void ChordSearch (benchmark::State& state)
{
    static const char* symbols[]{"C",           "F#m7",         "D/F#",
                                 "Bbmaj7add13", "C#m7add11/G#", " E b m 6 / 9 / B b ",
                                 "Xm",          "Cmaj7#11/Q",   "Abzzzzzzzzzzzz/zz"};
    const auto& lib = searchLibrary();
    const char* symbol = symbols[state.range (0)];
    // Converted once, before timing starts, so the figure covers the search alone.
    const juce::String text (symbol);
    for (auto _ : state)
        benchmark::DoNotOptimize (findChord (lib, text));
    state.SetLabel (symbol);
}
// Both ends are included and index symbols, so a tenth entry would need an upper bound of 9 to
// run.
BENCHMARK (ChordSearch)->DenseRange (0, 8)->Unit (benchmark::kMicrosecond);

static void TuningsFileLoad100 (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("corvella-bench-tunings");
    folder.createDirectory();
    const auto file = folder.getChildFile ("tunings.json");
    {
        TuningList list (file);
        for (int i = 0; i < 100; ++i)
        {
            StringSetup setup;
            // The pitches repeat every 25 entries: 0 and 25 both give 28 and 52, so only the name
            // tells them apart.
            setup.tuning[0] = 28 + (i % 25);
            setup.tuning[5] = 52 + (i % 25);
            list.saveUserTuning ("My tuning number " + juce::String (i), setup);
        }
    }
    for (auto _ : state)
    {
        // A new list each pass makes the file be read again.
        TuningList list (file);
        benchmark::DoNotOptimize (list.size());
    }
    // Counted from a fresh read: 100 if every save reached the file.
    state.counters["entries"] = TuningList (file).size() - TuningList::numFactoryTunings;
    state.counters["file_bytes"] = static_cast<double> (file.getSize());
    folder.deleteRecursively();
}
BENCHMARK (TuningsFileLoad100)->Unit (benchmark::kMillisecond);
