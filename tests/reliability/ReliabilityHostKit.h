#pragma once

#include "tests/plugin/ExpectedParameters.h"
#include "tests/support/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace corvella::test
{
/** Number of the instrument's own parameters; the hosted instance lists the VST3 wrapper's after them. */
inline constexpr int numInstrumentParameters = expectedParameterCount;

/** A MIDI channel-voice message, 1 to 3 bytes, from the instrument's MIDI implementation or any other: notes
    across the range (key switches 24, 26, 28, 29 included), controllers 1, 7, 11, 64, 120, 121, 123 and random
    ones, pitch bend, channel and key pressure, program change. */
juce::MidiMessage randomMidiMessage (juce::Random& random);

/** Renders blocks with a chord played every half second until the output sounds or timeoutMs passes; true
    when it sounded (the module's samples are loaded). Message thread. */
bool playUntilSounding (juce::AudioPluginInstance& plugin, int blockSize, int timeoutMs);

/** Largest absolute sample of the first numSamples; +infinity when any sample is not finite. */
float peakOrInfinity (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

/** Runs the message loop for about the given time (timers, async updates, editor repaints). Message thread. */
void pumpMessages (int milliseconds);

/** Sets a host parameter the way a host's automation lane or control surface does (gesture, value, end). */
void setFromHost (juce::AudioProcessorParameter& parameter, float normalisedValue);
} // namespace corvella::test
