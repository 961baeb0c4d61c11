/*
 * Drives a hosted plugin the way a host does, from both of its threads, and judges what it plays.
 * The soak test first waits in playUntilSounding; its audio thread then feeds blocks with
 * randomMidiMessage and measures them with peakOrInfinity, while its message thread alternates
 * pumpMessages with setFromHost. Nothing is kept between calls, so each thread must bring its own
 * Random and buffers.
 */
#include "tests/reliability/ReliabilityHostKit.h"

#include <cmath>

namespace juce
{
// The message loop's single step (juce_events); the public loop runner needs modal loops, which the
// instrument is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace corvella::test
{
void pumpMessages (int milliseconds)
{
    // A negative time counts as 0, as the unsigned cast would turn it into a very long wait; one
    // step of the loop still runs.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, milliseconds));
    do
    {
        // True makes the call return at once on an empty queue; the 1 ms sleep then keeps the wait
        // from spinning.
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

juce::MidiMessage randomMidiMessage (juce::Random& random)
{
    const int channel = 1 + random.nextInt (16);
    static const int keySwitches[]{24, 26, 28, 29};
    static const int controllers[]{1, 7, 11, 64, 120, 121, 123};
    // Ten equal draws weight the mix: three for note-ons, two for note-offs, one for each other
    // branch. Note-offs pick their key independently, so many match no sounding note. Velocities
    // of note-ons start at 1, because a note-on with velocity 0 means note-off.
    switch (random.nextInt (10))
    {
        case 0:
        case 1:
        case 2:
            return juce::MidiMessage::noteOn (channel, 30 + random.nextInt (70),
                                              static_cast<juce::uint8> (1 + random.nextInt (127)));
        case 3:
        case 4:
            return juce::MidiMessage::noteOff (channel, 30 + random.nextInt (70),
                                               static_cast<juce::uint8> (random.nextInt (128)));
        case 5:
            return juce::MidiMessage::noteOn (channel, keySwitches[random.nextInt (4)],
                                              static_cast<juce::uint8> (1 + random.nextInt (127)));
        case 6:
            return juce::MidiMessage::controllerEvent (channel, controllers[random.nextInt (7)], random.nextInt (128));
        case 7: return juce::MidiMessage::pitchWheel (channel, random.nextInt (16384));
        case 8:
            return random.nextBool()
                       ? juce::MidiMessage::channelPressureChange (channel, random.nextInt (128))
                       : juce::MidiMessage::aftertouchChange (channel, random.nextInt (128), random.nextInt (128));
        default:
            return random.nextBool()
                       ? juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128))
                       : juce::MidiMessage::programChange (channel, random.nextInt (128));
    }
}

bool playUntilSounding (juce::AudioPluginInstance& plugin, int blockSize, int timeoutMs)
{
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    // At 48000 Hz and blocks of 512 this is 24000 / 512 = 46 blocks between chords; a block longer
    // than half a second gives 1, which keeps the modulo below valid.
    const int blocksPerChord = juce::jmax (1, static_cast<int> (plugin.getSampleRate() / 2.0) / blockSize);
    for (int block = 0; juce::Time::getMillisecondCounter() < deadline; ++block)
    {
        midi.clear();
        if (block % blocksPerChord == 0)
            for (int note : {40, 47, 52, 56, 59, 64})
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        if (buffer.getMagnitude (0, blockSize) > 1.0e-3f)
            return true;
        // Rendering is not paced by a sound card, so a pause per chord lets real time pass while
        // samples load.
        if (block % blocksPerChord == blocksPerChord - 1)
            juce::Thread::sleep (20);
    }
    return false;
}

float peakOrInfinity (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            // Must come before the maximum: comparisons with NaN are false, so jmax would drop it
            // unnoticed.
            if (!std::isfinite (data[i]))
                return std::numeric_limits<float>::infinity();
            peak = juce::jmax (peak, std::abs (data[i]));
        }
    }
    return peak;
}

void setFromHost (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
} // namespace corvella::test
