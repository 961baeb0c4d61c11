#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using corvella::CorvellaProcessor;

// A host opening the first instance: chord library, parameters, preset store, effects and the sample library.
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

// One 512-sample block with chord keys strummed and every effect on, without samples loaded: the cost of the
// block loop itself (snapshots, MIDI hand-off, per-sample engine calls, effects).
void processBlock (benchmark::State& state)
{
    CorvellaProcessor processor;
    processor.setParameterFromUi (corvella::params::id (corvella::params::midiMode), 1.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::delay), 30.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::chorus), 30.0f);
    processor.setParameterFromUi ("driveMix", 30.0f);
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
} // namespace
