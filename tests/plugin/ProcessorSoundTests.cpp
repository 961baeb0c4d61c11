/*
 * Renders real audio through the processor and checks what is heard: cut tails, level decay,
 * automatic picking, offline loading and channel layouts. The main function at the end writes
 * short fixture samples and sets the environment variable before any test builds a processor, and
 * the tests depend on that order. Most of them use SoundingProcessor, which prepares an instance,
 * waits for its samples and renders one block at a time. Results are read from the output buffer
 * or from the engine's voice list.
 */
#include "engine/GuitarEngine.h"
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "tests/support/WavFixtures.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

// Tests that need the guitars to sound. Every run writes a complete fixture sample folder and points the
// instrument at it through its environment variable, exactly as a user's installation would.
namespace corvella::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// A prepared processor with a long, fully wet reverb, so there is always a tail to cut. Check
// "loaded" before rendering: GoogleTest's fatal checks return from the function and cannot be used
// in a constructor, so the result is kept for the test to assert.
struct SoundingProcessor
{
    SoundingProcessor()
    {
        processor.setParameterFromUi ("reverb", 100.0f);
        processor.setParameterFromUi ("reverbDecay", 8.0f);
        processor.setParameterFromUi ("fxMix", 100.0f);
        processor.prepareToPlay (rate, blockSize);
        loaded = processor.getSampleLibrary().waitUntilLoaded (60000);
    }
    ~SoundingProcessor() { processor.releaseResources(); }

    // Renders one block and returns the peak of the louder channel. The samples stay in the buffer
    // until the next call, which is what peakOf reads.
    float render (juce::MidiBuffer& midi)
    {
        buffer.setSize (2, blockSize, false, false, true);
        processor.processBlock (buffer, midi);
        return juce::jmax (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }
    float render()
    {
        juce::MidiBuffer midi;
        return render (midi);
    }
    // The block that starts the two notes is included in the count. No note-off is sent, so the
    // notes are still held afterwards.
    void playAndRing (int blocks)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 10);
        render (midi);
        for (int b = 1; b < blocks; ++b)
            render();
    }
    // The range includes "from" and excludes "to".
    float peakOf (int from, int to) const
    {
        return juce::jmax (buffer.getMagnitude (0, from, to - from), buffer.getMagnitude (1, from, to - from));
    }

    CorvellaProcessor processor;
    juce::AudioBuffer<float> buffer{2, blockSize};
    bool loaded = false;
};
} // namespace

// The cut must land on the event's own sample: sound before it, silence from it on, even in the
// middle of a block.
TEST (PluginSound, StopKeyAndAllSoundOffCutTheTailsAtTheirSample)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        bool cuts;
    };
    // The key counts on any channel, but a note-on with velocity 0 is a note-off in MIDI and must
    // not cut. The casts to uint8_t pick the integer velocity overload; a plain 0 would fit both
    // overloads.
    const Case cases[]{
        {"stop key", juce::MidiMessage::noteOn (1, 29, 0.8f), true},
        {"stop key on another channel", juce::MidiMessage::noteOn (9, 29, 0.5f), true},
        {"All Sound Off", juce::MidiMessage::allSoundOff (3), true},
        {"stop key with velocity 0", juce::MidiMessage::noteOn (1, 29, static_cast<uint8_t> (0)), false},
        {"another key", juce::MidiMessage::noteOn (1, 31, static_cast<uint8_t> (0)), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SoundingProcessor p;
        ASSERT_TRUE (p.loaded);
        p.playAndRing (20); // 0.2 s: the notes and the reverb sound

        juce::MidiBuffer midi;
        midi.addEvent (c.message, 100);
        p.render (midi);
        EXPECT_GT (p.peakOf (0, 100), 1.0e-3f);
        // Reverb and delay must go silent as well, not just the voices, so the limit is far below
        // the 0.001 that counts as sounding.
        if (c.cuts)
            EXPECT_LT (p.peakOf (100, blockSize), 1.0e-6f);
        else
            EXPECT_GT (p.peakOf (100, blockSize), 1.0e-3f);
    }
}

