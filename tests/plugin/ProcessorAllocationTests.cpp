/*
 * Runs processBlock under an allocation counter and expects zero, since a heap call on the audio
 * thread can block and cause dropouts. Each setup plays 24 blocks packed with MIDI, interface
 * events and parameter changes, so that rarely used paths run too. The MIDI and the buffer are
 * prepared before the guard starts, which leaves only the processor's own work counted. A second
 * test makes one deliberate allocation to show that the counter works, as a count of zero would
 * otherwise prove little.
 */
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <tuple>

namespace corvella::test
{
namespace
{
// Reports a running transport at a fixed tempo, so tempo-dependent work such as the arpeggio has
// something to follow.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setIsPlaying (true);
        return info;
    }
};

/** A busy block: notes, chord keys, every key switch, controllers, bends, pressure and a SysEx. */
juce::MidiBuffer busyMidi (int blockSize, int round)
{
    juce::MidiBuffer midi;
    const int keySwitches[]{24, 26, 28, 29};
    int position = 0;
    // Steps 7 samples per event and wraps at the block size. At 480 the fullest block needs under
    // 40 events, so nothing wraps and the events keep the order they are added in.
    const auto next = [&] { return (position += 7) % blockSize; };
    // Spreads the notes over channels 1 to 3. The note-offs below repeat the same formula, so each
    // one reaches the channel its note started on.
    for (int note = 40 + round; note < 76; note += 5)
        midi.addEvent (juce::MidiMessage::noteOn (1 + (note % 3), note, 0.7f), next());
    for (auto key : keySwitches)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 0.9f), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 60), next());
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), next());
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 80), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 20 + round), next());
    // True in rounds 2, 8, 14 and 20. Controllers 101 and 100 select a registered parameter and
    // controller 6 sets it. On channel 16 that is the zone size, which becomes 2, 3, 4 and finally
    // 0, and 0 switches the zone off. On channel 14 it is a bend range of 24 semitones.
    if (round % 6 == 2) // an MPE Configuration Message for the upper zone, and a bend range on one of its channels
        for (const auto& [channel, number, value] :
             {std::tuple{16, 101, 0}, {16, 100, 6}, {16, 6, round % 5}, {14, 101, 0}, {14, 100, 0}, {14, 6, 24}})
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), next());
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 50), next());
    const uint8_t sysex[]{0x7E, 0x7F, 0x09, 0x01};
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, sizeof (sysex)), next());
    for (int note = 40 + round; note < 76; note += 5)
        midi.addEvent (juce::MidiMessage::noteOff (1 + (note % 3), note), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), next());
    midi.addEvent (juce::MidiMessage::allSoundOff (2), next());
    midi.addEvent (juce::MidiMessage::allNotesOff (1), next());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), next());
    return midi;
}
} // namespace

TEST (PluginAllocation, ProcessBlockNeverAllocates)
{
    constexpr int blockSize = 480;
    // MIDI mode, channel layout and a name for the failure message. Together they cover notes and
    // chord keys under the standard, MPE and string-channel layouts.
    const std::tuple<int, int, const char*> setups[]{{0, MidiInput::standard, "notes"},
                                                     {1, MidiInput::standard, "chord keys"},
                                                     {1, MidiInput::mpe, "chord keys, MPE lower zone"},
                                                     {0, MidiInput::stringChannels, "notes, string channels"}};
    for (const auto& [midiMode, layout, name] : setups)
    {
        SCOPED_TRACE (name);
        CorvellaProcessor processor;
        processor.setParameterFromUi ("midiMode", static_cast<float> (midiMode));
        MidiInput input;
        input.layout = layout;
        processor.setMidiInput (input);
        processor.setParameterFromUi ("arp", 1.0f);
        processor.setParameterFromUi ("delayOn", 1.0f);
        processor.setParameterFromUi ("delay", 40.0f);
        processor.setParameterFromUi ("driveMix", 50.0f);
        PlayingHead head;
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, blockSize);
        // Without samples the voices might stay silent, and the test would pass without running
        // the code it is about.
        ASSERT_TRUE (processor.getSampleLibrary().waitUntilLoaded (60000)); // voices really play

        juce::AudioBuffer<float> buffer (2, blockSize);
        int64_t allocations = 0;
        float loudest = 0.0f;
        for (int round = 0; round < 24; ++round)
        {
            // Built outside the guard, because filling a MidiBuffer allocates.
            auto midi = busyMidi (blockSize, round);
            UiEvent event;
            event.kind = round % 5;
            event.string = round % 6;
            event.fret = round % 12;
            processor.pushUiEvent (event);
            // One event is already queued, so this makes five more than the capacity with no block
            // in between to drain them.
            if (round == 10)
                for (int i = 0; i < CorvellaProcessor::uiEventCapacity + 4; ++i)
                    processor.pushUiEvent (event); // overflow, and a stop falls back to a reset
            if (round % 8 == 3)
                processor.setParameterFromUi ("quality", static_cast<float> (round % 48));

            // Odd sizes too, all within the prepared maximum.
            const auto size = round % 3 == 0 ? 1 : (round % 3 == 1 ? 17 : blockSize);
            // The last argument keeps the existing memory when the buffer shrinks or grows back,
            // as a host with varying block sizes would.
            buffer.setSize (2, size, false, false, true);

            AllocationGuard guard;
            processor.processBlock (buffer, midi);
            // Read straight after the block, so the measuring below cannot add to the count.
            allocations += guard.allocations();
            loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, size));
        }
        EXPECT_EQ (allocations, 0);
        // Shows that sound was produced, so the zero above was not earned by silence.
        EXPECT_GT (loudest, 1.0e-3f);
        // The play head is destroyed before the processor, so the pointer is cleared first.
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }
}

TEST (PluginAllocation, GuardSeesAnAllocation)
{
    // Called through volatile pointers, so the compiler cannot drop the pair.
    void* (*volatile allocate) (std::size_t) = &::operator new;
    void (*volatile release) (void*) noexcept = &::operator delete;

    AllocationGuard guard;
    release (allocate (24));
    // Copied before the checks, because GoogleTest's own macros may allocate while the guard is
    // still active.
    const auto allocations = guard.allocations();
    const auto deallocations = guard.deallocations();
    EXPECT_EQ (allocations, 1);
    EXPECT_EQ (deallocations, 1);
}
} // namespace corvella::test
