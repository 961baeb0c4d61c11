// Run on demand: prints the time of a host state save and restore, of reading one preset file, of saving a
// preset (written durably and moved into place) and of listing a folder of 1,000 presets.
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

namespace
{
using corvella::CorvellaProcessor;

// The seed is fixed, so every processor gets the same values in the same parameter order and the
// save and restore timings work on the same state. Values lie between 0 and 1, the normalised
// range setValueNotifyingHost takes.
void randomise (CorvellaProcessor& processor)
{
    std::mt19937 random (3);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
}

/** A folder of presets in the system's temporary folder, removed afterwards. */
struct PresetFolder
{
    explicit PresetFolder (int count)
        : folder (
              juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("corvella-presets-bench-" +
                                                juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                            "", false))
        , processor (folder.getFullPathName())
    {
        randomise (processor);
        // Captured once and saved under each name, so the presets differ in name only; a count of
        // 1000 gives Preset 0 to Preset 999.
        const auto state = processor.getPresets().captureCurrentState();
        for (int i = 0; i < count; ++i)
            processor.getPresets().savePreset ("Preset " + juce::String (i), state, false);
    }
    ~PresetFolder() { folder.deleteRecursively(); }

    // Must stay declared before processor: members are built in this order, and processor's
    // constructor is given the path of folder.
    juce::File folder;
    CorvellaProcessor processor;
};

void stateSave (benchmark::State& state)
{
    CorvellaProcessor processor;
    randomise (processor);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        // Emptied inside the loop, so each pass also pays for allocating the block again.
        block.reset();
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = static_cast<double> (block.getSize());
}
BENCHMARK (stateSave)->Unit (benchmark::kMicrosecond);

void stateRestore (benchmark::State& state)
{
    // The block is made once, outside the timed loop, so only setStateInformation is measured.
    // Passes after the first restore the same block over its own result.
    CorvellaProcessor source;
    randomise (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    CorvellaProcessor target;
    for (auto _ : state)
        target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
BENCHMARK (stateRestore)->Unit (benchmark::kMicrosecond);

void readPresetFile (benchmark::State& state)
{
    PresetFolder presets (1);
    const auto file = presets.folder.getChildFile ("Preset 0.kcorvella");
    for (auto _ : state)
    {
        juce::String name;
        juce::File found;
        juce::ValueTree tree;
        benchmark::DoNotOptimize (presets.processor.getPresets().readPresetFile (file, name, found, tree));
    }
}
BENCHMARK (readPresetFile)->Unit (benchmark::kMicrosecond);

void savePreset (benchmark::State& state)
{
    PresetFolder presets (0);
    // Captured before the loop, so the timing covers the save alone. Each pass reuses one name, so
    // after a first successful save the later ones meet an existing file.
    const auto tree = presets.processor.getPresets().captureCurrentState();
    for (auto _ : state)
        benchmark::DoNotOptimize (presets.processor.getPresets().savePreset ("Verse", tree, true));
}
BENCHMARK (savePreset)->Unit (benchmark::kMicrosecond);

void listPresets (benchmark::State& state)
{
    // Filling the folder is not timed but happens on each call of this function. The fixed 10
    // iterations at registration spare the trial calls that would write the 1000 presets again.
    PresetFolder presets (static_cast<int> (state.range (0)));
    std::vector<corvella::PresetListEntry> list;
    for (auto _ : state)
        benchmark::DoNotOptimize (presets.processor.getPresets().listPresets (list));
    state.counters["presets"] = static_cast<double> (list.size());
}
BENCHMARK (listPresets)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
