/*
 * Turns MIDI, host transport, editor gestures and parameter values into stereo audio, one block at
 * a time, and answers the host and editor about chord, level, tempo and state. Other threads hand
 * work over through atomics and a fixed queue. processBlock collects it at the start of a block,
 * passes fresh parameter snapshots to the engine and the effects, renders the engine between MIDI
 * messages and runs the effects over the result. prepareToPlay has to come before the first block,
 * because it gives both parts their sample rate. Parameters, presets and saved state live in the
 * state object, to which calls about them are forwarded.
 */
#include "plugin/CorvellaProcessor.h"

#include "effects/EffectsChain.h"
#include "engine/GuitarEngine.h"
#include "harmony/TuningList.h"
#include "plugin/EditorFactory.h"
#include "plugin/FactoryPrograms.h"
#include "samples/SampleLibrary.h"

#include <cmath>
#include <thread>

namespace corvella
{
namespace
{
constexpr int stopKey = 29;
constexpr int allSoundOff = 120;
// A meter level at or below this is stored as 0, since a value that only shrinks by a factor would
// linger just above silence.
constexpr float levelFloor = 0.00001f;
// Time constant of the meter's fall: after 0.12 s without a new peak the level is down to 1/e,
// about 37 percent.
constexpr double levelDecaySeconds = 0.12;
constexpr int offlineSampleWaitMs = 120000;

/** One sample library per process: every instance shares it, and it outlives the last one briefly. */
std::shared_ptr<SampleLibrary> shareSampleLibrary()
{
    return SampleLibraryShare::forProcess().acquire();
}

// Raw parameter values are floats in their own units, so a switch is 0 or 1 and 0.5 splits the
// two. Relaxed loads are enough here and in the two readers below, because no other data is
// published through a parameter value.
bool switchOn (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

int truncated (const std::atomic<float>* value) noexcept
{
    return static_cast<int> (value->load (std::memory_order_relaxed));
}

float real (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

bool isNoteOn (const uint8_t* data, int numBytes) noexcept
{
    // The mask removes the channel, so 0x93 counts as well as 0x90. A note-on with velocity 0
    // means note-off in MIDI and is refused.
    return numBytes >= 3 && (data[0] & 0xF0) == 0x90 && data[2] > 0;
}

/** Messages that cut the effect tails at their exact sample: the stop key and All Sound Off. */
bool cutsTails (const uint8_t* data, int numBytes) noexcept
{
    // Both kinds looked for are three bytes long; this test also keeps the reads of data[1] and
    // data[2] inside the message.
    if (numBytes < 3)
        return false;
    const auto status = data[0] & 0xF0;
    // For a control change the controller number alone decides; its value is not looked at.
    if (status == 0xB0)
        return data[1] == allSoundOff;
    return status == 0x90 && data[1] == stopKey && data[2] > 0;
}
} // namespace

/** The raw values of every parameter the audio thread reads, looked up once. */
struct CorvellaProcessor::ParameterPointers
{
    // The pointers belong to the tree, so the tree has to outlive this object. The processor
    // declares `raw` after `state`, which destroys them in the right order.
    explicit ParameterPointers (juce::AudioProcessorValueTreeState& tree)
    {
        const auto get = [&tree] (const char* id)
        {
            auto* value = tree.getRawParameterValue (id);
            // An unknown ID yields null, and the snapshot readers dereference these pointers
            // without a test. Each ID used below must therefore exist in the tree; debug builds
            // stop here when one does not.
            jassert (value != nullptr);
            return value;
        };

        mode = get (params::id (params::mode));
        style = get (params::id (params::style));
        midiMode = get (params::id (params::midiMode));
        root = get (params::id (params::root));
        quality = get (params::id (params::quality));
        voicing = get (params::id (params::voicing));
        bass = get (params::id (params::bass));
        velocity = get (params::id (params::velocity));
        strum = get (params::id (params::strum));
        human = get (params::id (params::human));
        palm = get (params::id (params::palm));
        release = get (params::id (params::release));
        tempo = get (params::id (params::tempo));
        ring = get (params::id (params::ring));
        arp = get (params::id (params::arp));
        pattern = get (params::id (params::pattern));
        division = get (params::id (params::division));
        stroke = get (params::id (params::stroke));
        legato = get (params::id (params::legato));
        capo = get (params::id (params::capo));
        driveType = get (params::id (params::driveType));
        modType = get (params::id (params::modType));
        reverbType = get (params::id (params::reverbType));
        delaySync = get (params::id (params::delaySync));

        for (int s = 0; s < 6; ++s)
        {
            tune[s] = get (params::id (params::tuning (s)));
            chordString[s] = get (params::id (params::chordString (s)));
        }
        // Table row n goes to slot n. readEffectSnapshot copies slots to snapshot values by the
        // same index, so the table's order is also the order in which the effects receive their
        // values.
        for (size_t row = 0; row < effectRows.size(); ++row)
            effectRows[row] = get (effect_params::table()[row].id);
        for (int e = 0; e < effect_params::numEffects; ++e)
            effectSwitches[static_cast<size_t> (e)] = get (effect_params::enableSwitchId (e));
    }

    std::atomic<float>* mode{};
    std::atomic<float>* style{};
    std::atomic<float>* midiMode{};
    std::atomic<float>* root{};
    std::atomic<float>* quality{};
    std::atomic<float>* voicing{};
    std::atomic<float>* bass{};
    std::atomic<float>* velocity{};
    std::atomic<float>* strum{};
    std::atomic<float>* human{};
    std::atomic<float>* palm{};
    std::atomic<float>* release{};
    std::atomic<float>* tempo{};
    std::atomic<float>* ring{};
    std::atomic<float>* arp{};
    std::atomic<float>* pattern{};
    std::atomic<float>* division{};
    std::atomic<float>* stroke{};
    std::atomic<float>* legato{};
    std::atomic<float>* capo{};
    std::atomic<float>* driveType{};
    std::atomic<float>* modType{};
    std::atomic<float>* reverbType{};
    std::atomic<float>* delaySync{};
    // Index 0 is the low E string and 5 the high E, as in the tuning and in the chord-string mask.
    std::atomic<float>* tune[6]{};
    std::atomic<float>* chordString[6]{};
    std::array<std::atomic<float>*, effect_params::numRows> effectRows{};
    std::array<std::atomic<float>*, effect_params::numEffects> effectSwitches{};
};

// Members are built in the order the header declares them, and that order matters: the engine
// needs `chords`, `resetRequested` exists before the state receives a callback that writes it, and
// `raw` needs the state's tree. The callback only sets a flag, so the engine and effects are reset
// by the audio thread in applyUiEvents and not under a running block.
CorvellaProcessor::CorvellaProcessor (const juce::String& presetFolder)
    : juce::AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true))
    , tunings (std::make_unique<TuningList>())
    , chords (ChordLibrary::shared())
    , library (shareSampleLibrary())
    , engine (std::make_unique<GuitarEngine> (chords))
    , state (*this, presetFolder, params::instrumentTable(), [this] { resetRequested.store (true); })
    , effects (std::make_unique<EffectsChain>())
    , raw (std::make_unique<ParameterPointers> (state.getParameterTree()))
{
    // The engine keeps working with this log, which is declared before it and so is destroyed
    // after it.
    engine->setNoteLog (&noteLog);
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their full definitions.
CorvellaProcessor::~CorvellaProcessor() = default;

int32_t CorvellaProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    return noteLogPort.queryInterface (iid, obj);
}

// Answers for one interface ID. The port is a plain member of the processor, and its addRef and
// release return a fixed 1, so a pointer obtained here is valid only while the processor lives.
int32_t CorvellaProcessor::LogPort::queryInterface (const char* iid, void** obj)
{
    constexpr int32_t resultOk = 0, noInterface = -1; // the VST3 result codes on this platform
    if (obj == nullptr)
        return noInterface;
    // A refused request also clears the caller's pointer, so that it does not keep an old value.
    if (iid == nullptr || !isInterfaceId (iid))
    {
        *obj = nullptr;
        return noInterface;
    }
    // Enabled only after the ID has matched, so a host probing for other interfaces leaves the log
    // off.
    log.setEnabled (true);
    *obj = static_cast<NoteLogPort*> (this);
    return resultOk;
}

//==============================================================================
void CorvellaProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // The rate later divides in updateOutputLevel, so zero or a negative rate is replaced by
    // 48000.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    engine->prepare (sampleRate);
    // The snapshot carries the tempo in hostTempo, which is 100 BPM until a block has stored
    // another. The latency is read after this call, once the effects know the rate and block size.
    effects->prepare (sampleRate, juce::jmax (1, maximumBlockSize), readEffectSnapshot());
    setLatencySamples (effects->latency());
}

