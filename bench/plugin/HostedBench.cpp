#include "tests/support/PluginHost.h"

#include <benchmark/benchmark.h>

namespace
{
// A host's plug-in scan: open the module and read its class.
void hostedScan (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::String error;
        if (!corvella::test::scanBuiltVst3 (error).has_value())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
    }
}
BENCHMARK (hostedScan)->Unit (benchmark::kMillisecond)->Iterations (10);

// What a host waits for when it adds the scanned instrument to a track: create it and prepare it.
void hostedInstantiateAndPrepare (benchmark::State& state)
{
    juce::String error;
    const auto description = corvella::test::scanBuiltVst3 (error);
    if (!description.has_value())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    juce::VST3PluginFormat format;
    for (auto _ : state)
    {
        auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
        if (instance == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        instance->prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (instance->getLatencySamples());
        state.PauseTiming();
        instance->releaseResources();
        instance.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (hostedInstantiateAndPrepare)->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace
