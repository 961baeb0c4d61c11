#pragma once

#include "engine/NoteLog.h"
#include "engine/PerformanceTypes.h"
#include "engine/PickQueue.h"
#include "engine/VoiceKernel.h"
#include "harmony/ChordLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace corvella
{
class GuitarSampleSet;
struct LoadedSample;

/**
    The performance engine: interprets MIDI and editor requests, schedules strums and picks
    sample-accurately, and renders the 48 string voices from the current guitar's samples.

    Everything except the published getters runs on the audio thread and neither allocates,
    locks nor throws. The published getters (display frets, chord key, voice count) are
    lock-free atomic reads for the editor and may be called from any thread.
*/
class GuitarEngine
{
public:
    static constexpr int numStrings = 6;
    static constexpr int maxVoices = 48;
    static constexpr int queueCapacity = PickQueue::capacity;
    static constexpr int numChannels = 16;

    /** Keeps a reference to the chord library, which must outlive the engine. Message thread. */
    explicit GuitarEngine (const ChordLibrary& chordLibrary);

    /** Sets the output rate in Hz, resets the sample clock and the channel controllers and stops
        everything. Audio thread (or before playback starts). */
    void prepare (double sampleRate) noexcept;

    /** Takes over one block's performance parameters; call once per block before any MIDI. Audio thread. */
    void setParameters (const PerformanceSnapshot& snapshot) noexcept;

    /** Replaces the sample set used by new voices (nullptr: new voices stay silent). Sounding voices
        keep the samples they started with, so the previous set must stay alive while they fade. Audio thread. */
    void setSampleSet (const GuitarSampleSet* set) noexcept;

    /** Interprets one MIDI message at the current sample, before that sample is rendered. Messages
        longer than 3 bytes and unknown messages are ignored. Audio thread. */
    void handleMidi (const juce::MidiMessage& message) noexcept;
    /** Same as above from raw MIDI bytes (status first); up to 3 bytes are read. Audio thread. */
    void handleMidi (const uint8_t* data, int numBytes) noexcept;

    /** Sounds one string at a fret in the next rendered sample (editor request). Strings outside
        0...5 and frets below the capo or beyond the guitar's last fret are ignored. Audio thread. */
    void playString (int string, int fret, float velocity) noexcept;

    /** Strums the current chord: direction +1 down (low E first) or -1 up, or picks it string by
        string when pickChord is set. key is the chord key that caused it (-1 none), channel 1...16,
        skipMask bit s leaves string s alone. Audio thread. */
    void strum (int direction, bool pickChord, int key, int channel, int skipMask) noexcept;

    /** Silences every voice at once, empties the pick queue, forgets the chord key and halts
        automatic picking. Controllers keep their values. Audio thread. */
    void stopAll() noexcept;

    /** Renders one stereo output sample (both values are overwritten). Audio thread. */
    void renderSample (float& left, float& right) noexcept;

    /** Renders numSamples stereo samples into left and right (overwritten), exactly as that many
        renderSample calls would: use it for the stretch up to the next MIDI message. Audio thread. */
    void renderSamples (float* left, float* right, int numSamples) noexcept;

    /** The chord that strums and picks use now: the last chord key's shape, else the one chosen
        by root, quality, voicing and bass; strings switched off for chords are muted. Audio thread. */
    ChordShape currentChordForPicking() const noexcept;

    /** Sends a record of every string that starts and stops sounding to a note log (nullptr: none) while
        that log is enabled. The log must outlive the engine or be detached first. Before playback starts. */
    void setNoteLog (NoteLog* log) noexcept { noteLog = log; }
    /** Restarts the engine's random numbers (humanize, random picking order) from a seed, so that a
        performance replays exactly. Audio thread (or before playback starts). */
    void setRandomSeed (uint32_t seed) noexcept { randomState = seed != 0 ? seed : 0x6C616365u; }
    /** String channels, the convention of guitar controllers: MIDI channels base ... base + 5 each play one
        string (low E first, or high E first when reversed), a note at the fret its pitch implies (the nearest
        octave that fits when out of reach), choking that string's previous note; the channel's bend and
        pressure move that string alone. Other channels play as before. base 1 ... 11, 0 switches it off.
        Audio thread (or before playback starts). */
    void setStringChannels (int base, bool reversed) noexcept;
    /** An MPE zone, as the MPE Configuration Message sets one up: the lower zone (master channel 1, member
        channels 2 ... members + 1) or the upper zone (master channel 16, members 15 down to 16 - members), with
        0 ... 15 member channels (0 switches the zone off; a zone that would overlap the other shrinks the other).
        A note on a member channel is placed on a string as in Notes mode whatever the MIDI mode; its channel's
        pitch bend (48 semitones at full bend until registered parameter 0 on any member channel sets another
        range for the whole zone), pressure and timbre (controller 74) bend, vibrate and brighten that note
        alone, and the master channel's bend (2 semitones), mod wheel, expression and sustain act on every note of
        the zone. Audio thread (or before playback starts). */
    void setMpeZone (bool upper, int members) noexcept;
    /** Member channels of the lower or upper zone, 0 when that zone is off. */
    int getMpeMembers (bool upper) const noexcept { return upper ? upperZoneMembers : lowerZoneMembers; }

    //==============================================================================
    // Published for the editor: lock-free, any thread.

    /** Fret of the newest sounding voice on a string (0...5), -1 when silent or out of range. */
    int getDisplayFret (int string) const noexcept;
    /** Pitch class of the current chord key, -1 when there is none. */
    int getChordPitchClass() const noexcept { return chordPitchClass.load (std::memory_order_relaxed); }
    /** MIDI key of the current chord key, -1 when there is none. */
    int getChordKey() const noexcept { return chordKey.load (std::memory_order_relaxed); }
    /** Number of voices that sounded in the last rendered sample (fading voices included). */
    int getVoiceCount() const noexcept { return voiceCount.load (std::memory_order_relaxed); }

    //==============================================================================
    // Inspection for tests and tools: audio thread only.

    /** A copy of one voice slot's public state. */
    struct VoiceInfo
    {
        bool active = false;
        int string = -1, note = -1, key = -1, channel = 1;
        bool chordVoice = false, keyReleased = false, releasing = false;
        float env = 1.0f, amp = 1.0f;
        uint64_t stamp = 0;
    };
    VoiceInfo getVoiceInfo (int slot) const noexcept;
    int getActiveRange() const noexcept { return activeRange; }
    int getQueueSize() const noexcept { return pickQueue.size(); }
    int64_t getSampleClock() const noexcept { return sampleClock; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** Samples between two automatic picks at the current tempo and rate. */
    double pickInterval() const noexcept;
    /** The voice kernel: the widest the processor runs (the default), or a narrower one; every kernel
        renders the same samples. A level this build or processor lacks falls back to the widest one
        below it. */
    void setKernelLevel (voicekernel::Level level) noexcept;
    voicekernel::Level getKernelLevel() const noexcept { return kernel; }
    /** Eight voices per register (AVX2) where available, or false for four (SSE2). */
    void setEightLanes (bool enable) noexcept;
    bool usesEightLanes() const noexcept { return kernel == voicekernel::Level::avx2; }

private:
    struct ChannelState
    {
        double pitchBend = 1.0;
        float modWheel = 0.0f;
        float expression = 1.0f;
        float pressure = 0.0f;
        bool sustain = false;
        float bendRange = 2.0f;   // semitones at full pitch bend (registered parameter 0)
        float brightening = 0.0f; // timbre (controller 74) of a string or MPE channel: -1 dark ... 1 bright
        int rpn = 0x3FFF;         // registered parameter chosen by controllers 101 and 100 (0x3FFF none)
        float aftertouch[128]{};
    };

    /** A voice slot's identity and the recording it reads; its per-sample state is in lanes. */
    struct StringVoice
    {
        const LoadedSample* sample = nullptr; // nullptr = free slot
        const uint8_t* frameData = nullptr;   // the recording's first frame, in its stored encoding
        int frames = 0;
        int channels = 1;
        int bytesPerSample = 3;
        int32_t string = -1, note = -1, key = -1, channel = 1;
        bool chordVoice = false;
        bool keyReleased = false;
        bool releasing = false;
        bool logPending = false; // its onset is in the note log, its offset not yet
        int64_t releaseTime = -1;
        uint64_t stamp = 0;
    };

    /** The voices' per-sample state by slot (what the kernels read and advance), and what only the
        engine keeps per slot. */
    struct VoiceLanes : voicekernel::VoiceSlots<maxVoices>
    {
        double rate[maxVoices]{};      // frames per output sample before modulation
        float fadeTarget[maxVoices]{}; // where the running (or last) fade goes
        float timbre[maxVoices]{};     // the voice's own brightening (controller 74), 0 for none
    };

    // Voices
    void startVoice (const StrumEvent& event) noexcept;
    void releaseVoice (int slot, float ms) noexcept;
    void restoreVoice (int slot) noexcept;
    void freeVoice (int slot) noexcept;
    void releaseAllVoices (float ms) noexcept;

    // Note log (NoteLogging.cpp)
    void logOnset (int slot, const StrumEvent& event, int fret, double detuneSemitones) noexcept;
    void logOffset (int slot, NoteEnd why, int64_t clock) noexcept;
    void logFadedVoices (int64_t runEnd) noexcept;
    /** Keeps each voice's level at the start of a voice run, from which the log finds the sample in the
        run where a voice fell silent. */
    void noteRunStart (int64_t clock) noexcept;
    /** The first sample of the current run from which the voice stays below the log's silence level up to
        `stop`, or -1 when it is above it at `stop`. */
    int64_t silentFrom (int slot, int64_t stop) const noexcept;
    void chordOf (StrumEvent& event) const noexcept;
    int layerFor (float velocity) const noexcept;

    // Rendering (VoiceRender.cpp): the voices go through the samples between two events in blocks of
    // four neighbouring slots, or eight where the processor has AVX2, through the voice kernels.
    static constexpr int runLength = 256; // samples rendered per pass over the voices
    using VoiceBlock = voicekernel::VoiceBlock;
    void buildFourBlock (int base) noexcept;
    void buildPairBlock (int pair) noexcept;
    /** Sets the block's shared inputs and each lane's darkening; returns the lanes that darken or brighten. */
    int setBlockConstants (VoiceBlock& block, int base, const float* lfo, int numSamples) const noexcept;
    int renderBlock (VoiceBlock& block, int base, int64_t clock, const float* lfo, int numSamples, float* left,
                     float* right) noexcept;
    void attachBlocks() noexcept;
    void parkLane (int slot) noexcept;
    void startFade (int slot, float target, float length) noexcept;
    int64_t fadeLengthFor (float step) noexcept;
    void evaluateLane (VoiceBlock& block, int lane, int64_t now) const noexcept;
    void runScheduler() noexcept;
    int samplesUntilNextScheduledEvent (int limit) const noexcept;
    void renderVoices (float* left, float* right, int numSamples) noexcept;

    // MIDI and keys
    void handleNoteOn (int channel, int key, int velocity) noexcept;
    void handleNoteOff (int channel, int key) noexcept;
    void handleController (int channel, int controller, int value) noexcept;
    void setBendRange (int channel, int semitones) noexcept;
    /** The master channel (1 or 16) of the MPE zone a member channel belongs to, 0 for any other channel. */
    int zoneMasterOf (int channel) const noexcept;
    /** The channel's place in the MPE zones: its zone's master channel (a master channel names itself), 0 none. */
    int zoneRoleOf (int channel) const noexcept;
    bool isStringChannel (int channel) const noexcept;
    /** What a voice's channel (with its zone's master channel) does to it now. */
    struct VoiceControls
    {
        double pitchBend = 1.0;
        float modWheel = 0.0f, expression = 1.0f, pressure = 0.0f, brightening = 0.0f;
    };
    VoiceControls controlsFor (const StringVoice& voice) const noexcept;
    void playChordKey (int channel, int key, int velocity) noexcept;
    void releaseHeld (int channel) noexcept;
    void assignStrings (StrumEvent* events, int numEvents) noexcept;
    float effectiveVelocity (int velocity) const noexcept;
    bool keyHeld (int channel, int key) const noexcept;

    // Scheduler
    int pickOrder (const ChordShape& shape, int* order) noexcept;
    void automaticPickStep() noexcept;
    int smoothChordChange (const ChordShape& shape, int key, int channel) noexcept;
    void resetChordState() noexcept;

    StringSetup stringSetup() const noexcept;
    float nextRandom() noexcept;
    int fretLimit (int string) const noexcept;
    static int channelIndex (int channel) noexcept;

    const ChordLibrary& chords;
    NoteLog* noteLog = nullptr;
    int stringChannelBase = 0; // 0: off
    bool stringChannelsReversed = false;
    int lowerZoneMembers = 0; // MPE zones, 0: off
    int upperZoneMembers = 0;
    int64_t runEndClock = 0; // sample clock at the end of the voice run being rendered
    // The log's view of the run being rendered: each voice's damping and fade state at its start (kept
    // while the log is on), and the sample at which a voice's recording ran out in it (until it is freed).
    bool runNoted = false;
    int64_t runStartClock = 0;
    float runStartAmp[maxVoices]{}, runStartEnv[maxVoices]{}, runStartProgress[maxVoices]{};
    int64_t recordingEndClock[maxVoices]{};
    const GuitarSampleSet* currentSet = nullptr;

    PerformanceSnapshot params;
    bool arpMemory = false;
    float engineVelocity = 100.0f / 127.0f;

    double sampleRate = 48000.0;
    int64_t sampleClock = 0;
    float palmCoefficient = 0.0f;
    float pressureCoefficient = 0.0f;
    double vibratoPhase = 0.0;
    uint32_t randomState = 0x6C616365u;
    uint64_t allocationCounter = 0;

    StringVoice voices[maxVoices];
    VoiceLanes lanes;
    VoiceBlock fourBlocks[maxVoices / 4];
    static constexpr uint32_t allRuns = (1u << (maxVoices / 4)) - 1;
    uint32_t staleRuns = allRuns; // bit per run: rebuild after a voice starts or ends there, or any MIDI
    bool vibratoInUse = false;    // some voice hears the mod wheel or pressure
    voicekernel::Level kernel = voicekernel::Level::scalar;
    bool monoMix = false; // every sounding voice plays a mono recording: right = left
    // Eight lanes: two neighbouring four-slot blocks from any one of them on, pair k being blocks k and k + 1.
    static constexpr int numPairs = maxVoices / 4 - 1;
    VoiceBlock pairBlocks[numPairs];
    uint32_t stalePairs = (1u << numPairs) - 1; // bit per pair: one of its halves was rebuilt
    struct FadeLength
    {
        float step = -1.0f;
        int64_t samples = 0;
    };
    FadeLength fadeLengths[8];
    int nextFadeLength = 0;
    int activeRange = 0;
    int perStringVoice[numStrings]{-1, -1, -1, -1, -1, -1};
    // Bit per slot: the slots that sound, those of each string, and the slots' start order.
    static constexpr uint64_t allSlots = (uint64_t{1} << maxVoices) - 1;
    uint64_t soundingSlots = 0;
    uint64_t stringSlots[numStrings]{};
    uint64_t slotStamps[maxVoices]{};

    PickQueue pickQueue;

    ChannelState channelStates[numChannels];
    int32_t heldCount[numChannels][128]{};

    // Chord-key state
    ChordShape lastChordShape;
    int32_t lastChordKey = -1;
    int32_t lastChordChannel = 1;
    bool chordFromKey = false;
    bool chordActive = false;
    int64_t keyUpTime = -1;
    float lastKeyVelocity = 0.8f;

    // Automatic picking
    int32_t pickStep = 0;
    double nextPickTime = 0.0;
    bool pickHalted = false;

    std::atomic<int> displayFret[numStrings]{};
    std::atomic<int> voiceCount{0};
    std::atomic<int> chordPitchClass{-1};
    std::atomic<int> chordKey{-1};
    int lastVoiceCount = 0;

    JUCE_DECLARE_NON_COPYABLE (GuitarEngine)
};
} // namespace corvella
