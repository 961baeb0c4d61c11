#include "plugin/CorvellaProcessor.h"

namespace corvella
{
CorvellaProcessor::CorvellaProcessor (const juce::String&)
    : juce::AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true))
{
}

CorvellaProcessor::~CorvellaProcessor() = default;

void CorvellaProcessor::prepareToPlay (double, int) {}
void CorvellaProcessor::releaseResources() {}

bool CorvellaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 0 && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CorvellaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* CorvellaProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
double CorvellaProcessor::getTailLengthSeconds() const
{
    return 14.0;
}
void CorvellaProcessor::getStateInformation (juce::MemoryBlock&) {}
void CorvellaProcessor::setStateInformation (const void*, int) {}
} // namespace corvella
