#include "bench/HeaviestLoad.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/FactorySounds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using corvella::CorvellaProcessor;

// The first instance of the process, once: it alone reads the chord library, which every later instance shares.
// Registered first so nothing else has made an instance before it.
void instantiateAndPrepareFirstInProcess (benchmark::State& state)
{
    for (auto _ : state)
    {
        CorvellaProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (processor.getLatencySamples());
    }
}
BENCHMARK (instantiateAndPrepareFirstInProcess)->Unit (benchmark::kMillisecond)->Iterations (1);

// A host opening the first instance of a project: parameters, preset store, effects and the sample library.
void instantiateAndPrepareFirst (benchmark::State& state)
{
    for (auto _ : state)
    {
        CorvellaProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (processor.getLatencySamples());
        state.PauseTiming();
        processor.releaseResources();
        state.ResumeTiming();
    }
}
BENCHMARK (instantiateAndPrepareFirst)->Unit (benchmark::kMillisecond)->Iterations (10);

// Another instance while one is open: the sample library is shared, not created again.
void instantiateAndPrepareAnother (benchmark::State& state)
{
    CorvellaProcessor first;
    for (auto _ : state)
    {
        CorvellaProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (processor.getLatencySamples());
    }
}
BENCHMARK (instantiateAndPrepareAnother)->Unit (benchmark::kMillisecond)->Iterations (10);

int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<int64_t> (resident) * 4096;
}

// Sixteen instances made, prepared and destroyed together, cycle after cycle, as a host does when a project is
// closed and opened again: resident memory after the first cycles must not climb. Point KALVO_CORVELLA_SAMPLES
// at a full sample set; CORVELLA_CHURN_CYCLES sets the cycles (20 unless given).
void instanceChurn (benchmark::State& state)
{
    const auto* given = std::getenv ("CORVELLA_CHURN_CYCLES");
    const int cycles = given != nullptr && std::atoi (given) > 0 ? std::atoi (given) : 20;
    constexpr int instances = 16;
    const auto mb = [] (int64_t bytes) { return static_cast<double> (bytes) / 1.0e6; };
    for (auto _ : state)
    {
        int64_t third = 0, last = 0;
        std::printf ("instance churn: %d instances x %d cycles, resident %.1f MB before\n", instances, cycles,
                     mb (residentBytes()));
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            std::vector<std::unique_ptr<CorvellaProcessor>> open;
            for (int i = 0; i < instances; ++i)
            {
                open.push_back (std::make_unique<CorvellaProcessor>());
                open.back()->prepareToPlay (48000.0, 512);
            }
            while (open.front()->isSampleLibraryLoading())
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            const auto held = residentBytes();
            open.clear();
            last = residentBytes();
            if (cycle == 3)
                third = last;
            if (cycle <= 3 || cycle % std::max (1, cycles / 5) == 0 || cycle == cycles)
                std::printf ("  cycle %4d: resident %.1f MB with the instances open, %.1f MB after they went\n", cycle,
                             mb (held), mb (last));
        }
        state.counters["resident_MB_after_cycle_3"] = mb (third);
        state.counters["resident_MB_at_end"] = mb (last);
        state.counters["growth_pct"] =
            third > 0 ? 100.0 * static_cast<double> (last - third) / static_cast<double> (third) : 0.0;
    }
}
BENCHMARK (instanceChurn)->Unit (benchmark::kSecond)->Iterations (1);

// One 512-sample block with chord keys strummed and every effect on, without samples loaded: the cost of the
// block loop itself (snapshots, MIDI hand-off, per-sample engine calls, effects).
void processBlock (benchmark::State& state)
{
    CorvellaProcessor processor;
    processor.setParameterFromUi (corvella::params::id (corvella::params::midiMode), 1.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::delay), 30.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::chorus), 30.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::driveMix), 30.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    int64_t blocks = 0;
    for (auto _ : state)
    {
        juce::MidiBuffer midi;
        if (blocks++ % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + static_cast<int> (blocks % 12), 0.8f), 100);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (processBlock)->Unit (benchmark::kMicrosecond);

// The heaviest steady load straight on the processor at block sizes 32, 64 and 512, without a plug-in format or a
// host around it: what the instrument itself costs per block (the render bench times the same through the VST3).
// Needs the sample set (KALVO_CORVELLA_SAMPLES or the development tree's Samples).
void heaviestLoadDirect (benchmark::State& state)
{
    const double rate = 48000.0;
    for (auto _ : state)
    {
        std::printf ("processor alone, 48 voices busy, every effect on at its heaviest, 48 kHz:\n");
        for (const int block : {32, 64, 512})
        {
            CorvellaProcessor processor;
            processor.applyFactorySound (corvella::factorySoundNames().indexOf (corvella::bench::heaviestSound));
            for (const auto& [parameter, value] : corvella::bench::heaviestSettings)
                processor.setParameterFromUi (corvella::params::id (parameter), value);

            // An offline block waits for the guitar it plays: one with each, then the sound's own guitar again.
            const auto mode = corvella::params::id (corvella::params::mode);
            const float guitar = processor.getParameterValue (mode);
            processor.setNonRealtime (true);
            processor.prepareToPlay (rate, block);
            for (const float value : {0.0f, 1.0f, guitar})
            {
                processor.setParameterFromUi (mode, value);
                juce::AudioBuffer<float> buffer (2, block);
                juce::MidiBuffer none;
                processor.processBlock (buffer, none);
            }
            processor.setNonRealtime (false);
            processor.prepareToPlay (rate, block);
            corvella::bench::timeHeaviestLoad (block, rate, 20,
                                               [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                               { processor.processBlock (buffer, midi); });
            processor.releaseResources();
        }
    }
}
BENCHMARK (heaviestLoadDirect)->Unit (benchmark::kSecond)->Iterations (1);
} // namespace