void CorvellaProcessor::releaseResources()
{
    stopEverything();
}

bool CorvellaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 0 && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CorvellaProcessor::stopEverything() noexcept
{
    // Both calls are needed: stopping the voices alone would leave delay and reverb tails
    // sounding.
    engine->stopAll();
    effects->reset();
}

void CorvellaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Clearing comes before the channel test, so a buffer with too few channels still goes back
    // silent. In that case the queued gestures and pending changes stay where they are for a later
    // block.
    buffer.clear();
    if (buffer.getNumChannels() < 2)
        return;

    // A local copy that the transport rules below may change without touching the parameters
    // themselves.
    auto snapshot = readPerformanceSnapshot();

    // An offline bounce must not play a guitar before its samples are in memory; the other one may still load.
    if (isNonRealtime() && library->isLoading())
        library->waitUntilGuitarLoaded (snapshot.guitar, offlineSampleWaitMs);

    // Host tempo and transport: automatic picking follows the host's play state, except in the standalone app
    // where there is no transport to start.
    const auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (position.hasValue())
    {
        // A missing, non-finite, zero or negative host tempo leaves the internal tempo from the
        // snapshot in place.
        if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            snapshot.tempo = *bpm;
        if (!position->getIsPlaying() && !standalone())
            snapshot.arp = false;
    }
    // Must be stored before readEffectSnapshot is called below, which takes its tempo from here;
    // otherwise the effects would run one block behind the engine after a tempo change.
    hostTempo.store (snapshot.tempo, std::memory_order_relaxed);

    // The exchange takes a waiting seed exactly once. Its top bit only marks it as present, so
    // even seed 0 arrives as 0x80000000 and becomes 0 again under the mask.
    if (const auto seed = pendingSeed.exchange (0); seed != 0)
        engine->setRandomSeed (seed & 0x7FFFFFFFu);
    // The setting is compared in packed form, so the engine's channel setup is touched only when
    // it has changed.
    if (const auto input = state.getMidiInputWord(); input != appliedMidiInput)
    {
        appliedMidiInput = input;
        applyMidiInput (MidiInput::unpack (input));
    }
    // Bits 0 to 7 hold the base and bit 8 the reversed flag: 0x10101 gives base 1, reversed.
    // Coming after applyMidiInput, a request from the port wins when both arrive in the same
    // block.
    if (const auto strings = pendingStrings.exchange (0); strings != 0)
        engine->setStringChannels (strings & 0xFF, (strings & 0x100) != 0);
    engine->setParameters (snapshot);
    engine->setSampleSet (publishedSampleSet (snapshot.guitar));
    effects->setParameters (readEffectSnapshot());

    // Gestures act at the start of the block, after the new parameters and sample set are in place
    // and before any MIDI message.
    applyUiEvents();

    const auto numSamples = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    auto event = midi.cbegin();
    const auto end = midi.cend();
    int segmentStart = 0;

    // MIDI takes effect at its exact sample; the stretch up to the next message renders in one call,
    // which sounds exactly like one call per sample.
    for (int i = 0; i < numSamples;)
    {
        // Takes each message due at or before sample i, so several messages at one position are
        // handled in order before more audio is rendered.
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto message = *event;
            // Skips empty messages and those longer than three bytes, such as system exclusive.
            if (message.numBytes <= 0 || message.numBytes > 3)
                continue;
            // The audio before the message still passes through the effects; the reset then drops
            // their tails. With a stop key at sample 100 of 512, samples 0 to 99 are processed
            // here and 100 to 511 by the call after the loop.
            if (cutsTails (message.data, message.numBytes))
            {
                effects->process (buffer, segmentStart, i - segmentStart);
                effects->reset();
                segmentStart = i;
            }
            // A newly played note lets the display follow the engine's chord key again after
            // clearLastChordKey.
            if (isNoteOn (message.data, message.numBytes))
                chordKeyForgotten.store (false, std::memory_order_relaxed);
            engine->handleMidi (message.data, message.numBytes);
        }
        // Any message left lies after i, so `next` is greater than i and the loop advances. In a
        // block of 512 with one message at 100, the engine renders 0 to 99, takes the message,
        // then renders 100 to 511.
        const int next = event != end ? juce::jmin ((*event).samplePosition, numSamples) : numSamples;
        engine->renderSamples (left + i, right + i, next - i);
        i = next;
    }

    effects->process (buffer, segmentStart, numSamples - segmentStart);
    // Measured after the effects, so the meter shows what leaves the instrument.
    updateOutputLevel (buffer, numSamples);
    midi.clear();
}

