/*
 * Exercises the plug-in's processor without a plug-in host, with the test code standing in for
 * both host and editor. Changes go in as parameter values, editor events, MIDI or a play head.
 * Queued events, keys and the host's tempo take effect when a block is rendered, while parameter
 * snapshots, tuning and tail length can be read without one. Tests that render therefore prepare
 * the processor first, mostly through one shared fixture, and often use very short blocks to look
 * at the engine's queue while strums are still waiting. One test renders on a second thread while
 * events, parameters and whole states change.
 */
#include "effects/EffectsChain.h"
#include "engine/GuitarEngine.h"
#include "harmony/TuningList.h"
#include "plugin/CorvellaProcessor.h"
#include "plugin/ParameterLayout.h"
#include "presets/FactorySounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvella::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Ties prepareToPlay and releaseResources to the object's lifetime, so a failed ASSERT that leaves
// a test early still releases the processor.
struct PreparedProcessor
{
    PreparedProcessor() { processor.prepareToPlay (rate, blockSize); }
    ~PreparedProcessor() { processor.releaseResources(); }

    void render (int numSamples, juce::MidiBuffer& midi)
    {
        // The buffer is resized without keeping or clearing its contents and without giving memory
        // back, so a block may start with samples of the previous one. The processor has to
        // overwrite them.
        buffer.setSize (2, numSamples, false, false, true);
        processor.processBlock (buffer, midi);
    }
    void render (int numSamples = blockSize)
    {
        juce::MidiBuffer midi;
        render (numSamples, midi);
    }
    void set (const char* id, float value) { processor.setParameterFromUi (id, value); }

    CorvellaProcessor processor;
    juce::AudioBuffer<float> buffer{2, blockSize};
};

