#pragma once

#include "plugin/CorvellaProcessor.h"

namespace corvella::test
{
/** The processor's state as a host saves it. */
inline juce::MemoryBlock stateOf (CorvellaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Hands the processor a state document as a host restores it. */
inline void restore (CorvellaProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
} // namespace corvella::test