void CorvellaProcessor::applyMidiInput (const MidiInput& input) noexcept
{
    // Each setting of the previous layout is cleared before the new one applies: string channels
    // get base 0 unless chosen, and both MPE zones are set to 0 members before one may be filled.
    // Without this, a switch of layout would leave the old one active beside the new.
    engine->setStringChannels (input.layout == MidiInput::stringChannels ? input.firstChannel : 0,
                               input.highStringFirst);
    engine->setMpeZone (false, 0);
    engine->setMpeZone (true, 0);
    if (input.layout == MidiInput::mpe)
        engine->setMpeZone (input.upperZone, input.members);
}

void CorvellaProcessor::updateOutputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    float peak = 0.0f;
    if (!buffer.hasBeenCleared() && numSamples > 0)
        peak = juce::jmax (buffer.getMagnitude (0, 0, numSamples), buffer.getMagnitude (1, 0, numSamples));
    // An infinite peak would survive every multiplication by the decay and freeze the meter, so it
    // counts as silence.
    if (!std::isfinite (peak))
        peak = 0.0f;

    if (numSamples != levelDecaySamples || sampleRate != levelDecayRate)
    {
        levelDecaySamples = numSamples;
        levelDecayRate = sampleRate;
        // The factor depends on the block length, so the meter falls equally fast at any block
        // size: 512 samples at 48000 Hz give exp(-512 / 5760), about 0.915.
        levelDecay = static_cast<float> (std::exp (-numSamples / (levelDecaySeconds * sampleRate)));
    }
    // The level jumps up at once and falls gradually: from 0.5 with factor 0.915 and a new peak of
    // 0.3 it goes to about 0.46.
    const auto level = juce::jmax (outputLevel.load (std::memory_order_relaxed) * levelDecay, peak);
    outputLevel.store (level > levelFloor ? level : 0.0f, std::memory_order_relaxed);
}

