#pragma once

#include "effects/EffectSnapshot.h"
#include "engine/PerformanceTypes.h"
#include "harmony/ChordLibrary.h"
#include "harmony/HarmonyTarget.h"
#include "plugin/InstrumentState.h"
#include "plugin/NoteLogPort.h"
#include "plugin/UiEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace corvella
{
class TuningList;
class SampleLibrary;
class GuitarEngine;
class EffectsChain;
class GuitarSampleSet;

/**
    The instrument's audio processor: created by the host, driven from its audio thread.

    It holds, in construction order, the tuning list, the process-wide chord library (read-only), a share of the
    process-wide sample library, the performance engine, the instrument state (parameter tree, pages, preset
    store) and the effects chain.

    Threads: unless a method says otherwise it runs on the message thread. The editor talks to the audio thread
    only through `pushUiEvent` (a fixed lock-free queue) and the parameters; everything it polls is atomic.
*/
class CorvellaProcessor : public juce::AudioProcessor, public HarmonyTarget, public juce::VST3ClientExtensions
{
public:
    /** Capacity of the editor-to-audio event queue; one more event before a block is dropped (a stop falls
        back to a full reset instead). */
    static constexpr int uiEventCapacity = 128;
    /** Pages of the effects panel (effect indices 0...6) and of the performance card (0 playing, 1 tuning). */
    static constexpr int numFxPages = InstrumentState::numFxPages;
    static constexpr int numPerformancePages = InstrumentState::numPerformancePages;

    /** presetFolder: the preset store's folder; empty selects the default folder under the user's
        application data. */
    explicit CorvellaProcessor (const juce::String& presetFolder = {});
    ~CorvellaProcessor() override;

    //==============================================================================
    // Host interface

    /** Prepares the engine and the effects for the rate (Hz) and largest block, and reports the effects'
        latency. Audio thread (or before playback starts); allocates. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    /** Stops every voice and clears the effect tails. */
    void releaseResources() override;
    /** Accepted: no input and a stereo output, nothing else. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** Renders one block: snapshots, host tempo and transport, editor events, MIDI at its exact sample, effects
        cut at a stop key or All Sound Off, output level. Audio thread; never allocates, locks or throws (an
        offline render may first wait for the samples). */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) noexcept override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kalvo Corvella"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    /** Seconds the instrument keeps sounding after its input stops: the longest string ring for the guitar and
        tuning, plus the delay and reverb tails of the current effect settings. */
    double getTailLengthSeconds() const override;

    // The host's program list is the factory sounds (plugin/FactoryPrograms).
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Writes the whole instrument as one state document (any thread the host uses for state). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores a state document; foreign or unreadable data changes nothing. The next block stops every voice
        and resets the effects. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Editor requests

    /** Queues an editor gesture for the next audio block. True when queued; when the queue is full a stop still
        takes effect (as a full reset) and returns true, any other event is dropped and returns false. Single
        producer: the message thread. */
    bool pushUiEvent (const UiEvent& event) noexcept;

    /** The parameters by ID in their own units (a choice index, a MIDI note, dB); every set is one complete host
        gesture (begin, set with host notification, end). An unknown ID is ignored, or reads as 0. */
    using HarmonyTarget::get;
    using HarmonyTarget::set;
    float get (const juce::String& parameterId) const override;
    void set (const juce::String& parameterId, float value) override;
    float storedValue (const juce::String& parameterId, float value) const override;

    /** Sets a parameter from its value in its own units as one complete host gesture; the same as set. */
    void setParameterFromUi (const juce::String& parameterId, float value);

    /** Forgets the chord key played last for the display: the shown chord follows the chord parameters again
        until the next key is played. */
    void clearLastChordKey() override;

    /** A parameter's raw value in its own units; 0 for an unknown ID. Any thread. */
    float getParameterValue (const juce::String& parameterId) const noexcept;

    /** True when the chord-string switch of string 0 (low E) ... 5 (high E) is on; false outside that range.
        Any thread. */
    bool isChordStringEnabled (int string) const noexcept;

    /** The six open-string notes (low E first) and the capo fret, from the tuning parameters. Any thread. */
    StringSetup readTuning() const noexcept;

    /** The performance parameters as one plain snapshot (tempo is the internal tempo). Audio thread. */
    PerformanceSnapshot readPerformanceSnapshot() const noexcept;

    /** The effect parameters as one plain snapshot, with the last host tempo. Audio thread and prepareToPlay. */
    EffectSnapshot readEffectSnapshot() const noexcept;

    /** Sets the six open-string tunings from entry `index` of the tuning list, each as a host gesture. An
        index outside the list is ignored. */
    void applyTuningPreset (int index);

    /** The shape the fretboard shows: the shape of the chord key being played when there is one, else the
        shape of the root parameter, with the current quality, voicing, bass and tuning. */
    ChordShape currentChordShape() const noexcept;

    /** The display name of currentChordShape ("C", "F#m7", "D/F#"). */
    juce::String currentChordName() const;

    /** Loads factory sound `index` (ignored outside the factory list). */
    void applyFactorySound (int index);

    /** Loads preset `presetIndex` of effect `effectIndex` (0 Tone ... 6 Output) into that effect's controls;
        out-of-range indices are ignored. */
    void applyEffectPreset (int effectIndex, int presetIndex);

    //==============================================================================
    // Values the editor polls (lock-free, any thread, except the status text)

    /** Decaying peak of the output, linear (0 when silent). */
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }
    /** Tempo in BPM the last block played at: the host's when it reports one, else the internal tempo. */
    double getHostTempo() const noexcept { return hostTempo.load (std::memory_order_relaxed); }

    /** Effect page of the effects panel, 0...6; saved with the state. Setting clamps. */
    int getFxPage() const noexcept { return state.getFxPage(); }
    void setFxPage (int page) noexcept { state.setFxPage (page); }
    /** Page of the performance card, 0 playing or 1 tuning; saved with the state. Setting clamps. */
    int getPerformancePage() const noexcept { return state.getPerformancePage(); }
    void setPerformancePage (int page) noexcept { state.setPerformancePage (page); }

    /** How MIDI channels are read: every channel as the MIDI mode says (the standard), string channels or an MPE
        zone. Kept in the host's project (not in sound presets); the audio thread takes a change at its next block.
        Any thread. */
    MidiInput getMidiInput() const noexcept { return state.getMidiInput(); }
    void setMidiInput (const MidiInput& input) { state.setMidiInput (input); }

    /** True while the sample library is still reading samples. */
    bool isSampleLibraryLoading() const noexcept;
    /** The sample library's one-line status ("723 samples ready | 24-bit / 48 kHz", or what went wrong).
        Not on the audio thread: it takes the library's lock. */
    juce::String getSampleLibraryStatus() const;

    /** The fret sounding on string 0...5 for the fretboard, or -1 when the string is silent (-1 outside
        0...5). */
    int getDisplayFret (int string) const noexcept;
    /** The chord key being played in chord-keys mode: its pitch class (0...11) and MIDI key, both -1 when
        there is none. */
    int getCurrentChordPitchClass() const noexcept;
    int getCurrentChordKey() const noexcept;
    /** Voices sounding at the last block. */
    int getVoiceCount() const noexcept;

    //==============================================================================
    // Owned parts

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return state.getParameterTree(); }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return state.getParameterTree(); }
    InstrumentState& getState() noexcept { return state; }
    const ChordLibrary& getChordLibrary() const noexcept { return chords; }
    TuningList& getTunings() noexcept;
    const TuningList& getTunings() const noexcept;
    /** The process-wide sample library this instance shares with every other instance. */
    SampleLibrary& getSampleLibrary() noexcept;
    const SampleLibrary& getSampleLibrary() const noexcept;
    GuitarEngine& getEngine() noexcept;
    const GuitarEngine& getEngine() const noexcept;
    GuitarPresets& getPresets() noexcept { return state.getPresets(); }
    const GuitarPresets& getPresets() const noexcept { return state.getPresets(); }
    EffectsChain& getEffects() noexcept;

    /** The engine's note log: switched off until something reads it. */
    NoteLog& getNoteLog() noexcept { return noteLog; }
    /** Hands the note log to a VST3 host that asks for NoteLogPort::interfaceId, and switches the log on. */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

