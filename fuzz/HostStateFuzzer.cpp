// Host state: any bytes handed to setStateInformation. Foreign data changes nothing; accepted data leaves an
// instrument whose own state reads back to itself, and the next block plays finite audio.

#include "fuzz/FuzzSupport.h"
#include "presets/GuitarPresets.h"

#include <cmath>
#include <cstdlib>

namespace
{
corvella::fuzz::ProcessorFixture* fixture = nullptr;
juce::MemoryBlock current; // the instrument's state since the last accepted input
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    corvella::fuzz::sealEnvironment();
    fixture = new corvella::fuzz::ProcessorFixture();
    fixture->processor->getStateInformation (current);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = *fixture->processor;
    const bool accepted = processor.getPresets().readState (data, static_cast<int> (size)).has_value();
    processor.setStateInformation (data, static_cast<int> (size));

    // Writing the state costs far more than refusing it: refused inputs are checked one in sixteen.
    static unsigned refused = 0;
    if (!accepted && (refused++ % 16) != 0)
        return 0;
    juce::MemoryBlock first;
    processor.getStateInformation (first);
    if (!accepted)
    {
        if (first != current)
            std::abort();
        return 0;
    }

    juce::MemoryBlock second;
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    processor.getStateInformation (second);
    if (first != second)
        std::abort();
    current = first;

    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    processor.processBlock (buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (channel, i)))
                std::abort();
    return 0;
}