//==============================================================================
bool CorvellaProcessor::pushUiEvent (const UiEvent& event) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The free slot may lie in either of two ranges because the queue wraps around. The event is
    // copied before finishedWrite, which is what makes it visible to the audio thread, so a
    // half-written event is never read.
    uiEventFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 1)
    {
        uiEvents[static_cast<size_t> (size1 == 1 ? start1 : start2)] = event;
        uiEventFifo.finishedWrite (1);
        return true;
    }

    // A full queue must never lose a stop: the next block stops everything instead.
    if (event.kind == UiEvent::stop)
    {
        resetRequested.store (true);
        return true;
    }
    return false;
}

void CorvellaProcessor::applyUiEvents() noexcept
{
    // A reset also discards the gestures already queued, so none of them sounds after it.
    if (resetRequested.exchange (false))
    {
        stopEverything();
        uiEventFifo.finishedRead (uiEventFifo.getNumReady());
        return;
    }

    // The slots are released when `read` goes out of scope, after the events have been applied.
    // Gestures pushed in the meantime wait for the next block.
    const auto read = uiEventFifo.read (juce::jmin (uiEventFifo.getNumReady(), uiEventCapacity));
    read.forEach ([this] (int index) { applyUiEvent (uiEvents[static_cast<size_t> (index)]); });
}

void CorvellaProcessor::applyUiEvent (const UiEvent& event) noexcept
{
    switch (event.kind)
    {
        // Unlike a requested reset, a queued stop keeps its place in line: gestures queued after
        // it still play.
        case UiEvent::stop: stopEverything(); break;
        case UiEvent::playString: engine->playString (event.string, event.fret, event.velocity); break;
        case UiEvent::strumDown: engine->strum (+1, false, -1, 1, 0); break;
        case UiEvent::strumUp: engine->strum (-1, false, -1, 1, 0); break;
        case UiEvent::pickChord: engine->strum (+1, true, -1, 1, 0); break;
        default: break;
    }
}

//==============================================================================
void CorvellaProcessor::set (const juce::String& parameterId, float value)
{
    state.getPresets().parameterAccess().set (parameterId, value);
}

float CorvellaProcessor::get (const juce::String& parameterId) const
{
    return state.getPresets().parameterAccess().get (parameterId);
}

float CorvellaProcessor::storedValue (const juce::String& parameterId, float value) const
{
    return state.getPresets().parameterAccess().storedValue (parameterId, value);
}