private:
    class LogPort final : public NoteLogPort
    {
    public:
        LogPort (NoteLog& l, std::atomic<uint32_t>& seed, std::atomic<int32_t>& strings)
            : log (l)
            , pendingSeed (seed)
            , pendingStrings (strings)
        {
        }
        int32_t queryInterface (const char* iid, void** obj) override;
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        int32_t getVersion() override { return version; }
        int32_t readNotes (NoteLogEntry* out, int32_t max) override { return log.read (out, max); }
        uint32_t getDroppedNotes() override { return log.getDropped(); }
        void setRandomSeed (uint32_t seed) override { pendingSeed.store (seed | 0x80000000u); }
        void setStringChannels (int32_t base, int32_t reversed) override
        {
            pendingStrings.store (0x10000 | (base & 0xFF) | (reversed != 0 ? 0x100 : 0));
        }

    private:
        NoteLog& log;
        std::atomic<uint32_t>& pendingSeed;
        std::atomic<int32_t>& pendingStrings;
    };

    struct ParameterPointers;

    void applyUiEvents() noexcept;
    void applyMidiInput (const MidiInput& input) noexcept;
    void applyUiEvent (const UiEvent& event) noexcept;
    void stopEverything() noexcept;
    void updateOutputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    const GuitarSampleSet* publishedSampleSet (int guitar) const noexcept;
    bool standalone() const noexcept;

    std::unique_ptr<TuningList> tunings;
    const ChordLibrary& chords;
    std::shared_ptr<SampleLibrary> library;
    NoteLog noteLog;
    std::atomic<uint32_t> pendingSeed{0}; // top bit set: a seed waits for the next block (31 bits of it)
    std::atomic<int32_t> pendingStrings{
        0}; // bit 16 set: string channels wait for the next block (base, bit 8 reversed)
    LogPort noteLogPort{noteLog, pendingSeed, pendingStrings};
    std::unique_ptr<GuitarEngine> engine;
    std::atomic<bool> resetRequested{false};
    InstrumentState state;
    std::atomic<float> outputLevel{0.0f};
    std::atomic<double> hostTempo{100.0};
    // One slot more than the capacity: the lock-free queue keeps one slot free to tell full from empty.
    juce::AbstractFifo uiEventFifo{uiEventCapacity + 1};
    std::array<UiEvent, uiEventCapacity + 1> uiEvents{};
    std::atomic<bool> chordKeyForgotten{false};
    std::unique_ptr<EffectsChain> effects;
    std::unique_ptr<ParameterPointers> raw;
    double sampleRate = 48000.0;
    // The level meter's decay over a block, worked out again only when the block length or the rate changes.
    int levelDecaySamples = -1;
    double levelDecayRate = 0.0;
    float levelDecay = 1.0f;
    int32_t appliedMidiInput = MidiInput{}.pack(); // the MIDI input the engine reads by (audio thread)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvellaProcessor)
};
} // namespace corvella