/** A play head that reports whatever the test sets. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// An empty `bpm` gives a position that exists but carries no tempo, which is a different case from
// a play head that returns no position at all.
juce::AudioPlayHead::PositionInfo positionWith (juce::Optional<double> bpm, bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    return info;
}

// Sets only the kind; the other fields keep the defaults of UiEvent.
UiEvent eventOf (int kind)
{
    UiEvent event;
    event.kind = kind;
    return event;
}
} // namespace

//==============================================================================
TEST (PluginProcessor, ProgramsAreTheFactorySounds)
{
    // Two instances get the same edits, one through the host's program call and one through the
    // editor's call, so any difference in a parameter comes from the path taken.
    CorvellaProcessor processor, editorChoice;
    const auto room = [] (CorvellaProcessor& p)
    {
        // The cast is to a reference, so a parameter that is not a RangedAudioParameter throws and
        // fails the test rather than being passed over.
        for (auto* parameter : p.getParameters())
            if (dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID() == "room")
                return parameter;
        return p.getParameters()[0];
    };
    const auto names = factorySoundNames();
    ASSERT_EQ (processor.getNumPrograms(), names.size());
    for (int n = 0; n < names.size(); ++n)
        EXPECT_EQ (processor.getProgramName (n), names[n]);
    EXPECT_EQ (processor.getProgramName (names.size()), juce::String());

    // A program is exactly the sound the editor's menu chooses, starting from the same edited state.
    for (const int n : {4, 0, 10})
    {
        // The value is normalised (0 to 1), not in the parameter's own unit. Moving it before each
        // program gives both instances the same edit to start from.
        for (auto* p : {&processor, &editorChoice})
            room (*p)->setValueNotifyingHost (0.7f);
        processor.setCurrentProgram (n);
        editorChoice.applyFactorySound (n);
        EXPECT_EQ (processor.getCurrentProgram(), n);
        for (int i = 0; i < processor.getParameters().size(); ++i)
            EXPECT_EQ (processor.getParameters()[i]->getValue(), editorChoice.getParameters()[i]->getValue())
                << n << " " << i;
    }

    // Outside the list nothing changes.
    room (processor)->setValueNotifyingHost (0.2f);
    // These are the nearest indices on either side of the valid range. The last valid program
    // chosen above was 10, so that number must remain, and the edited room value shows that
    // program 10 was not applied a second time.
    for (const int n : {-1, names.size()})
        processor.setCurrentProgram (n);
    EXPECT_EQ (processor.getCurrentProgram(), 10);
    EXPECT_EQ (room (processor)->getValue(), 0.2f);
}

TEST (PluginProcessor, IdentityAndBuses)
{
    CorvellaProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Kalvo Corvella"));
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Stereo"));
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout));
    // The same layout object is changed from case to case, so each check depends on the edits
    // before it.
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));
    // Stereo output is put back before the input bus is added, so the input bus is the only thing
    // that can make this layout unsupported.
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));
}

// Latency is read after prepareToPlay, with a new processor for each sample rate so that no value
// carries over. The figure told to the host must equal the effects chain's own, or the host would
// compensate by the wrong amount.
TEST (PluginProcessor, ReportsTheEffectsLatencyToTheHost)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        CorvellaProcessor processor;
        processor.prepareToPlay (sampleRate, 256);
        EXPECT_GT (processor.getLatencySamples(), 0) << sampleRate; // the drive's oversampler
        EXPECT_EQ (processor.getLatencySamples(), processor.getEffects().latency()) << sampleRate;
        processor.releaseResources();
    }
}

TEST (PluginProcessor, SnapshotAtTheDefaults)
{
    CorvellaProcessor processor;
    const auto snapshot = processor.readPerformanceSnapshot();
    // Open strings as MIDI notes, from the low E at index 0 to the high E at index 5. The chord
    // string mask uses the same order, one bit per string, so 0x3F means all six.
    const int open[6]{40, 45, 50, 55, 59, 64};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (snapshot.openNotes[s], open[s]);
    EXPECT_EQ (snapshot.capo, 0);
    EXPECT_EQ (snapshot.chordStringMask, 0x3F);
    EXPECT_EQ (snapshot.guitar, 0);
    EXPECT_EQ (snapshot.midiMode, 0);
    // The bass parameter's index is one above the pitch class: index 0 gives -1, no separate bass
    // note, and index 5 gives 4.
    EXPECT_EQ (snapshot.bass, -1);
    EXPECT_EQ (snapshot.division, 1);
    EXPECT_NEAR (snapshot.velocity, 100.0f / 127.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (snapshot.strumMs, 70.0f);
    EXPECT_FLOAT_EQ (snapshot.humanize, 0.3f);
    EXPECT_FLOAT_EQ (snapshot.palm, 0.0f);
    EXPECT_FLOAT_EQ (snapshot.releaseMs, 180.0f);
    EXPECT_FALSE (snapshot.ring);
    EXPECT_FALSE (snapshot.arp);
    EXPECT_TRUE (snapshot.legato);
    EXPECT_DOUBLE_EQ (snapshot.tempo, 100.0);

    const auto effects = processor.readEffectSnapshot();
    // A default-constructed snapshot serves as the expected result, so the defaults in
    // EffectSnapshot and those in the parameter layout must be changed together.
    const EffectSnapshot defaults;
    for (size_t row = 0; row < defaults.values.size(); ++row)
        EXPECT_FLOAT_EQ (effects.values[row], defaults.values[row]) << "row " << row;
    for (auto on : effects.enabled)
        EXPECT_TRUE (on);
}

// Values are set in the units of the parameters, and the snapshot converts some of them: velocity
// 63.5 becomes 63.5 / 127 = 0.5, and humanize 50 becomes 0.5. Room stays at 75.
TEST (PluginProcessor, SnapshotFollowsTheParametersInTheirOwnUnits)
{
    CorvellaProcessor processor;
    processor.setParameterFromUi ("bass", 5.0f);
    processor.setParameterFromUi ("velocity", 63.5f);
    processor.setParameterFromUi ("human", 50.0f);
    processor.setParameterFromUi ("stringG", 0.0f);
    processor.setParameterFromUi ("stringLowE", 0.0f);
    processor.setParameterFromUi ("tuneLowE", 38.0f);
    processor.setParameterFromUi ("capo", 3.0f);
    processor.setParameterFromUi ("legato", 0.0f);
    processor.setParameterFromUi ("reverbOn", 0.0f);
    processor.setParameterFromUi ("reverbType", 2.0f);
    processor.setParameterFromUi ("room", 75.0f);
    processor.setParameterFromUi ("noSuchParameter", 1.0f);

    const auto snapshot = processor.readPerformanceSnapshot();
    EXPECT_EQ (snapshot.bass, 4); // index 5 is "E", pitch class 4
    EXPECT_NEAR (snapshot.velocity, 0.5f, 1.0e-4f);
    EXPECT_NEAR (snapshot.humanize, 0.5f, 1.0e-4f);
    // Low E is bit 0 and G is bit 3, so clearing both leaves 0x3F - 0x01 - 0x08 = 0x36.
    EXPECT_EQ (snapshot.chordStringMask, 0x3F & ~0x01 & ~0x08);
    // The open note stays 38 although the capo is at 3: the capo is reported separately and not
    // added, which would give 41.
    EXPECT_EQ (snapshot.openNotes[0], 38);
    EXPECT_EQ (snapshot.capo, 3);
    EXPECT_FALSE (snapshot.legato);
    EXPECT_FALSE (processor.isChordStringEnabled (3));
    EXPECT_TRUE (processor.isChordStringEnabled (2));
    // String numbers outside 0 to 5 count as not enabled, so callers get an answer rather than a
    // shift by a bad amount.
    EXPECT_FALSE (processor.isChordStringEnabled (6));
    EXPECT_FALSE (processor.isChordStringEnabled (-1));

    const auto tuning = processor.readTuning();
    EXPECT_EQ (tuning.tuning[0], 38);
    EXPECT_EQ (tuning.tuning[5], 64);
    EXPECT_EQ (tuning.capo, 3);

    const auto effects = processor.readEffectSnapshot();
    // Index 5 is the reverb's switch. Its neighbour is checked too, to show that turning it off
    // changed no other row.
    EXPECT_FALSE (effects.enabled[5]);
    EXPECT_TRUE (effects.enabled[4]);
    EXPECT_EQ (effects.reverbType, 2);
    EXPECT_NEAR (effects.values[effect_params::rowOf<params::room>], 75.0f, 1.0e-3f);

    EXPECT_NEAR (processor.getParameterValue ("room"), 75.0f, 1.0e-3f);
    EXPECT_EQ (processor.getParameterValue ("noSuchParameter"), 0.0f);
}

TEST (PluginProcessor, EditorChangesAreCompleteHostGestures)
{
    // Writes the callbacks into one list in the order they arrive, so a single comparison checks
    // both the order and that nothing extra was sent. Values are cut to three decimals to make the
    // text stable.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            log.add ("set " + juce::String (index) + " " + juce::String (value, 3));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            log.add ("begin " + juce::String (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            log.add ("end " + juce::String (index));
        }
        juce::StringArray log;
    };

    CorvellaProcessor processor;
    Recorder recorder;
    processor.addListener (&recorder);
    processor.setParameterFromUi ("capo", 6.0f);      // index 89 -> 88, 6 of 0...12
    processor.setParameterFromUi ("unknownId", 1.0f); // ignored
    processor.removeListener (&recorder);

    // Hosts record automation between a gesture's begin and end, so the change must lie between
    // them. The value is normalised: 6 / 12 = 0.500. Three entries in all also show that the
    // unknown id sent nothing.
    EXPECT_EQ (recorder.log, (juce::StringArray{"begin 88", "set 88 0.500", "end 88"}));
}

//==============================================================================
TEST (PluginProcessor, FullEditorQueueDropsPlayEventsButNeverAStop)
{
    // No block is rendered during the filling, so nothing drains the queue and exactly
    // `uiEventCapacity` events fit.
    PreparedProcessor p;
    for (int i = 0; i < CorvellaProcessor::uiEventCapacity; ++i)
        ASSERT_TRUE (p.processor.pushUiEvent (eventOf (UiEvent::strumDown))) << i;
    EXPECT_FALSE (p.processor.pushUiEvent (eventOf (UiEvent::strumDown)));
    EXPECT_FALSE (p.processor.pushUiEvent (eventOf (UiEvent::playString)));
    // A stop reports success even with no room left, because it takes another way in than the
    // queue.
    EXPECT_TRUE (p.processor.pushUiEvent (eventOf (UiEvent::stop)));

    // The stop that did not fit becomes a full reset: the queued strums are discarded and nothing plays.
    p.render (1);
    EXPECT_EQ (p.processor.getEngine().getQueueSize(), 0);

    // The queue is empty again: it takes its full capacity once more.
    for (int i = 0; i < CorvellaProcessor::uiEventCapacity; ++i)
        ASSERT_TRUE (p.processor.pushUiEvent (eventOf (UiEvent::strumDown))) << i;
    p.render (1);
    // One sample is enough to hand the strums to the engine but not to play them: at the default
    // 70 ms a strum spans 0.07 * 48000 = 3360 samples, so later strings are still waiting.
    EXPECT_GT (p.processor.getEngine().getQueueSize(), 0);
}

// Each case gets its own processor and a block of one sample, then asks whether the engine still
// holds strum notes. The two cases that mix strum and stop differ only in order, which shows that
// a stop cancels what came before it and not what follows.
TEST (PluginProcessor, EditorEventsApplyInQueueOrder)
{
    struct Case
    {
        const char* name;
        std::vector<int> kinds;
        bool strumsPending;
    };
    const Case cases[]{
        {"strum", {UiEvent::strumDown}, true},
        {"strum up", {UiEvent::strumUp}, true},
        {"picked chord", {UiEvent::pickChord}, true},
        {"strum then stop", {UiEvent::strumDown, UiEvent::stop}, false},
        {"stop then strum", {UiEvent::stop, UiEvent::strumDown}, true},
        {"unknown kind", {99}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        for (auto kind : c.kinds)
            ASSERT_TRUE (p.processor.pushUiEvent (eventOf (kind)));
        p.render (1);
        EXPECT_EQ (p.processor.getEngine().getQueueSize() > 0, c.strumsPending);
    }
}

TEST (PluginProcessor, BufferWithOneChannelIsSilentAndLeavesMidiUntouched)
{
    PreparedProcessor p;
    juce::AudioBuffer<float> mono (1, 64);
    // A non-zero sample is placed in the buffer first, so the silence checked below must have been
    // written by the processor.
    mono.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
    p.processor.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);

    juce::AudioBuffer<float> stereo (2, 64);
    // The same MIDI buffer goes in again, still holding its note, and a stereo block empties it.
    // The mono call above returned without consuming it.
    p.processor.processBlock (stereo, midi);
    EXPECT_TRUE (midi.isEmpty()); // the instrument sends no MIDI
}

// Sizes go from an empty block to 4096, eight times the 512 announced in prepareToPlay, because
// hosts do not keep strictly to the announced size. One processor takes them all in turn, so state
// left by one size meets the next.
TEST (PluginProcessor, OddBlockSizesRenderWithoutSamples)
{
    PreparedProcessor p;
    for (int size : {0, 1, 17, 4096, 3, 511})
    {
        SCOPED_TRACE (size);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 0);
        // The last sample of the block. At size 1 it coincides with the first event, and at size 0
        // it becomes -1, so an empty block has no event inside it.
        midi.addEvent (juce::MidiMessage::noteOn (1, 29, 0.9f), size - 1);
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.9f), size + 5); // beyond the block: never taken
        juce::AudioBuffer<float> buffer (4, size);
        buffer.clear();
        p.processor.processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, size)));
        // The instrument is stereo: channels beyond the first two must come out silent.
        EXPECT_EQ (buffer.getMagnitude (2, 0, size), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (3, 0, size), 0.0f);
    }
}

//==============================================================================
TEST (PluginProcessor, TempoComesFromTheHostWhenItHasOne)
{
    // `hasPlayHead` and `hasPosition` separate the ways in which a tempo can be absent. Only a
    // tempo above 0 is taken from the host; the other cases fall back to the tempo parameter, set
    // to 87.
    struct Case
    {
        const char* name;
        bool hasPlayHead;
        bool hasPosition;
        juce::Optional<double> bpm;
        double expected;
    };
    const Case cases[]{
        {"host tempo", true, true, 133.0, 133.0},         {"host tempo of 0", true, true, 0.0, 87.0},
        {"negative host tempo", true, true, -20.0, 87.0}, {"no tempo in the position", true, true, {}, 87.0},
        {"no position", true, false, {}, 87.0},           {"no play head", false, false, {}, 87.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        p.set ("tempo", 87.0f);
        FakePlayHead head;
        if (c.hasPosition)
            head.position = positionWith (c.bpm, true);
        p.processor.setPlayHead (c.hasPlayHead ? &head : nullptr);
        // JUCE allows a play head to be asked for its position only during processBlock, so a
        // block must run before the tempo can be checked.
        p.render (64);
        EXPECT_NEAR (p.processor.getHostTempo(), c.expected, 1.0e-3);
        EXPECT_NEAR (p.processor.readEffectSnapshot().tempo, c.expected, 1.0e-3);
        // The play head is declared after the processor and is destroyed first, so the pointer is
        // cleared to keep the processor from holding a dead object.
        p.processor.setPlayHead (nullptr);
    }
}

// The base ring is 14 s for nylon and 19 s for steel, and it doubles for each octave a string is
// tuned below its own standard note. Low E at 28 is 12 semitones down: 19 * 2 = 38 s. High E at 57
// is 7 down: 14 * 2^(7/12), about 20.98 s. The string with the longest ring decides, and tuning up
// leaves the base as it is.
TEST (PluginProcessor, TailCoversTheLongestRingAndTheEffects)
{
    struct Case
    {
        const char* name;
        float guitar;
        float lowE;
        float highE;
        double expected;
    };
    const Case cases[]{
        {"nylon standard", 0.0f, 40.0f, 64.0f, 14.0},
        {"steel standard", 1.0f, 40.0f, 64.0f, 19.0},
        {"steel, low E an octave down", 1.0f, 28.0f, 64.0f, 38.0},
        {"nylon, high E a fifth down", 0.0f, 40.0f, 57.0f, 14.0 * std::pow (2.0, 7.0 / 12.0)},
        {"steel, strings tuned up never shorten it", 1.0f, 52.0f, 76.0f, 19.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorvellaProcessor processor;
        // Reverb and delay lengthen the tail, so both are off while the strings' ring is measured
        // on its own.
        processor.setParameterFromUi ("reverbOn", 0.0f);
        processor.setParameterFromUi ("delayOn", 0.0f);
        processor.setParameterFromUi ("mode", c.guitar);
        processor.setParameterFromUi ("tuneLowE", c.lowE);
        processor.setParameterFromUi ("tuneHighE", c.highE);
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.expected, 1.0e-6);
    }

    CorvellaProcessor withReverb;
    withReverb.setParameterFromUi ("mode", 1.0f);
    EXPECT_GT (withReverb.getTailLengthSeconds(), 19.0); // reverb on and mixed in at the defaults
}

// Out-of-range pages move to the nearest valid one instead of being ignored: effects pages run
// from 0 to 6, and performance pages end at 1.
TEST (PluginProcessor, PagesAreClamped)
{
    CorvellaProcessor processor;
    processor.setFxPage (9);
    EXPECT_EQ (processor.getFxPage(), 6);
    processor.setFxPage (-3);
    EXPECT_EQ (processor.getFxPage(), 0);
    processor.setFxPage (4);
    EXPECT_EQ (processor.getFxPage(), 4);
    processor.setPerformancePage (5);
    EXPECT_EQ (processor.getPerformancePage(), 1);
}

TEST (PluginProcessor, CurrentChordFollowsTheRootUntilAChordKeyPlays)
{
    PreparedProcessor p;
    p.set ("root", 9.0f);    // A
    p.set ("quality", 0.0f); // the library's first quality
    const auto& chords = p.processor.getChordLibrary();
    // The expected shape comes from the library itself, with root 9 and the processor's defaults
    // for the rest: -1 for no bass note and a default StringSetup. A changed default must be
    // changed here as well.
    const auto expected = chords.selectShape (9, 0, 0, -1, StringSetup{});
    EXPECT_EQ (p.processor.currentChordShape(), expected);
    EXPECT_EQ (p.processor.currentChordName(), chords.chordName (9, 0, &expected));

    p.set ("midiMode", 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 10);
    p.render (64, midi);
    ASSERT_EQ (p.processor.getCurrentChordKey(), 52);
    ASSERT_EQ (p.processor.getCurrentChordPitchClass(), 4);
    // The shape is looked up by the key, 52, while the name below takes its pitch class, 52 % 12 =
    // 4. The root of 9 set earlier no longer counts once a chord key has played.
    const auto played = chords.shapeForNote (52, 0, 0, -1, StringSetup{});
    EXPECT_EQ (p.processor.currentChordShape(), played);
    EXPECT_EQ (p.processor.currentChordName(), chords.chordName (4, 0, &played));
}

TEST (PluginProcessor, ForgettingTheChordKeyShowsTheSelectedChordUntilTheNextKey)
{
    PreparedProcessor p;
    p.set ("midiMode", 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 55, 0.8f), 0);
    p.render (32, midi);
    ASSERT_EQ (p.processor.getCurrentChordKey(), 55);

    // Key and pitch class are forgotten together, and the shown chord returns to the selected root
    // and quality, both 0 here.
    p.processor.clearLastChordKey();
    EXPECT_EQ (p.processor.getCurrentChordKey(), -1);
    EXPECT_EQ (p.processor.getCurrentChordPitchClass(), -1);
    const auto& chords = p.processor.getChordLibrary();
    EXPECT_EQ (p.processor.currentChordShape(), chords.selectShape (0, 0, 0, -1, StringSetup{}));
    p.render (32); // blocks without keys keep it forgotten
    EXPECT_EQ (p.processor.getCurrentChordKey(), -1);

    juce::MidiBuffer next;
    next.addEvent (juce::MidiMessage::noteOn (1, 57, 0.8f), 5);
    p.render (32, next);
    EXPECT_EQ (p.processor.getCurrentChordKey(), 57);
    EXPECT_EQ (p.processor.getCurrentChordPitchClass(), 9);
}

TEST (PluginProcessor, TuningPresetsSetTheSixStringsAndKeepTheCapo)
{
    CorvellaProcessor processor;
    auto& tunings = processor.getTunings();
    // Must hold before entry 1 is used below.
    ASSERT_GT (tunings.size(), 1);
    processor.setParameterFromUi ("capo", 2.0f);

    const auto* entry = tunings.get (1);
    ASSERT_NE (entry, nullptr);
    processor.applyTuningPreset (1);
    const auto setup = processor.readTuning();
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (setup.tuning[s], entry->notes[static_cast<size_t> (s)]) << s;
    EXPECT_EQ (setup.capo, 2);

    // One past the end and one before the start: both are ignored, so the tuning just applied
    // stays in place.
    processor.applyTuningPreset (tunings.size());
    processor.applyTuningPreset (-1);
    const auto unchanged = processor.readTuning();
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (unchanged.tuning[s], setup.tuning[s]);
}

// The main thread acts as the editor and the host's state calls while a second thread renders.
// Beyond the checks at the end, the test's worth lies in running these paths at the same time, for
// instance under a thread sanitizer.
TEST (PluginConcurrency, EditorEventsAndStateRestoresWhileTheAudioThreadRuns)
{
    CorvellaProcessor processor;
    processor.prepareToPlay (rate, 64);
    juce::MemoryBlock state;
    // The state is taken before the audio thread starts, so each restore below brings back the
    // same known settings.
    processor.getStateInformation (state);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            while (running.load())
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + blocks.load() % 30, 0.7f), 3);
                // The plug-in wrapper holds the callback lock around every block.
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    for (int i = 0; i < 4000; ++i)
    {
        // Kinds 0 to 4 in turn. The result is ignored on purpose, because this loop can outrun the
        // audio thread and a full queue then refuses play events.
        processor.pushUiEvent (eventOf (i % 5));
        if (i % 500 == 0)
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        // The remainder stays within the 48 qualities, 0 to 47. With `i` a multiple of 100 it
        // gives 0, 4, 8 and so on.
        if (i % 100 == 0)
            processor.setParameterFromUi ("quality", static_cast<float> (i % 48));
    }

    // A final stop always lands, however full the queue is.
    processor.pushUiEvent (eventOf (UiEvent::stop));
    // Two more blocks are needed: the first one counted may have emptied the queue before the stop
    // was pushed. With 10 seen, block 11 may already have been under way, but block 12 surely
    // began after the push.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    running.store (false);
    // The thread must have ended before this one renders, since the call below does not take the
    // callback lock.
    audio.join();

    // A lost stop would leave strums pending for many blocks; one more empty block settles any direct note.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer none;
    processor.processBlock (buffer, none);
    EXPECT_EQ (processor.getEngine().getQueueSize(), 0);
    EXPECT_GT (blocks.load(), 2);
    processor.releaseResources();
}
} // namespace corvella::test

namespace corvella::test
{
// Compares addresses, not contents: instances must refer to the same library object rather than
// hold equal copies of it.
TEST (PluginProcessor, EveryInstanceReadsTheOneChordLibraryOfTheProcess)
{
    CorvellaProcessor first;
    CorvellaProcessor second;
    EXPECT_EQ (&first.getChordLibrary(), &ChordLibrary::shared());
    EXPECT_EQ (&second.getChordLibrary(), &ChordLibrary::shared());
    EXPECT_EQ (ChordLibrary::shared().getNumQualities(), 48);

    // The layout names the qualities from the same library.
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (first.getParameterTree().getParameter ("quality"));
    ASSERT_NE (quality, nullptr);
    // Names and order must both match, since the parameter stores an index: a differing list would
    // show one quality's name and select another's shape.
    EXPECT_EQ (quality->choices, ChordLibrary::shared().qualityNames());
}
} // namespace corvella::test