void CorvellaProcessor::setParameterFromUi (const juce::String& parameterId, float value)
{
    set (parameterId, value);
}

float CorvellaProcessor::getParameterValue (const juce::String& parameterId) const noexcept
{
    return get (parameterId);
}

bool CorvellaProcessor::isChordStringEnabled (int string) const noexcept
{
    // The range tests come first because they guard the array index.
    return string >= 0 && string < 6 && switchOn (raw->chordString[string]);
}

StringSetup CorvellaProcessor::readTuning() const noexcept
{
    StringSetup setup;
    for (int s = 0; s < 6; ++s)
        setup.tuning[s] = truncated (raw->tune[s]);
    setup.capo = truncated (raw->capo);
    return setup;
}

PerformanceSnapshot CorvellaProcessor::readPerformanceSnapshot() const noexcept
{
    PerformanceSnapshot snapshot;
    // Starts at 0 because the loop adds one bit per enabled string: strings 0, 1 and 3 give 1 + 2
    // + 8 = 11.
    snapshot.chordStringMask = 0;
    for (int s = 0; s < 6; ++s)
    {
        snapshot.openNotes[s] = truncated (raw->tune[s]);
        if (switchOn (raw->chordString[s]))
            snapshot.chordStringMask |= 1 << s;
    }
    snapshot.capo = truncated (raw->capo);
    snapshot.guitar = truncated (raw->mode);
    snapshot.style = truncated (raw->style);
    snapshot.midiMode = truncated (raw->midiMode);
    snapshot.root = truncated (raw->root);
    snapshot.quality = truncated (raw->quality);
    snapshot.voicing = truncated (raw->voicing);
    // Shifts the stored value down by one, so 0 becomes -1 and 1 becomes 0. currentChordShape does
    // the same, and the two must agree for the fretboard to match what is played.
    snapshot.bass = truncated (raw->bass) - 1;
    snapshot.stroke = truncated (raw->stroke);
    // The stored 0 to 127 scale becomes a fraction: 127 gives 1.0. The percentages below are
    // divided by 100 in the same way.
    snapshot.velocity = real (raw->velocity) / 127.0f;
    snapshot.strumMs = real (raw->strum);
    snapshot.humanize = real (raw->human) / 100.0f;
    snapshot.palm = real (raw->palm) / 100.0f;
    snapshot.releaseMs = real (raw->release);
    snapshot.ring = switchOn (raw->ring);
    snapshot.arp = switchOn (raw->arp);
    snapshot.legato = switchOn (raw->legato);
    snapshot.pattern = truncated (raw->pattern);
    snapshot.division = truncated (raw->division);
    snapshot.tempo = static_cast<double> (real (raw->tempo));
    return snapshot;
}

EffectSnapshot CorvellaProcessor::readEffectSnapshot() const noexcept
{
    EffectSnapshot snapshot;
    for (size_t row = 0; row < snapshot.values.size(); ++row)
        snapshot.values[row] = real (raw->effectRows[row]);
    for (size_t e = 0; e < snapshot.enabled.size(); ++e)
        snapshot.enabled[e] = switchOn (raw->effectSwitches[e]);
    snapshot.driveType = truncated (raw->driveType);
    snapshot.modType = truncated (raw->modType);
    snapshot.reverbType = truncated (raw->reverbType);
    snapshot.delaySync = truncated (raw->delaySync);
    // Uses the tempo the last block settled on and not the tempo parameter, so the effects follow
    // the host when it reports one.
    snapshot.tempo = hostTempo.load (std::memory_order_relaxed);
    return snapshot;
}

//==============================================================================
ChordShape CorvellaProcessor::currentChordShape() const noexcept
{
    const auto setup = readTuning();
    const auto quality = truncated (raw->quality);
    const auto voicing = truncated (raw->voicing);
    const auto bass = truncated (raw->bass) - 1;
    const auto key = getCurrentChordKey();
    // Pitch class and key are read one after the other while the audio thread may be changing
    // them, so both must be valid; otherwise the root parameter decides.
    if (getCurrentChordPitchClass() >= 0 && key >= 0)
        return chords.shapeForNote (key, quality, voicing, bass, setup);
    return chords.selectShape (truncated (raw->root), quality, voicing, bass, setup);
}

