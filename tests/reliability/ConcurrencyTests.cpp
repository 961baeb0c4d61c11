// The instrument's threads together: the audio thread playing (under the callback lock, as the VST3 wrapper
// runs it), the message thread acting as editor and host (queued gestures, parameter changes, polling, state
// saves and restores, factory sounds), the sample loader still reading, and a second instance saving presets
// into the same folder. Built normally it also counts allocations and locks on the audio thread; under
// ThreadSanitizer (scripts/sanitize.sh tsan) it is the data-race check.

#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "samples/SampleLibrary.h"
#include "tests/reliability/ReliabilityEnvironment.h"
#include "tests/reliability/ReliabilityHostKit.h"
#include "tests/support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace corvella::test
{
namespace
{
// Puts CorvellaProcessor under load and checks what comes out. In the first test AudioThread calls
// processBlock in a loop on its own thread while the test body sends UI events, parameter changes
// and state calls to the same processor; atomic counters carry the results back, read once stop()
// has joined the thread. The other two tests check that voices and effect tails end after
// all-notes-off, and that two processors can save into one folder in parallel. Processors that
// play are prepared with maxBlock before their first block.
constexpr int maxBlock = 1024;

/** The audio thread of a host: random block sizes and MIDI, each block under the callback lock. */
struct AudioThread
{
    AudioThread (CorvellaProcessor& p, juce::int64 seed)
        : processor (p)
        , thread ([this, seed] { run (seed); })
    {
    }

    ~AudioThread() { stop(); }

    // Runs twice in the normal case, once from the test and once from the destructor; after the
    // first join the thread is no longer joinable, so the second call does nothing.
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    void run (juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> storage (2, maxBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        while (running)
        {
            // Sizes run from 1 to maxBlock, and the event offsets below stay under size, so no
            // event lies outside its block.
            const int size = 1 + random.nextInt (maxBlock);
            // A view onto storage, so each block gets its own length without new sample memory.
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, size);
            midi.clear();
            for (int e = random.nextInt (5); e > 0; --e)
                midi.addEvent (randomMidiMessage (random), random.nextInt (size));

            const juce::ScopedLock callbackLock (processor.getCallbackLock());
            {
                // Created after the callback lock is taken and gone before it is released, so that
                // lock and the random MIDI made above stay out of the counts; only processBlock is
                // measured.
                RealtimeWatch watch;
                processor.processBlock (buffer, midi);
                // Releases are added to allocations, so freeing memory on the audio thread fails
                // the test just as allocating does.
                allocations += watch.allocations() + watch.releases();
                locks += watch.locks();
            }
            // Written as a negated comparison so that a NaN peak, for which every comparison is
            // false, also counts as a bad block.
            if (!(peakOrInfinity (buffer, size) <= 1.0f))
                ++badBlocks;
            ++blocks;
        }
    }

    CorvellaProcessor& processor;
    std::atomic<bool> running{true};
    std::atomic<int64_t> blocks{0}, allocations{0}, locks{0}, badBlocks{0};
    // Must stay the last member: members are initialised in declaration order, and run() starts
    // here and at once uses processor, running and the counters.
    std::thread thread;
};

// Parameters that are not ranged are skipped, so the caller compares the count with
// numInstrumentParameters before drawing from the list.
juce::StringArray parameterIds (const CorvellaProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->getParameterID());
    return ids;
}
} // namespace

TEST (ReliabilityConcurrency, EditorHostStateLoaderAndAudioThreadsTogether)
{
    CorvellaProcessor processor; // the sample library starts loading now, while everything below runs
    processor.prepareToPlay (48000.0, maxBlock);
    const auto ids = parameterIds (processor);
    ASSERT_EQ (ids.size(), numInstrumentParameters);

    // Declared after the processor and so destroyed before it: the thread is joined while the
    // processor still exists, however the test is left.
    AudioThread audio (processor, 7);
    juce::Random random (11);
    juce::MemoryBlock saved;
    // Filled before the loop, so a restore drawn before the first save still has a complete state
    // to load.
    processor.getStateInformation (saved);
    const auto until = juce::Time::getMillisecondCounter() +
                       static_cast<juce::uint32> (tuning ("CORVELLA_CONCURRENCY_SECONDS", 4.0) * 1000.0);
    int64_t editorActions = 0;
    while (juce::Time::getMillisecondCounter() < until)
    {
        UiEvent event;
        event.kind = random.nextInt (5);
        // Goes one step past the six strings polled below on either side, -1 to 6, and the fret
        // runs from -2 to 22, so out-of-range events reach the queue too.
        event.string = random.nextInt (8) - 1;
        event.fret = random.nextInt (25) - 2;
        event.velocity = random.nextFloat();
        processor.pushUiEvent (event);

        const auto& id = ids[random.nextInt (ids.size())];
        auto* parameter = processor.getParameterTree().getParameter (id);
        // The UI call takes the value in the parameter's own units, as with tempo further down,
        // hence the conversion from the random 0 to 1.
        processor.setParameterFromUi (id, parameter->convertFrom0to1 (random.nextFloat()));

        // What the editor's timers poll.
        for (int string = 0; string < 6; ++string)
            (void)processor.getDisplayFret (string);
        (void)processor.getVoiceCount();
        (void)processor.getOutputLevel();
        (void)processor.getCurrentChordKey();
        (void)processor.currentChordName();
        (void)processor.getSampleLibraryStatus();
        (void)processor.getTailLengthSeconds();

        // Four of the eight draws do something, so about half the passes save, restore or load a
        // sound and the rest leave only the event and the parameter change.
        switch (random.nextInt (8))
        {
            case 0: processor.getStateInformation (saved); break;
            case 1: processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); break;
            case 2: processor.applyFactorySound (random.nextInt (processor.getPresets().numFactorySounds())); break;
            case 3: processor.applyEffectPreset (random.nextInt (7), random.nextInt (4)); break;
            default: break;
        }
        pumpMessages (1);
        ++editorActions;
    }
    // Joins before the counters are read, so the last block is included and the totals no longer
    // move.
    audio.stop();

    std::cout << "concurrency: " << audio.blocks << " blocks against " << editorActions
              << " editor and host actions; audio-thread allocations " << audio.allocations << ", locks " << audio.locks
              << "\n";
    EXPECT_GT (audio.blocks, 100);
    EXPECT_EQ (audio.badBlocks, 0);
    // A build that does not watch allocations has no meaningful count, so the check is made only
    // where the watch works; the same goes for locks.
    if (RealtimeWatch::allocationsWatched())
    {
        EXPECT_EQ (audio.allocations, 0);
    }
    if (RealtimeWatch::locksWatched())
    {
        EXPECT_EQ (audio.locks, 0);
    }
    processor.releaseResources();
}

