#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The processor and the hosted module expect a message thread: the benchmark's main thread is it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
