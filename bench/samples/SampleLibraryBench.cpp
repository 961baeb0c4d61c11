// Sample library figures: warm load time and resident memory of a full samples folder, resident memory
// while instances come and go, and the cost of one interpolated read (48 voices read twice per output
// sample).
//
//   corvella_samples_bench [--samples <Samples folder>] [--churn <cycles>] [benchmark options]
//
// --churn runs <cycles> rounds of 16 instances taking the library and letting it go, twice: through the
// process's share (the library rests between rounds, as in a project reload) and with the library made
// and freed every round (the set read again each time); it prints resident memory as the rounds go by.
//
// Without --samples the folder comes from KALVO_CORVELLA_SAMPLES, else ./Samples upwards from the
// working folder; the load figures are skipped when none holds both guitars.

#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
using namespace corvella;

// The second number in Linux's statm is the resident set in pages, turned into bytes at 4096 a
// page: 25600 pages give 104857600 bytes. If the file can't be opened, the result is 0.
int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<int64_t> (resident) * 4096;
}

int64_t folderBytes (const juce::File& folder)
{
    int64_t total = 0;
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        for (const auto& f : folder.getChildFile (SampleLibrary::guitarFolderName (guitar))
                                 .findChildFiles (juce::File::findFiles, false, "*.wav"))
            total += f.getSize();
    return total;
}

// The option wins over the variable, and the variable over the search. Neither of the first two is
// checked here, so callers test the folder with hasBothGuitars before using it.
juce::File locateSamples (int& argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--samples")
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
            // Closes the gap over the option and its value so that benchmark::Initialize doesn't
            // see them: with --samples at index 1 and argc 5, entries 3 and 4 move to 1 and 2 and
            // argc becomes 3.
            for (int j = i; j + 2 < argc + 0; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            return folder;
        }
    const auto variable = juce::SystemStats::getEnvironmentVariable ("KALVO_CORVELLA_SAMPLES", {});
    if (variable.isNotEmpty())
        return juce::File (variable);
    for (auto dir = juce::File::getCurrentWorkingDirectory(); dir.getParentDirectory() != dir;
         dir = dir.getParentDirectory())
        if (SampleLibrary::hasBothGuitars (dir.getChildFile ("Samples")))
            return dir.getChildFile ("Samples");
    return {};
}

void loadFigures (const juce::File& folder)
{
    if (!SampleLibrary::hasBothGuitars (folder))
    {
        std::printf ("load: skipped (no samples folder with both guitars)\n");
        return;
    }
    const auto bytes = folderBytes (folder);
    SampleLibrary::Environment env;
    env.samplesVariable = folder.getFullPathName();
    env.moduleFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // The first pass warms the page cache; the second is the warm figure.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The library lives within one pass, so the second pass loads the set again. Memory is
        // read while the library is still alive; 103 MB grown for 100 MB of files prints +3.00 %.
        const auto before = residentBytes();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        SampleLibrary library (env);
        const bool loaded = library.waitUntilLoaded (120000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const auto grown = residentBytes() - before;
        std::printf ("load (%s): %s in %.3f s; files %.1f MB, resident growth %.1f MB (%+.2f %%)\n",
                     pass == 0 ? "cold or first" : "warm", loaded ? library.getStatus().toRawUTF8() : "FAILED", seconds,
                     static_cast<double> (bytes) / 1.0e6, static_cast<double> (grown) / 1.0e6,
                     100.0 * static_cast<double> (grown - bytes) / static_cast<double> (bytes));
    }
}

// An option in last place has no value after it and is left alone. Text that isn't a number gives
// 0, which churnFigures treats as nothing to do.
int takeOption (int& argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == name)
        {
            const int value = juce::String (argv[i + 1]).getIntValue();
            for (int j = i; j + 2 < argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            return value;
        }
    return fallback;
}

void churnFigures (const juce::File& folder, int cycles)
{
    if (cycles <= 0)
        return;
    if (!SampleLibrary::hasBothGuitars (folder))
    {
        std::printf ("churn: skipped (no samples folder with both guitars)\n");
        return;
    }
    constexpr int instances = 16;
    SampleLibrary::Environment env;
    env.samplesVariable = folder.getFullPathName();
    env.moduleFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto mb = [] (int64_t bytes) { return static_cast<double> (bytes) / 1.0e6; };

    for (const bool rests : {true, false})
    {
        SampleLibraryShare share ([&env] { return std::make_unique<SampleLibrary> (env); },
                                  rests ? SampleLibraryShare::processRestMs : 0);
        std::printf ("churn (%s): %d instances x %d cycles, resident MB before %.1f\n",
                     rests ? "share, library rests between cycles" : "library made and freed every cycle", instances,
                     cycles, mb (residentBytes()));
        int64_t afterFirst = 0, peakHeld = 0, lastFreed = 0;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            std::vector<std::shared_ptr<SampleLibrary>> holders;
            for (int i = 0; i < instances; ++i)
                holders.push_back (share.acquire());
            if (!holders.front()->waitUntilLoaded (120000))
            {
                std::printf ("churn: load failed: %s\n", holders.front()->getStatus().toRawUTF8());
                return;
            }
            peakHeld = std::max (peakHeld, residentBytes());
            // Must come between the two memory readings: peakHeld needs the owners alive,
            // lastFreed needs their pointers gone. In the resting mode the share may still keep
            // the library at that point.
            holders.clear();
            lastFreed = residentBytes();
            // Growth is measured from cycle 3, which leaves out what the first rounds add. With
            // fewer than 3 cycles the baseline stays 0 and no growth line is printed.
            if (cycle == 3)
                afterFirst = lastFreed;
            // Besides the first, third and last rounds, every fifth part of the run is printed:
            // 100 cycles give 1, 3, 20, 40, 60, 80 and 100. The max avoids a division by zero
            // below 5 cycles.
            if (cycle == 1 || cycle == 3 || cycle % std::max (1, cycles / 5) == 0 || cycle == cycles)
                std::printf ("  cycle %4d: resident %.1f MB after the instances went (largest while held %.1f MB)\n",
                             cycle, mb (lastFreed), mb (peakHeld));
        }
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (afterFirst > 0)
            std::printf ("  growth after cycle 3: %+.2f %% (%.0f s)\n",
                         100.0 * static_cast<double> (lastFreed - afterFirst) / static_cast<double> (afterFirst),
                         seconds);
    }
}

LoadedSample makeSample()
{
    // Two seconds of a 24-bit mono tone, built in memory.
    constexpr int frames = 96000;
    juce::MemoryOutputStream out;
    // The header fields must keep this order and these widths, little-endian. The RIFF size counts
    // what follows it, 36 header bytes plus 288000 of samples; the format chunk then says PCM, one
    // channel, 48000 Hz, 144000 bytes a second, 3 bytes a frame, 24 bits.
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * 3);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (48000 * 3);
    out.writeShort (3);
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt (frames * 3);
    for (int i = 0; i < frames; ++i)
    {
        // Half of full scale peaks near 4194303, which fits in 24 signed bits, so dropping the top
        // byte loses nothing. The low byte goes out first, as WAVE requires.
        const auto v = static_cast<int32_t> (std::lround (0.5 * std::sin (i * 0.0345) * 8388607.0));
        const uint8_t b[] = {static_cast<uint8_t> (v), static_cast<uint8_t> (v >> 8), static_cast<uint8_t> (v >> 16)};
        out.write (b, 3);
    }
    LoadedSample s;
    s.bytes = out.getMemoryBlock();
    parseWave (s);
    return s;
}

void readInterpolated (benchmark::State& state)
{
    static const LoadedSample sample = makeSample();
    // The argument adds thousandths of a frame to the step: 0 gives 1.0, 59 gives 1.059 (about a
    // semitone up) and 1000 gives 2.0 (an octave up).
    const double step = 1.0 + state.range (0) / 1000.0;
    double position = 100.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (sample.readInterpolated (0, position));
        position += step;
        // Wraps well before the tone's 96000 frames end, leaving room for the neighbouring frames
        // an interpolated read needs.
        if (position > 90000.0)
            position = 100.0;
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (readInterpolated)->Arg (0)->Arg (59)->Arg (1000);

void findSample (benchmark::State& state)
{
    static GuitarSampleSet set = []
    {
        GuitarSampleSet s;
        for (int note = 40; note < 85; note += 2)
            s.add (std::make_unique<LoadedSample>(), 2, 1, note);
        return s;
    }();
    // The set holds the even notes from 40 to 84 while the lookups walk 40 to 90, so the timing
    // mixes exact hits with notes that have no sample of their own.
    int note = 40, found = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (set.findSample (2, 1, note, found));
        note = note == 90 ? 40 : note + 1;
    }
}
BENCHMARK (findSample);
} // namespace

int main (int argc, char** argv)
{
    // Both options leave argv before benchmark::Initialize reads it. The memory figures come
    // before the benchmarks run, so the static tone of readInterpolated isn't counted in them.
    const auto cycles = takeOption (argc, argv, "--churn", 0);
    const auto folder = locateSamples (argc, argv);
    loadFigures (folder);
    churnFigures (folder, cycles);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