// Follows the meter from a played peak down to zero, comparing each block with the expected
// exponential fall.
TEST (PluginSound, OutputLevelHoldsThePeakAndDecaysToZero)
{
    SoundingProcessor p;
    ASSERT_TRUE (p.loaded);
    // Without reverb and delay, the silent blocks after the stop leave the meter nothing to follow
    // but its own decay.
    p.processor.setParameterFromUi ("reverbOn", 0.0f);
    p.processor.setParameterFromUi ("delayOn", 0.0f);
    p.playAndRing (1);
    const auto peak = p.peakOf (0, blockSize);
    ASSERT_GT (peak, 1.0e-3f);
    // At least the peak, not equal to it: the meter may hold more than this block's maximum, but
    // never less.
    EXPECT_GE (p.processor.getOutputLevel(), peak);

    juce::MidiBuffer stop;
    stop.addEvent (juce::MidiMessage::noteOn (1, 29, 0.8f), 0);
    p.render (stop);
    ASSERT_LT (p.peakOf (0, blockSize), 1.0e-6f);

    // The fall per block for a time constant of 0.12 s: exp(-480 / 5760), about 0.92.
    const auto decay = static_cast<float> (std::exp (-blockSize / (0.12 * rate)));
    const auto start = p.processor.getOutputLevel();
    auto previous = start;
    int blocks = 0;
    // The block limit ends the loop if the level never reaches zero, and the check after it then
    // reports the failure.
    while (previous > 0.0f && blocks < 1000)
    {
        p.render();
        const auto level = p.processor.getOutputLevel();
        if (previous * decay > 0.00001f)
            EXPECT_NEAR (level, previous * decay, previous * 1.0e-5f);
        else
            EXPECT_EQ (level, 0.0f); // at or below the floor it falls to exactly 0
        previous = level;
        ++blocks;
    }
    EXPECT_EQ (previous, 0.0f);
    // Solves start * decay^n = 0.00001 for n. From 0.1 that is 9.21 / 0.0833 = 110.5, so the level
    // reaches zero in block 111. One block either way is allowed for rounding.
    EXPECT_NEAR (blocks, std::ceil (std::log (start / 0.00001) / -std::log (static_cast<double> (decay))), 1.0);
}

// With the host stopped, a held chord key must stop being picked in a plug-in but go on in the
// standalone app, where there is no host transport to start.
TEST (PluginSound, AutomaticPickingFollowsTheHostTransportExceptStandalone)
{
    struct StoppedHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (false);
            return info;
        }
    };
    // The highest stamp among the active voices. It rises when a newer voice starts, which reveals
    // new picking without analysing the audio.
    const auto newestVoice = [] (const GuitarEngine& engine)
    {
        uint64_t newest = 0;
        for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
            if (const auto info = engine.getVoiceInfo (slot); info.active)
                newest = std::max (newest, info.stamp);
        return newest;
    };

    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool keepsPicking;
    };
    const Case cases[]{{"plug-in host", juce::AudioProcessor::wrapperType_VST3, false},
                       {"standalone app", juce::AudioProcessor::wrapperType_Standalone, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // JUCE reads this setting while the processor is being constructed, so it is set just
        // before and put back right after. Otherwise it would carry over to processors built
        // later.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        SoundingProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_TRUE (p.loaded);
        ASSERT_EQ (p.processor.wrapperType, c.wrapper);

        StoppedHead head;
        p.processor.setPlayHead (&head);
        p.processor.setParameterFromUi ("midiMode", 1.0f);
        p.processor.setParameterFromUi ("arp", 1.0f);
        p.processor.setParameterFromUi ("ring", 1.0f);
        juce::MidiBuffer chordKey;
        // Sent once, with no note-off, so any voice that starts later comes from the automatic
        // picking.
        chordKey.addEvent (juce::MidiMessage::noteOn (1, 52, 0.9f), 0); // held throughout
        p.render (chordKey);
        for (int b = 0; b < 50; ++b) // 0.5 s: any strum is over
            p.render();
        const auto afterHalfASecond = newestVoice (p.processor.getEngine());
        for (int b = 0; b < 150; ++b)
            p.render();
        // Compares the stamp after 0.5 s with the one 1.5 s later. A higher stamp means that
        // picking went on.
        EXPECT_EQ (newestVoice (p.processor.getEngine()) > afterHalfASecond, c.keepsPicking);
        p.processor.setPlayHead (nullptr);
    }
}

// Nothing here waits for the library, so the processor itself has to hold the offline render until
// the samples are in memory.
TEST (PluginSound, OfflineRenderWaitsForTheSamples)
{
    CorvellaProcessor processor;
    // Set before prepareToPlay, so the processor knows that it renders offline from the start.
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 0);
    processor.processBlock (buffer, midi);

    // The guitar that plays is in memory; the other one may still be loading.
    EXPECT_NE (processor.getSampleLibrary().getSampleSet (0), nullptr);
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 1.0e-3f); // the very first block already sounds

    // Switching to steel waits for the steel samples in the next block.
    processor.setParameterFromUi ("mode", 1.0f);
    // Removes the first note, so only the new one goes into the steel block.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 0);
    processor.processBlock (buffer, midi);
    EXPECT_NE (processor.getSampleLibrary().getSampleSet (1), nullptr);
    processor.releaseResources();
}