juce::String CorvellaProcessor::currentChordName() const
{
    const auto shape = currentChordShape();
    const auto pitchClass = getCurrentChordPitchClass();
    // Tests for >= 0 because pitch class 0 is a real one, C; only -1 means that no key is held.
    const auto root = pitchClass >= 0 ? pitchClass : truncated (raw->root);
    return chords.chordName (root, truncated (raw->quality), &shape);
}

//==============================================================================
int CorvellaProcessor::getDisplayFret (int string) const noexcept
{
    return engine->getDisplayFret (string);
}

void CorvellaProcessor::clearLastChordKey()
{
    // Only hides the key from the two getters below. The engine is not told, so sounding notes
    // carry on.
    chordKeyForgotten.store (true);
}

int CorvellaProcessor::getCurrentChordPitchClass() const noexcept
{
    return chordKeyForgotten.load (std::memory_order_relaxed) ? -1 : engine->getChordPitchClass();
}

int CorvellaProcessor::getCurrentChordKey() const noexcept
{
    return chordKeyForgotten.load (std::memory_order_relaxed) ? -1 : engine->getChordKey();
}

void CorvellaProcessor::applyTuningPreset (int index)
{
    // The namespace is spelled out because the member function of the same name would otherwise
    // hide the free function.
    corvella::applyTuningPreset (*tunings, index, *this);
}

TuningList& CorvellaProcessor::getTunings() noexcept
{
    return *tunings;
}

const TuningList& CorvellaProcessor::getTunings() const noexcept
{
    return *tunings;
}

int CorvellaProcessor::getVoiceCount() const noexcept
{
    return engine->getVoiceCount();
}

GuitarEngine& CorvellaProcessor::getEngine() noexcept
{
    return *engine;
}

const GuitarEngine& CorvellaProcessor::getEngine() const noexcept
{
    return *engine;
}

EffectsChain& CorvellaProcessor::getEffects() noexcept
{
    return *effects;
}

const GuitarSampleSet* CorvellaProcessor::publishedSampleSet (int guitar) const noexcept
{
    return library->getSampleSet (guitar);
}

bool CorvellaProcessor::isSampleLibraryLoading() const noexcept
{
    return library->isLoading();
}

juce::String CorvellaProcessor::getSampleLibraryStatus() const
{
    return library->getStatus();
}

SampleLibrary& CorvellaProcessor::getSampleLibrary() noexcept
{
    return *library;
}

const SampleLibrary& CorvellaProcessor::getSampleLibrary() const noexcept
{
    return *library;
}

bool CorvellaProcessor::standalone() const noexcept
{
    return wrapperType == wrapperType_Standalone;
}

//==============================================================================
double CorvellaProcessor::getTailLengthSeconds() const
{
    // A lower string rings longer, by a factor of two per octave. The factor starts at 1, so
    // strings tuned up never shorten the tail. With the low string at 38 instead of 40 it is
    // 2^(2/12), about 1.12, which turns 14 seconds into about 15.7 before the effect tails are
    // added.
    double tuningFactor = 1.0;
    for (int s = 0; s < 6; ++s)
        tuningFactor =
            juce::jmax (tuningFactor, std::pow (2.0, (standardOpenNotes[s] - truncated (raw->tune[s])) / 12.0));

    const auto ringSeconds = switchOn (raw->mode) ? 19.0 : 14.0;
    return ringSeconds * tuningFactor + EffectsChain::tailLengthSeconds (readEffectSnapshot());
}

juce::AudioProcessorEditor* CorvellaProcessor::createEditor()
{
    return createInstrumentEditor (*this);
}

//==============================================================================
void CorvellaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    state.save (destData);
}

void CorvellaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    state.restore (data, sizeInBytes);
}

void CorvellaProcessor::applyFactorySound (int index)
{
    state.getPresets().applyFactorySound (index);
}

int CorvellaProcessor::getNumPrograms()
{
    return factory_programs::count();
}

int CorvellaProcessor::getCurrentProgram()
{
    // The processor keeps no program index of its own; the current one is asked for each time.
    return factory_programs::current (*this);
}

void CorvellaProcessor::setCurrentProgram (int index)
{
    factory_programs::select (*this, index);
}

const juce::String CorvellaProcessor::getProgramName (int index)
{
    return factory_programs::name (index);
}

void CorvellaProcessor::applyEffectPreset (int effectIndex, int presetIndex)
{
    state.getPresets().applyEffectPreset (effectIndex, presetIndex);
}

} // namespace corvella
