// Host state: any bytes handed to setStateInformation. Foreign data changes nothing; accepted data leaves an
// instrument whose own state reads back to itself, saves every parameter at the legal value it holds (so a preset
// can be made of it at once), and the next block plays finite audio.

#include "fuzz/FuzzSupport.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
corvella::fuzz::ProcessorFixture* fixture = nullptr;
juce::MemoryBlock current; // the instrument's state since the last accepted input

/** True when every saved value is in its parameter's range and step, equals what the parameter holds, and the
    state passes the preset store's own check. */
bool savesWhatItHolds (corvella::CorvellaProcessor& processor, const juce::MemoryBlock& saved)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    if (xml == nullptr)
        return false;
    auto& tree = processor.getParameterTree();
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
            return false;
        const auto value = static_cast<float> (child->getDoubleAttribute ("value"));
        const auto& range = parameter->getNormalisableRange();
        // A float may differ by the last bits of its normalised round trip from the text it came in as.
        const auto held = tree.getRawParameterValue (id)->load();
        if (!(value >= range.start && value <= range.end) || range.snapToLegalValue (value) != value ||
            !(std::abs (value - held) <= 1.0e-4f * std::max (1.0f, std::abs (held))))
            return false;
    }
    auto state = juce::ValueTree::fromXml (*xml);
    return processor.getPresets().validateState (state, false).wasOk();
}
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

    if (!savesWhatItHolds (processor, first))
        std::abort();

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