TEST (PluginSound, MidiInputSettingDecidesWhatEachChannelPlays)
{
    // What sounds (string -> fret, every voice still held) a little after one note, for each way of reading the
    // channels; the setting reaches the audio thread at the next block.
    struct Case
    {
        const char* name;
        int layout, first;
        bool highFirst;
        int midiMode, channel, key;
        std::map<int, int> expected;
    };
    // Frets are counted from the open string: key 48 on the A string (45) is fret 3, key 67 on
    // high E (64) is fret 3 and key 57 on low E (40) is fret 17. Starting at channel 1, the
    // strings take channels 1 to 6, so channel 9 is outside them and follows the MIDI mode.
    const Case cases[]{
        {"string channels: channel 2 is the A string", MidiInput::stringChannels, 1, false, 0, 2, 48, {{1, 3}}},
        {"string channels from 3, high E first: channel 3 is high E",
         MidiInput::stringChannels,
         3,
         true,
         1,
         3,
         67,
         {{5, 3}}},
        {"string channels: a high note on the low E string", MidiInput::stringChannels, 1, false, 0, 1, 57, {{0, 17}}},
        {"MPE: a member note in Chord keys mode is one note", MidiInput::mpe, 1, false, 1, 3, 57, {{3, 2}}},
        // A keyboard or a foot controller beside the guitar controller keeps playing as the MIDI mode says.
        {"string channels: channel 9 plays the chord its key selects",
         MidiInput::stringChannels,
         1,
         false,
         1,
         9,
         57,
         {{1, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 0}}},
        {"standard: the same key in Chord keys mode plays the chord",
         MidiInput::standard,
         1,
         false,
         1,
         3,
         57,
         {{1, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SoundingProcessor sounding;
        ASSERT_TRUE (sounding.loaded);
        auto& processor = sounding.processor;
        processor.setParameterFromUi ("midiMode", static_cast<float> (c.midiMode));
        MidiInput input;
        input.layout = c.layout;
        input.firstChannel = c.first;
        input.highStringFirst = c.highFirst;
        processor.setMidiInput (input);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (c.channel, c.key, 0.9f), 0);
        sounding.render (midi);
        // Another 0.2 s gives all notes of a strummed chord time to start before the voices are
        // counted.
        for (int b = 0; b < 20; ++b)
            sounding.render();

        // Comparing whole maps also fails when an extra string sounds, not just when an expected
        // one is missing or on another fret.
        std::map<int, int> heard;
        const auto& engine = processor.getEngine();
        for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        {
            const auto v = engine.getVoiceInfo (slot);
            // Releasing voices are fading out and do not count. Subtracting the open string's note
            // from the voice's note gives the fret.
            if (v.active && !v.releasing)
                heard[v.string] = v.note - processor.readTuning().tuning[v.string];
        }
        EXPECT_EQ (heard, c.expected);
    }
}

// Compares addresses, so two equal but separate libraries would fail. Sharing keeps several
// instances from loading the same samples again.
TEST (PluginSound, InstancesShareOneSampleLibrary)
{
    CorvellaProcessor first;
    CorvellaProcessor second;
    EXPECT_EQ (&first.getSampleLibrary(), &second.getSampleLibrary());
    EXPECT_EQ (first.getSampleLibraryStatus(), second.getSampleLibraryStatus());
}
} // namespace corvella::test

// This program has its own main because the sample folder has to exist, and the environment
// variable has to point at it, before the first processor is built.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    // Lives until main returns, so the folder outlasts all the tests that read from it.
    corvella::testing::TemporaryFolder samples;
    // The flag is valid only after InitGoogleTest has parsed the arguments. A run that just lists
    // the tests skips writing the samples.
    if (!GTEST_FLAG_GET (list_tests))
    {
        corvella::testing::SampleFolderOptions options;
        // Short samples keep the writing and loading quick at the start of each run.
        options.seconds = 0.3;
        corvella::testing::writeSampleFolder (samples.get(), options);
        ::setenv ("KALVO_CORVELLA_SAMPLES", samples.get().getFullPathName().toRawUTF8(), 1);
    }
    return RUN_ALL_TESTS();
}