TEST (ReliabilityConcurrency, AllNotesOffLeavesNoVoiceWhileTheEditorKeepsPlaying)
{
    CorvellaProcessor processor;
    processor.prepareToPlay (48000.0, maxBlock);
    ASSERT_TRUE (processor.getSampleLibrary().waitUntilLoaded (60000));
    processor.setParameterFromUi ("ring", 1.0f);

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int block = 0; block < 200; ++block)
    {
        midi.clear();
        for (int e = 0; e < 6; ++e)
            midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), 36 + random.nextInt (50), 0.9f),
                           random.nextInt (maxBlock));
        // Controller 64 is the sustain pedal, pressed here on one random channel per block, so
        // many of the notes are held by the pedal as well as by their key.
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (16), 64, 127), 0);
        processor.processBlock (buffer, midi);
    }
    ASSERT_GT (processor.getVoiceCount(), 0);

    midi.clear();
    // The notes and pedals went to random channels, so all sixteen are cleared. Each needs both
    // messages: a pedal left down could go on holding notes whose keys are up.
    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
    }
    processor.processBlock (buffer, midi);

    // Every voice, and then the effect tails, end within the tail the instrument reports for itself.
    const auto limit = static_cast<int> ((processor.getTailLengthSeconds() + 1.0) * 48000.0 / maxBlock);
    midi.clear();
    int blocks = 0;
    // The limit keeps a stuck voice from hanging the test; the two checks after the loop then tell
    // whether a voice or an effect tail was left.
    while ((processor.getVoiceCount() > 0 || buffer.getMagnitude (0, maxBlock) > 1.0e-4f) && blocks < limit)
    {
        processor.processBlock (buffer, midi);
        ++blocks;
    }
    EXPECT_EQ (processor.getVoiceCount(), 0) << "voices still sounding " << blocks * maxBlock / 48000.0 << " s later";
    EXPECT_LT (buffer.getMagnitude (0, maxBlock), 1.0e-4f)
        << "still sounding after " << blocks * maxBlock / 48000.0 << " s";
}

TEST (ReliabilityConcurrency, TwoInstancesSavePresetsIntoOneFolderAtOnce)
{
    const TestFolder presetsFolder ("two-instances");
    CorvellaProcessor first (presetsFolder.get().getFullPathName()), second (presetsFolder.get().getFullPathName());
    constexpr int savesEach = 12;
    std::atomic<int> failures{0};
    // Each instance is driven by one thread only, so what the two contend for is the folder, above
    // all the "Shared" file that both rewrite in every pass. The tempo goes from 60 to 71, so
    // successive saves differ.
    const auto saveMany = [&failures] (CorvellaProcessor& processor, const juce::String& prefix)
    {
        auto& presets = processor.getPresets();
        for (int i = 0; i < savesEach; ++i)
        {
            processor.setParameterFromUi ("tempo", static_cast<float> (60 + i));
            if (presets.savePreset (prefix + juce::String (i), presets.captureCurrentState(), true).failed())
                ++failures;
            if (presets.savePreset ("Shared", presets.captureCurrentState(), true).failed())
                ++failures;
        }
    };
    std::thread other ([&] { saveMany (second, "Second "); });
    saveMany (first, "First ");
    // Both writers must be done before the failures are read and the folder is listed.
    other.join();

    EXPECT_EQ (failures.load(), 0);
    std::vector<PresetListEntry> list;
    EXPECT_TRUE (first.getPresets().listPresets (list).wasOk());
    // Twelve names per prefix make 24 files, and the 24 saves of "Shared" add one more: 25. A lost
    // file or a stray one read as a preset changes the count.
    EXPECT_EQ (static_cast<int> (list.size()), 2 * savesEach + 1);
}
} // namespace corvella::test
