#include "engine/GuitarEngine.h"

#include "engine/VoiceRun.h"
#include "samples/SampleMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Four voices per SSE2 register on x86-64 (every such processor has it); elsewhere, or built with
// CORVELLA_SCALAR_VOICES, one voice at a time with the same arithmetic.
#if defined(__SSE2__) && !defined(CORVELLA_SCALAR_VOICES)
#define CORVELLA_VOICES_SSE2 1
#include <emmintrin.h>
#else
#define CORVELLA_VOICES_SSE2 0
#endif

namespace corvella
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double vibratoIncrement = 32.67256359733385; // 2 pi x 5.2 Hz
constexpr float silenceLevel = 0.00005f;
constexpr float pickStrengthUnit = 0.78740156f; // 100 / 127, the default pick strength

constexpr int keyStrumDown = 24;
constexpr int keyStrumUp = 26;
constexpr int keyPickChord = 28;
constexpr int keyStop = 29;

template<typename T>
T clampValue (T value, T low, T high) noexcept
{
    return value < low ? low : (high < value ? high : value);
}

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

inline float catmullRom (const float* p, float t) noexcept
{
    return p[1] + 0.5f * t *
                      ((p[2] - p[0]) + t * ((2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]) +
                                            t * (3.0f * (p[1] - p[2]) + p[3] - p[0])));
}
} // namespace

GuitarEngine::GuitarEngine (const ChordLibrary& chordLibrary)
    : chords (chordLibrary)
{
    // Nothing sounds before the first prepare, so an editor opened that early shows no string sounding.
    for (auto& fret : displayFret)
        fret.store (-1, std::memory_order_relaxed);

    palmCoefficient = static_cast<float> (std::exp (-twoPi * 7800.0 / sampleRate));
    pressureCoefficient = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
    updateVoiceConstants();
    eightLanes = CORVELLA_VOICES_SSE2 != 0 && voicerun::avx2Available();
}

void GuitarEngine::updateVoiceConstants() noexcept
{
    voiceConstants.palmCoeff = palmCoefficient;
    voiceConstants.palmComplement = 1.0f - palmCoefficient;
    voiceConstants.palmDarkening = params.palm * 0.82f;
    voiceConstants.pressureCoeff = pressureCoefficient;
    voiceConstants.pressureComplement = 1.0f - pressureCoefficient;
}

//==============================================================================
void GuitarEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    pressureCoefficient = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
    palmCoefficient = static_cast<float> (std::exp (-twoPi * ((1.0 - params.palm) * 6000.0 + 1800.0) / sampleRate));
    updateVoiceConstants();

    for (auto& channel : channelStates)
    {
        channel.pitchBend = 1.0;
        channel.expression = 1.0f;
        channel.modWheel = 0.0f;
        channel.pressure = 0.0f;
        channel.sustain = false;
        std::fill (std::begin (channel.aftertouch), std::end (channel.aftertouch), 0.0f);
    }

    sampleClock = 0;
    arpMemory = false;
    stopAll();
}

void GuitarEngine::setParameters (const PerformanceSnapshot& incoming) noexcept
{
    auto snapshot = incoming;
    snapshot.chordStringMask &= 0x3F;
    snapshot.capo = clampValue (snapshot.capo, 0, 24);
    for (auto& note : snapshot.openNotes)
        note = clampValue (note, 0, 127);
    snapshot.velocity = clampValue (finiteOr (snapshot.velocity, 100.0f / 127.0f), 0.0f, 1.0f);
    snapshot.strumMs = std::max (0.0f, finiteOr (snapshot.strumMs, 70.0f));
    snapshot.humanize = clampValue (finiteOr (snapshot.humanize, 0.0f), 0.0f, 1.0f);
    snapshot.palm = clampValue (finiteOr (snapshot.palm, 0.0f), 0.0f, 1.0f);
    snapshot.releaseMs = std::max (0.0f, finiteOr (snapshot.releaseMs, 180.0f));
    snapshot.pattern = clampValue (snapshot.pattern, 0, 3);
    snapshot.division = clampValue (snapshot.division, 0, 3);

    bool structural =
        snapshot.guitar != params.guitar || snapshot.midiMode != params.midiMode || snapshot.capo != params.capo;
    for (int s = 0; s < numStrings; ++s)
        structural = structural || snapshot.openNotes[s] != params.openNotes[s];

    if (structural)
    {
        queueClear();
        releaseAllVoices (30.0f);
        std::memset (heldCount, 0, sizeof (heldCount));
        chordActive = false;
        keyUpTime = -1;
        lastChordKey = -1;
        chordFromKey = false;
        chordPitchClass.store (-1, std::memory_order_relaxed);
        chordKey.store (-1, std::memory_order_relaxed);
    }

    const bool chordChanged = snapshot.root != params.root || snapshot.quality != params.quality ||
                              snapshot.voicing != params.voicing || snapshot.bass != params.bass;
    const bool ringWentOff = params.ring && !snapshot.ring;

    params = snapshot;
    engineVelocity = params.velocity;
    palmCoefficient = static_cast<float> (std::exp (-twoPi * ((1.0 - params.palm) * 6000.0 + 1800.0) / sampleRate));
    updateVoiceConstants();

    if (chordChanged)
    {
        queueClear();
        chordPitchClass.store (-1, std::memory_order_relaxed);
        chordKey.store (-1, std::memory_order_relaxed);
        chordFromKey = false;
        lastChordKey = -1;
    }

    const int offStrings = ~params.chordStringMask & 0x3F;
    if (offStrings != 0)
    {
        for (int slot = 0; slot < activeRange; ++slot)
        {
            auto& voice = voices[slot];
            if (voice.sample != nullptr && voice.chordVoice && ((offStrings >> voice.string) & 1) != 0)
                releaseVoice (slot, 15.0f);
        }
        queueRemoveIf ([offStrings] (const StrumEvent& e)
                       { return e.chordVoice && e.string >= 0 && ((offStrings >> e.string) & 1) != 0; });
    }

    if (params.arp && !arpMemory)
    {
        pickStep = 0;
        pickHalted = false;
        chordFromKey = false;
        nextPickTime = static_cast<double> (sampleClock);
    }
    else if (!params.arp && arpMemory)
    {
        queueClear();
    }
    arpMemory = params.arp;

    if (ringWentOff)
        for (int c = 1; c <= numChannels; ++c)
            if (!channelStates[c - 1].sustain)
                releaseHeld (c);
}

void GuitarEngine::setSampleSet (const GuitarSampleSet* set) noexcept
{
    currentSet = set;
}

//==============================================================================
void GuitarEngine::handleMidi (const juce::MidiMessage& message) noexcept
{
    handleMidi (message.getRawData(), message.getRawDataSize());
}

void GuitarEngine::handleMidi (const uint8_t* data, int numBytes) noexcept
{
    staleRuns = allRuns; // controllers feed the voices' runs
    if (data == nullptr || numBytes < 1 || numBytes > 3)
        return;

    const int status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return; // running status is resolved by the host; system messages carry nothing we follow

    const int type = status & 0xF0;
    const int channel = (status & 0x0F) + 1;
    const int d1 = numBytes > 1 ? (data[1] & 0x7F) : -1;
    const int d2 = numBytes > 2 ? (data[2] & 0x7F) : -1;
    const bool twoDataBytes = d2 >= 0;

    switch (type)
    {
        case 0xB0:
            if (twoDataBytes)
                handleController (channel, d1, d2);
            return;
        case 0xE0:
            if (twoDataBytes)
            {
                const int value = d1 | (d2 << 7);
                channelStates[channel - 1].pitchBend = std::pow (2.0, ((value - 8192) / 8192.0) * 2.0 / 12.0);
            }
            return;
        case 0xD0:
            if (d1 >= 0)
                channelStates[channel - 1].pressure = static_cast<float> (d1) / 127.0f;
            return;
        case 0xA0:
            if (twoDataBytes)
                channelStates[channel - 1].aftertouch[d1] = static_cast<float> (d2) / 127.0f;
            return;
        case 0x90:
            if (twoDataBytes)
            {
                if (d2 > 0)
                    handleNoteOn (channel, d1, d2);
                else
                    handleNoteOff (channel, d1);
            }
            return;
        case 0x80:
            if (twoDataBytes)
                handleNoteOff (channel, d1);
            return;
        default: return;
    }
}

void GuitarEngine::handleController (int channel, int controller, int value) noexcept
{
    auto& state = channelStates[channel - 1];
    switch (controller)
    {
        case 120:
        case 123: stopAll(); return;
        case 64:
            if (value >= 64)
            {
                state.sustain = true;
            }
            else
            {
                state.sustain = false;
                releaseHeld (channel);
            }
            return;
        case 1: state.modWheel = static_cast<float> (value) / 127.0f; return;
        case 7:
        case 11: state.expression = static_cast<float> (value) / 127.0f; return;
        case 121:
            state.modWheel = 0.0f;
            state.pressure = 0.0f;
            std::fill (std::begin (state.aftertouch), std::end (state.aftertouch), 0.0f);
            state.pitchBend = 1.0;
            state.expression = 1.0f;
            state.sustain = false;
            releaseHeld (channel);
            return;
        default: return;
    }
}

float GuitarEngine::effectiveVelocity (int velocity) const noexcept
{
    return clampValue (params.velocity * (static_cast<float> (velocity) / 127.0f) / pickStrengthUnit, 0.008f, 1.0f);
}

bool GuitarEngine::keyHeld (int channel, int key) const noexcept
{
    return key >= 0 && key < 128 && heldCount[channelIndex (channel)][key] > 0;
}

int GuitarEngine::channelIndex (int channel) noexcept
{
    return clampValue (channel, 1, numChannels) - 1;
}

void GuitarEngine::handleNoteOn (int channel, int key, int velocity) noexcept
{
    if (key == keyStrumDown || key == keyStrumUp || key == keyPickChord)
    {
        engineVelocity = effectiveVelocity (velocity);
        strum (key == keyStrumUp ? -1 : 1, key == keyPickChord, -1, 1, 0);
        engineVelocity = params.velocity;
        return;
    }

    if (key == keyStop)
    {
        stopAll();
        return;
    }

    if (params.midiMode == 1)
    {
        playChordKey (channel, key, velocity);
        return;
    }

    // The string is chosen when the note falls due, together with the other notes of that sample.
    queueInsert ({sampleClock, -1, key, key, channel, effectiveVelocity (velocity), 0.0f, false});
}

void GuitarEngine::playChordKey (int channel, int key, int velocity) noexcept
{
    auto shape = chords.shapeForNote (key, params.quality, params.voicing, params.bass, stringSetup());
    for (int s = 0; s < numStrings; ++s)
        if (((params.chordStringMask >> s) & 1) == 0)
            shape.frets[s] = -1;

    bool framesDiffer = false;
    for (int s = 0; s < numStrings; ++s)
        framesDiffer = framesDiffer || shape.frets[s] != lastChordShape.frets[s];

    const bool smooth = params.legato && chordActive && framesDiffer;
    const bool recentKeyUp = keyUpTime >= 0 && static_cast<double> (sampleClock - keyUpTime) < 0.04 * sampleRate;
    const bool continueGrid = smooth && chordFromKey && params.arp && (!pickHalted || recentKeyUp);

    if (continueGrid)
    {
        const double interval = pickInterval();
        const double limit = static_cast<double> (sampleClock - 1);
        if (nextPickTime < limit)
        {
            // Whole intervals only, so the grid keeps its phase across the change.
            const double behind = std::floor ((limit - nextPickTime) / interval);
            if (behind > 1.0)
            {
                nextPickTime += (behind - 1.0) * interval;
                pickStep += static_cast<int32_t> (behind - 1.0);
            }
            while (nextPickTime < limit)
            {
                nextPickTime += interval;
                ++pickStep;
            }
        }
    }

    queueClear();
    const int kept = smooth ? smoothChordChange (shape, key, channel) : 0;

    chordPitchClass.store (key % 12, std::memory_order_relaxed);
    chordKey.store (key, std::memory_order_relaxed);
    heldCount[channel - 1][key] += 1;
    lastChordShape = shape;
    lastChordKey = key;
    lastChordChannel = channel;
    pickHalted = false;
    chordFromKey = true;
    chordActive = true;
    keyUpTime = -1;
    lastKeyVelocity = static_cast<float> (velocity) / 127.0f;

    engineVelocity = effectiveVelocity (velocity);
    if (!params.arp)
    {
        strum (params.stroke == 1 ? -1 : 1, params.stroke == 2, key, channel, kept);
    }
    else if (!continueGrid)
    {
        pickStep = 0;
        nextPickTime = static_cast<double> (sampleClock);
    }
    engineVelocity = params.velocity;
}

void GuitarEngine::handleNoteOff (int channel, int key) noexcept
{
    auto& state = channelStates[channel - 1];
    state.aftertouch[key] = 0.0f;
    const bool letRing = params.ring || state.sustain;

    if (params.midiMode == 1)
    {
        auto& count = heldCount[channel - 1][key];
        if (count > 0)
        {
            --count;
            if (count > 0)
                return;
        }

        if (key == lastChordKey && channel == lastChordChannel)
        {
            keyUpTime = sampleClock;
            if (!letRing)
                pickHalted = true;
        }
    }

    if (!letRing)
        queueRemoveIf ([key, channel] (const StrumEvent& e) { return e.key == key && e.channel == channel; });

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample == nullptr || voice.key != key || voice.channel != channel)
            continue;

        voice.keyReleased = true;
        voice.releaseTime = sampleClock;
        if (!letRing)
            releaseVoice (slot, params.releaseMs);
    }
}

void GuitarEngine::releaseHeld (int channel) noexcept
{
    if (params.ring)
        return;

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample != nullptr && voice.channel == channel && voice.keyReleased)
            releaseVoice (slot, params.releaseMs);
    }

    queueRemoveIf ([this, channel] (const StrumEvent& e)
                   { return e.chordVoice && e.channel == channel && e.key >= 0 && !keyHeld (e.channel, e.key); });

    if (chordFromKey && channel == lastChordChannel && lastChordKey >= 0 && !keyHeld (channel, lastChordKey))
        pickHalted = true;
}

void GuitarEngine::playString (int string, int fret, float velocity) noexcept
{
    if (string < 0 || string >= numStrings)
        return;
    if (fret < params.capo || fret > (params.guitar == 1 ? 20 : 19))
        return;

    queueInsert ({sampleClock, string, params.openNotes[string] + fret, -1, 1,
                  clampValue (finiteOr (velocity, 0.0f), 0.0f, 1.0f), 0.0f, false});
}

int GuitarEngine::fretLimit (int string) const noexcept
{
    if (params.guitar == 1)
        return 20;
    return (string == 0 || string == 5) ? 19 : 18;
}

void GuitarEngine::assignStrings (StrumEvent* events, int numEvents) noexcept
{
    numEvents = std::min (numEvents, numStrings);
    if (numEvents <= 0)
        return;

    const int anchor = std::max (0, currentChordForPicking().baseFret);

    double occupancy[numStrings]{};
    for (int s = 0; s < numStrings; ++s)
    {
        const int slot = perStringVoice[s];
        if (slot < 0 || voices[slot].sample == nullptr || voices[slot].releasing)
            occupancy[s] = 0.0;
        else if (voices[slot].key < 0 || voices[slot].keyReleased)
            occupancy[s] = 24.0;
        else
            occupancy[s] = 180.0;
    }

    struct Search
    {
        const GuitarEngine& engine;
        const StrumEvent* events;
        int numEvents;
        int anchor;
        const double* occupancy;
        int path[numStrings]{};
        int best[numStrings]{};
        int bestPlaced = -1;
        double bestTotal = 1e12;

        void visit (int index, int placed, int takenMask, int minFret, int maxFret, double cost) noexcept
        {
            if (placed + (numEvents - index) < bestPlaced)
                return;

            if (index >= numEvents || index >= numStrings)
            {
                const int span = minFret == 100 ? 0 : maxFret - minFret;
                const double total = 12.0 * span * span + cost;
                if (placed > bestPlaced || (placed == bestPlaced && total < bestTotal))
                {
                    bestPlaced = placed;
                    bestTotal = total;
                    std::copy (path, path + numStrings, best);
                }
                return;
            }

            const int note = events[index].note;
            for (int s = 0; s < numStrings; ++s)
            {
                if (((takenMask >> s) & 1) != 0)
                    continue;
                const int fret = note - engine.params.openNotes[s];
                if (fret < engine.params.capo || fret > engine.fretLimit (s))
                    continue;

                path[index] = s;
                visit (index + 1, placed + 1, takenMask | (1 << s), fret > 0 ? std::min (minFret, fret) : minFret,
                       std::max (maxFret, fret), cost + occupancy[s] + 0.8 * std::abs (fret - anchor) + 0.15 * fret);
            }

            path[index] = -1;
            visit (index + 1, placed, takenMask, minFret, maxFret, cost);
        }
    };

    Search search{*this, events, numEvents, anchor, occupancy};
    search.visit (0, 0, 0, 100, 0, 0.0);

    for (int i = 0; i < numEvents; ++i)
    {
        if (search.best[i] < 0)
            continue;
        auto event = events[i];
        event.string = search.best[i];
        startVoice (event);
    }
}

//==============================================================================
StringSetup GuitarEngine::stringSetup() const noexcept
{
    StringSetup setup;
    std::copy (std::begin (params.openNotes), std::end (params.openNotes), std::begin (setup.tuning));
    setup.capo = params.capo;
    return setup;
}

ChordShape GuitarEngine::currentChordForPicking() const noexcept
{
    const int pitchClass = chordPitchClass.load (std::memory_order_relaxed);
    const int key = chordKey.load (std::memory_order_relaxed);
    auto shape = (pitchClass >= 0 && key >= 0)
                     ? chords.shapeForNote (key, params.quality, params.voicing, params.bass, stringSetup())
                     : chords.selectShape (params.root, params.quality, params.voicing, params.bass, stringSetup());

    for (int s = 0; s < numStrings; ++s)
        if (((params.chordStringMask >> s) & 1) == 0)
            shape.frets[s] = -1;
    return shape;
}

double GuitarEngine::pickInterval() const noexcept
{
    static constexpr double beatsPerPick[4]{1.0, 0.5, 0.25, 0.3333333333333333};
    const double tempo = std::isfinite (params.tempo) ? clampValue (params.tempo, 30.0, 300.0) : 100.0;
    return sampleRate * 60.0 / tempo * beatsPerPick[clampValue (params.division, 0, 3)];
}

float GuitarEngine::nextRandom() noexcept
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return static_cast<float> (x & 0xFFFFu) / 65535.0f;
}

int GuitarEngine::pickOrder (const ChordShape& shape, int* order) noexcept
{
    int n = 0;
    for (int s = 0; s < numStrings; ++s)
        if (shape.frets[s] >= 0)
            order[n++] = s;

    switch (params.pattern)
    {
        case 1: std::reverse (order, order + n); break;
        case 2:
            if (n > 1)
            {
                const int count = n;
                for (int pos = count - 2; pos >= 1; --pos)
                    order[n++] = order[pos];
            }
            break;
        case 3:
            for (int j = n - 1; j >= 1; --j)
            {
                const float r = nextRandom();
                const int k = std::min (static_cast<int> (r * static_cast<float> (j + 1)), j);
                std::swap (order[j], order[k]);
            }
            break;
        default: break;
    }
    return n;
}

void GuitarEngine::strum (int direction, bool pickChord, int key, int channel, int skipMask) noexcept
{
    const auto shape = currentChordForPicking();
    int order[2 * numStrings]{};
    int n = 0;
    if (pickChord)
    {
        n = pickOrder (shape, order);
    }
    else
    {
        for (int i = 0; i < numStrings; ++i)
        {
            const int s = direction < 0 ? numStrings - 1 - i : i;
            if (shape.frets[s] >= 0)
                order[n++] = s;
        }
    }

    const float r0 = nextRandom();
    if (n == 0)
        return;

    const double humanize = params.humanize;
    const double span = ((r0 - 0.5) * humanize * 0.08 + 1.0) * params.strumMs * 0.001 * sampleRate;
    const double interval = pickChord ? pickInterval() : 0.0;
    const double jitterSpread = pickChord ? 0.008 : 0.004; // seconds of timing jitter at full humanize
    const float brightness = pickChord ? 0.0f : (direction < 0 ? 0.08f : -0.035f);
    channel = clampValue (channel, 1, numChannels);

    int64_t t = sampleClock;
    for (int i = 0; i < n; ++i)
    {
        const int s = order[i];
        if (((skipMask >> s) & 1) != 0)
            continue;

        double offset = 0.0;
        if (pickChord)
            offset = interval * i;
        else if (n > 1)
            offset = span * std::pow (static_cast<double> (i) / static_cast<double> (n - 1), 0.86);

        const double jitter = i == 0 ? 0.0 : (nextRandom() - 0.5) * humanize * sampleRate * jitterSpread;
        t = std::max (t, sampleClock + static_cast<int64_t> (std::max (offset + jitter, 0.0)));

        float factor = 1.0f;
        if (pickChord)
            factor = i == 0 ? 1.0f : 0.92f;
        else if (direction < 0)
            factor = 0.78f + 0.046f * static_cast<float> (s);
        else
            factor = 1.0f - 0.023f * static_cast<float> (s);

        const float r = nextRandom();
        const float velocity = clampValue (
            static_cast<float> (((r - 0.5) * humanize * 0.12 + 1.0) * factor * engineVelocity), 0.008f, 1.0f);

        queueInsert ({t, s, shape.noteOf (s), key, channel, velocity, brightness, true});
    }
}

void GuitarEngine::automaticPickStep() noexcept
{
    const auto shape = currentChordForPicking();
    int order[2 * numStrings]{};
    const int n = pickOrder (shape, order);

    if (n > 0)
    {
        const int s = order[pickStep % n];
        float v = params.velocity;
        if (chordFromKey)
            v = clampValue (v * lastKeyVelocity / pickStrengthUnit, 0.008f, 1.0f);
        const float r = nextRandom();
        v = clampValue (static_cast<float> (((r - 0.5) * params.humanize * 0.12 + 1.0) * v), 0.008f, 1.0f);

        queueInsert ({sampleClock, s, shape.noteOf (s), lastChordKey, lastChordChannel, v, 0.0f, true});
    }

    pickStep = pickStep == INT32_MAX ? 0 : pickStep + 1;
    const double interval = pickInterval();
    nextPickTime += interval;
    if (static_cast<double> (sampleClock) > nextPickTime)
        nextPickTime = static_cast<double> (sampleClock) + interval;
}

int GuitarEngine::smoothChordChange (const ChordShape& shape, int key, int channel) noexcept
{
    const float dampMs = clampValue (params.releaseMs * 0.18f, 12.0f, 45.0f);
    const double recentWindow = 0.04 * sampleRate;
    int kept = 0;

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample == nullptr || !voice.chordVoice)
            continue;

        const int s = voice.string;
        const int newNote = shape.noteOf (s);
        const bool recentlyReleased = voice.keyReleased && voice.releaseTime >= 0 &&
                                      static_cast<double> (sampleClock - voice.releaseTime) < recentWindow;

        if (newNote != voice.note)
        {
            releaseVoice (slot, dampMs);
        }
        else if (perStringVoice[s] == slot && voice.channel == channel &&
                 lanes.env[slot] * lanes.amp[slot] >= silenceLevel && lanes.position[slot] < lanes.endPosition[slot] &&
                 (!voice.releasing || recentlyReleased))
        {
            voice.key = key;
            voice.releasing = false;
            voice.keyReleased = false;
            voice.releaseTime = -1;
            restoreVoice (slot);
            kept |= 1 << s;
        }
    }
    return kept;
}

//==============================================================================
void GuitarEngine::queueInsert (const StrumEvent& event) noexcept
{
    if (queueCount >= queueCapacity)
        return;

    if (queueHead + queueCount >= queueCapacity)
    {
        std::memmove (queue, queue + queueHead, sizeof (StrumEvent) * static_cast<size_t> (queueCount));
        queueHead = 0;
    }

    auto* first = queue + queueHead;
    int pos = queueCount;
    while (pos > 0 && first[pos - 1].time > event.time)
    {
        first[pos] = first[pos - 1];
        --pos;
    }
    first[pos] = event;
    ++queueCount;
}

template<typename Predicate>
void GuitarEngine::queueRemoveIf (Predicate&& shouldRemove) noexcept
{
    auto* first = queue + queueHead;
    int kept = 0;
    for (int i = 0; i < queueCount; ++i)
        if (!shouldRemove (first[i]))
            first[kept++] = first[i];
    queueCount = kept;
    if (queueCount == 0)
        queueHead = 0;
}

//==============================================================================
int GuitarEngine::layerFor (float velocity) const noexcept
{
    if (params.guitar == 1 || params.style <= 0)
        return velocity <= 48.0f / 127.0f ? 0 : (velocity <= 96.0f / 127.0f ? 1 : 2);
    if (params.style == 1)
        return 0;
    return velocity < 0.74f ? 1 : 2;
}

void GuitarEngine::startVoice (const StrumEvent& event) noexcept
{
    if (currentSet == nullptr || event.string < 0 || event.string >= numStrings || event.note < 0)
        return;

    const int string = event.string;
    const float velocity = finiteOr (event.velocity, 0.0f);
    const int fret = event.note - params.openNotes[string];
    int recordedNote = -1;
    const auto* sample =
        currentSet->findSample (string, layerFor (velocity), standardOpenNotes[string] + fret, recordedNote);
    if (sample == nullptr || sample->frames < 4)
        return;

    for (int slot = 0; slot < activeRange; ++slot)
        if (voices[slot].sample != nullptr && voices[slot].string == string)
            releaseVoice (slot, 9.0f);

    int slot = -1;
    for (int i = 0; i < maxVoices; ++i)
    {
        if (voices[i].sample == nullptr)
        {
            slot = i;
            break;
        }
    }
    if (slot < 0)
    {
        slot = 0;
        for (int i = 1; i < maxVoices; ++i)
            if (voices[i].stamp < voices[slot].stamp)
                slot = i;

        // The stolen voice may have been its string's newest: that string no longer sounds from this slot.
        const int oldString = voices[slot].string;
        if (oldString >= 0 && oldString < numStrings && perStringVoice[oldString] == slot)
        {
            perStringVoice[oldString] = -1;
            displayFret[oldString].store (-1, std::memory_order_relaxed);
        }
    }
    activeRange = std::max (activeRange, slot + 1);

    auto& voice = voices[slot];
    voice = StringVoice{};
    voice.sample = sample;
    voice.frameData = sample->fileData() + sample->dataOffset;
    voice.frames = sample->frames;
    voice.channels = std::max (1, sample->channels);
    voice.bytesPerSample = sample->bytesPerSample;
    voice.string = string;
    voice.note = event.note;
    voice.key = event.key;
    voice.channel = clampValue (event.channel, 1, numChannels);
    voice.chordVoice = event.chordVoice;
    voice.stamp = ++allocationCounter;

    if (event.chordVoice && event.key >= 0 && !keyHeld (voice.channel, event.key))
    {
        voice.keyReleased = true;
        voice.releaseTime = sampleClock;
    }

    auto& l = lanes;
    l.startOffset[slot] = static_cast<double> (sample->startOffset);
    l.frames[slot] = static_cast<double> (sample->frames);
    l.endPosition[slot] = static_cast<double> (sample->frames - 2);
    l.attackLength[slot] = std::max (sampleRate * 0.0003, 1.0);
    l.tailLength[slot] = sampleRate * 0.008;
    l.brightLength[slot] = sample->sampleRate * 0.065;
    l.position[slot] = static_cast<double> (sample->startOffset);

    const double detune = (nextRandom() - 0.5) * params.humanize * 5.0 / 100.0;
    l.rate[slot] = std::pow (2.0, (detune + event.note - recordedNote) / 12.0) *
                   (static_cast<double> (sample->sampleRate) / sampleRate) * sample->pitchRatio;
    l.gain[slot] = std::pow (clampValue (velocity, 0.008f, 1.0f), 0.9f) * sample->gain * 0.7f;
    l.brightness[slot] = static_cast<float> ((nextRandom() - 0.5) * params.humanize * 0.2 + event.brightness);
    l.decay[slot] =
        static_cast<float> (std::exp (-static_cast<double> (params.palm) * params.palm * 16.0 / sampleRate));
    l.amp[slot] = l.env[slot] = l.fadeStart[slot] = l.fadeTarget[slot] = l.fadeProgress[slot] = 1.0f;
    l.fadeStep[slot] = 0.0f;
    l.lowpassLeft[slot] = l.lowpassRight[slot] = l.pressure[slot] = 0.0f;

    perStringVoice[string] = slot;
    displayFret[string].store (fret, std::memory_order_relaxed);
    staleRuns |= 1u << (slot / 4);
}

void GuitarEngine::releaseVoice (int slot, float ms) noexcept
{
    auto& voice = voices[slot];
    auto& l = lanes;
    const float length = std::max (1.0f, static_cast<float> (ms * sampleRate * 0.001));
    if (voice.releasing && l.fadeStep[slot] > 0.0f && length >= (1.0f - l.fadeProgress[slot]) / l.fadeStep[slot])
        return;

    l.fadeStart[slot] = l.env[slot];
    l.fadeTarget[slot] = 0.0f;
    l.fadeProgress[slot] = 0.0f;
    l.fadeStep[slot] = 1.0f / length;
    voice.releasing = true;
}

void GuitarEngine::restoreVoice (int slot) noexcept
{
    auto& l = lanes;
    if (l.env[slot] < 1.0f || l.fadeTarget[slot] != 1.0f)
    {
        l.fadeStart[slot] = l.env[slot];
        l.fadeTarget[slot] = 1.0f;
        l.fadeProgress[slot] = 0.0f;
        l.fadeStep[slot] = 1.0f / std::max (1.0f, static_cast<float> (5.0 * sampleRate * 0.001));
    }
}

void GuitarEngine::releaseAllVoices (float ms) noexcept
{
    for (int slot = 0; slot < activeRange; ++slot)
        if (voices[slot].sample != nullptr)
            releaseVoice (slot, ms);
}

void GuitarEngine::freeVoice (int slot) noexcept
{
    auto& voice = voices[slot];
    if (voice.string >= 0 && voice.string < numStrings && perStringVoice[voice.string] == slot)
    {
        perStringVoice[voice.string] = -1;
        displayFret[voice.string].store (-1, std::memory_order_relaxed);
    }
    voice.sample = nullptr;
    staleRuns |= 1u << (slot / 4);
}

void GuitarEngine::stopAll() noexcept
{
    for (auto& voice : voices)
        voice.sample = nullptr;
    activeRange = 0;
    staleRuns = allRuns;
    queueClear();

    for (int s = 0; s < numStrings; ++s)
    {
        perStringVoice[s] = -1;
        displayFret[s].store (-1, std::memory_order_relaxed);
    }
    lastVoiceCount = 0;
    voiceCount.store (0, std::memory_order_relaxed);

    std::memset (heldCount, 0, sizeof (heldCount));
    for (auto& channel : channelStates)
        std::fill (std::begin (channel.aftertouch), std::end (channel.aftertouch), 0.0f);

    resetChordState();
    pickHalted = true;
    pickStep = 0;
    nextPickTime = static_cast<double> (sampleClock) + pickInterval();
}

void GuitarEngine::resetChordState() noexcept
{
    lastChordKey = -1;
    chordActive = false;
    chordFromKey = false;
    keyUpTime = -1;
    chordPitchClass.store (-1, std::memory_order_relaxed);
    chordKey.store (-1, std::memory_order_relaxed);
}

//==============================================================================
void GuitarEngine::renderSample (float& left, float& right) noexcept
{
    renderSamples (&left, &right, 1);
}

void GuitarEngine::runScheduler() noexcept
{
    if (params.arp && !pickHalted && static_cast<double> (sampleClock) >= nextPickTime)
        automaticPickStep();

    StrumEvent stringless[numStrings];
    int numStringless = 0;
    while (queueCount > 0 && queue[queueHead].time <= sampleClock)
    {
        const auto event = queue[queueHead];
        ++queueHead;
        --queueCount;
        if (queueCount == 0)
            queueHead = 0;

        if (event.string >= 0)
            startVoice (event);
        else if (numStringless < numStrings)
            stringless[numStringless++] = event;
    }
    if (numStringless > 0)
        assignStrings (stringless, numStringless);
}

int GuitarEngine::samplesUntilNextScheduledEvent (int limit) const noexcept
{
    int64_t span = limit;
    if (queueCount > 0)
        span = std::min (span, queue[queueHead].time - sampleClock);
    if (params.arp && !pickHalted)
    {
        // The first sample clock value that is not before the next pick.
        const double next = std::ceil (nextPickTime);
        if (next - static_cast<double> (sampleClock) < static_cast<double> (span))
            span = static_cast<int64_t> (next) - sampleClock;
    }
    return static_cast<int> (std::max<int64_t> (span, 1));
}

void GuitarEngine::renderSamples (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr)
        return;

    int done = 0;
    while (done < numSamples)
    {
        runScheduler();
        const int segment = samplesUntilNextScheduledEvent (numSamples - done);
        renderVoices (left + done, right + done, segment);
        done += segment;
    }
}

namespace
{
/** Zeros read by the lanes of free slots: wide enough for every read around frame 1. */
alignas (16) constexpr uint8_t silentFrames[64]{};
constexpr int silentBase = 24; // frame 0 of the silent stand-in

inline int popCount4 (int bits) noexcept
{
    return (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1) + ((bits >> 3) & 1);
}

#if CORVELLA_VOICES_SSE2
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

/** Four floats from two pairs of doubles, rounded as a scalar conversion would. */
inline __m128 narrow (__m128d low, __m128d high) noexcept
{
    return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
}

/** A four-lane mask from two two-lane double masks. */
inline __m128 narrowMask (__m128d low, __m128d high) noexcept
{
    return _mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0));
}

inline __m128 laneMask (int bits) noexcept
{
    return _mm_castsi128_ps (_mm_set_epi32 ((bits & 8) != 0 ? -1 : 0, (bits & 4) != 0 ? -1 : 0,
                                            (bits & 2) != 0 ? -1 : 0, (bits & 1) != 0 ? -1 : 0));
}

/** Four lanes of x < length ? x / length (x at least 0) : 1, dividing only while a fade runs. */
inline __m128 fadeIn (__m128d x0, __m128d x1, __m128d length0, __m128d length1) noexcept
{
    const __m128d running0 = _mm_cmplt_pd (x0, length0), running1 = _mm_cmplt_pd (x1, length1);
    const __m128 one = _mm_set1_ps (1.0f);
    if ((_mm_movemask_pd (running0) | _mm_movemask_pd (running1)) == 0)
        return one;
    const __m128d zero = _mm_setzero_pd();
    return select (narrowMask (running0, running1),
                   narrow (_mm_div_pd (_mm_max_pd (zero, x0), length0), _mm_div_pd (_mm_max_pd (zero, x1), length1)),
                   one);
}

inline __m128 catmullRom4 (__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 t) noexcept
{
    // The same operations in the same order as the scalar read, lane by lane.
    const __m128 inner =
        _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), p0), _mm_mul_ps (_mm_set1_ps (5.0f), p1)),
                                _mm_mul_ps (_mm_set1_ps (4.0f), p2)),
                    p3);
    const __m128 outer = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (p1, p2)), p3), p0);
    const __m128 x = _mm_add_ps (inner, _mm_mul_ps (t, outer));
    const __m128 y = _mm_add_ps (_mm_sub_ps (p2, p0), _mm_mul_ps (t, x));
    return _mm_add_ps (p1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), t), y));
}

/** The 24-bit value whose three bytes follow p[0], shifted up by 8 (p[0] itself is dropped). */
inline __m128i word24 (const uint8_t* p) noexcept
{
    int32_t w;
    std::memcpy (&w, p, sizeof (w));
    return _mm_cvtsi32_si128 (w);
}

/** Four lanes of stored 24-bit frames as -1 ... 1: exactly value / 2^23, as value x 2^8 / 2^31. */
inline __m128 frames24 (const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d) noexcept
{
    const __m128i ab = _mm_unpacklo_epi32 (word24 (a), word24 (b));
    const __m128i cd = _mm_unpacklo_epi32 (word24 (c), word24 (d));
    const __m128i words = _mm_and_si128 (_mm_unpacklo_epi64 (ab, cd), _mm_set1_epi32 (static_cast<int> (0xFFFFFF00u)));
    return _mm_mul_ps (_mm_cvtepi32_ps (words), _mm_set1_ps (1.0f / 2147483648.0f));
}

/** dst[i] += lanes[8i], then lanes[8i + 1] ... lanes[8i + 7]: eight voices summed in slot order. */
inline void addEightLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const float* x = lanes + 8 * i;
        __m128 a = _mm_load_ps (x), b = _mm_load_ps (x + 8), c = _mm_load_ps (x + 16), d = _mm_load_ps (x + 24);
        __m128 e = _mm_load_ps (x + 4), f = _mm_load_ps (x + 12), g = _mm_load_ps (x + 20), h = _mm_load_ps (x + 28);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        _MM_TRANSPOSE4_PS (e, f, g, h);
        __m128 sum = _mm_loadu_ps (dst + i);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, a), b), c), d);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, e), f), g), h);
        _mm_storeu_ps (dst + i, sum);
    }
    for (; i < numSamples; ++i)
    {
        float sum = dst[i];
        for (int j = 0; j < 8; ++j)
            sum += lanes[8 * i + j];
        dst[i] = sum;
    }
}

/** dst[i] += lanes[4i], then lanes[4i + 1] ... lanes[4i + 3]: four voices summed in slot order. */
inline void addLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        __m128 a = _mm_load_ps (lanes + 4 * i), b = _mm_load_ps (lanes + 4 * i + 4);
        __m128 c = _mm_load_ps (lanes + 4 * i + 8), d = _mm_load_ps (lanes + 4 * i + 12);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        __m128 sum = _mm_loadu_ps (dst + i);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, a), b), c), d);
        _mm_storeu_ps (dst + i, sum);
    }
    for (; i < numSamples; ++i)
        dst[i] = (((dst[i] + lanes[4 * i]) + lanes[4 * i + 1]) + lanes[4 * i + 2]) + lanes[4 * i + 3];
}
#else
inline void addLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        dst[i] = (((dst[i] + lanes[4 * i]) + lanes[4 * i + 1]) + lanes[4 * i + 2]) + lanes[4 * i + 3];
}
#endif
} // namespace

void GuitarEngine::parkLane (int slot) noexcept
{
    // A free slot's lanes never end, fade, brighten or move, and read the silent stand-in.
    auto& l = lanes;
    l.position[slot] = 1.0;
    l.startOffset[slot] = 0.0;
    l.frames[slot] = 1.0e9;
    l.endPosition[slot] = 1.0e18;
    l.attackLength[slot] = l.tailLength[slot] = l.brightLength[slot] = 0.0;
    l.amp[slot] = l.env[slot] = l.decay[slot] = l.fadeProgress[slot] = 1.0f;
    l.gain[slot] = l.fadeStep[slot] = 0.0f;
}

#if CORVELLA_VOICES_SSE2
template<GuitarEngine::FrameFormat format>
int GuitarEngine::renderLaneRun (int base, LaneRun& run, const VoiceConstants& c, const float* lfo, int numSamples,
                                 float* outLeft, float* outRight) noexcept
{
    // Four voices at once, each lane computing exactly what one voice computes alone, through a
    // stretch of samples with no event in it; the state stays in registers for the whole stretch.
    auto& l = lanes;
    const __m128 oneF = _mm_set1_ps (1.0f);
    const __m128d zeroD = _mm_setzero_pd(), oneD = _mm_set1_pd (1.0);
    const __m128 silence = _mm_set1_ps (silenceLevel);

    __m128d pos0 = _mm_load_pd (l.position + base), pos1 = _mm_load_pd (l.position + base + 2);
    __m128d bendRate0 = _mm_load_pd (run.bendRate), bendRate1 = _mm_load_pd (run.bendRate + 2);
    __m128d startOffset0 = _mm_load_pd (l.startOffset + base), startOffset1 = _mm_load_pd (l.startOffset + base + 2);
    __m128d frames0 = _mm_load_pd (l.frames + base), frames1 = _mm_load_pd (l.frames + base + 2);
    __m128d end0 = _mm_load_pd (l.endPosition + base), end1 = _mm_load_pd (l.endPosition + base + 2);
    __m128d attackLen0 = _mm_load_pd (l.attackLength + base), attackLen1 = _mm_load_pd (l.attackLength + base + 2);
    __m128d tailLen0 = _mm_load_pd (l.tailLength + base), tailLen1 = _mm_load_pd (l.tailLength + base + 2);
    __m128d brightLen0 = _mm_load_pd (l.brightLength + base), brightLen1 = _mm_load_pd (l.brightLength + base + 2);

    const __m128 gain = _mm_load_ps (l.gain + base);
    const __m128 decay = _mm_load_ps (l.decay + base);
    const __m128 brightness = _mm_load_ps (l.brightness + base);
    const __m128 expression = _mm_load_ps (run.expression);
    const __m128 modDepth = _mm_load_ps (run.modDepth);
    const __m128 pressureTarget = _mm_mul_ps (_mm_set1_ps (c.pressureComplement), _mm_load_ps (run.pressureTarget));
    const __m128 palmCoeff = _mm_set1_ps (c.palmCoeff), palmComplement = _mm_set1_ps (c.palmComplement);
    const __m128 palmDarkening = _mm_set1_ps (c.palmDarkening);
    const __m128 pressureCoeff = _mm_set1_ps (c.pressureCoeff);
    const __m128 fadeStart = _mm_load_ps (l.fadeStart + base);
    const __m128 fadeRange = _mm_sub_ps (_mm_load_ps (l.fadeTarget + base), fadeStart);
    const __m128 fadeStep = _mm_load_ps (l.fadeStep + base);

    __m128 amp = _mm_load_ps (l.amp + base);
    __m128 env = _mm_load_ps (l.env + base);
    __m128 progress = _mm_load_ps (l.fadeProgress + base);
    __m128 lowLeft = _mm_load_ps (l.lowpassLeft + base);
    __m128 lowRight = _mm_load_ps (l.lowpassRight + base);
    __m128 pressure = _mm_load_ps (l.pressure + base);

    int live = run.live;
    __m128 liveMask = laneMask (live);
    int rendered = 0;
    for (; rendered < numSamples; ++rendered)
    {
        const int ended =
            (_mm_movemask_pd (_mm_cmpge_pd (pos0, end0)) | (_mm_movemask_pd (_mm_cmpge_pd (pos1, end1)) << 2) |
             _mm_movemask_ps (_mm_cmplt_ps (_mm_mul_ps (env, amp), silence))) &
            live;
        if (ended != 0)
        {
            // A voice is over: from here its lane reads silence and stays out of the mix.
            live &= ~ended;
            if (live == 0)
                break;
            liveMask = laneMask (live);
            const __m128d keep0 = _mm_castps_pd (_mm_unpacklo_ps (liveMask, liveMask));
            const __m128d keep1 = _mm_castps_pd (_mm_unpackhi_ps (liveMask, liveMask));
            const auto park = [] (__m128d keep, __m128d value, __m128d parked) noexcept
            { return _mm_or_pd (_mm_and_pd (keep, value), _mm_andnot_pd (keep, parked)); };
            pos0 = park (keep0, pos0, oneD), pos1 = park (keep1, pos1, oneD);
            bendRate0 = park (keep0, bendRate0, zeroD), bendRate1 = park (keep1, bendRate1, zeroD);
            startOffset0 = park (keep0, startOffset0, zeroD), startOffset1 = park (keep1, startOffset1, zeroD);
            frames0 = park (keep0, frames0, _mm_set1_pd (1.0e9)), frames1 = park (keep1, frames1, _mm_set1_pd (1.0e9));
            attackLen0 = park (keep0, attackLen0, zeroD), attackLen1 = park (keep1, attackLen1, zeroD);
            tailLen0 = park (keep0, tailLen0, zeroD), tailLen1 = park (keep1, tailLen1, zeroD);
            brightLen0 = park (keep0, brightLen0, zeroD), brightLen1 = park (keep1, brightLen1, zeroD);
            progress = select (liveMask, progress, oneF);
            for (int j = 0; j < 4; ++j)
            {
                if ((ended >> j & 1) != 0)
                {
                    run.data[j] = silentFrames + silentBase;
                    run.stride[j] = 3;
                    run.rightOffset[j] = 0;
                }
            }
        }

        // Read position: whole frame and fraction.
        const __m128i whole0 = _mm_cvttpd_epi32 (pos0), whole1 = _mm_cvttpd_epi32 (pos1);
        const __m128 t =
            narrow (_mm_sub_pd (pos0, _mm_cvtepi32_pd (whole0)), _mm_sub_pd (pos1, _mm_cvtepi32_pd (whole1)));
        const int index[4]{_mm_cvtsi128_si32 (whole0), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole0, 1)),
                           _mm_cvtsi128_si32 (whole1), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole1, 1))};

        __m128 sampleLeft, sampleRight;
        if constexpr (format == FrameFormat::generic)
        {
            alignas (16) float left[4][4], right[4][4];
            for (int j = 0; j < 4; ++j)
            {
                const auto* s = (live >> j & 1) != 0 ? run.sample[j] : nullptr;
                for (int k = 0; k < 4; ++k)
                {
                    left[k][j] = s != nullptr ? s->readFrame (0, index[j] - 1 + k) : 0.0f;
                    right[k][j] = s != nullptr ? s->readFrame (1, index[j] - 1 + k) : 0.0f;
                }
            }
            sampleLeft = catmullRom4 (_mm_load_ps (left[0]), _mm_load_ps (left[1]), _mm_load_ps (left[2]),
                                      _mm_load_ps (left[3]), t);
            sampleRight = catmullRom4 (_mm_load_ps (right[0]), _mm_load_ps (right[1]), _mm_load_ps (right[2]),
                                       _mm_load_ps (right[3]), t);
        }
        else
        {
            // Frames i-1 ... i+2 straight from the stored bytes; each 4-byte read starts one byte
            // before its value, in the previous frame or the header.
            const uint8_t* q[4];
            for (int j = 0; j < 4; ++j)
                q[j] = run.data[j] + run.stride[j] * (index[j] - 1) - 1;
            const int s0 = run.stride[0], s1 = run.stride[1], s2 = run.stride[2], s3 = run.stride[3];
            // Frame -1, read while a voice is in its first frame, is silence rather than header bytes.
            const __m128 beforeStart =
                _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_unpacklo_epi64 (whole0, whole1), _mm_setzero_si128()));
            sampleLeft = catmullRom4 (_mm_andnot_ps (beforeStart, frames24 (q[0], q[1], q[2], q[3])),
                                      frames24 (q[0] + s0, q[1] + s1, q[2] + s2, q[3] + s3),
                                      frames24 (q[0] + 2 * s0, q[1] + 2 * s1, q[2] + 2 * s2, q[3] + 2 * s3),
                                      frames24 (q[0] + 3 * s0, q[1] + 3 * s1, q[2] + 3 * s2, q[3] + 3 * s3), t);
            if constexpr (format == FrameFormat::mono24)
            {
                sampleRight = sampleLeft;
            }
            else
            {
                const uint8_t* r[4];
                for (int j = 0; j < 4; ++j)
                    r[j] = q[j] + run.rightOffset[j];
                sampleRight = catmullRom4 (_mm_andnot_ps (beforeStart, frames24 (r[0], r[1], r[2], r[3])),
                                           frames24 (r[0] + s0, r[1] + s1, r[2] + s2, r[3] + s3),
                                           frames24 (r[0] + 2 * s0, r[1] + 2 * s1, r[2] + 2 * s2, r[3] + 2 * s3),
                                           frames24 (r[0] + 3 * s0, r[1] + 3 * s1, r[2] + 3 * s2, r[3] + 3 * s3), t);
            }
        }

        const __m128d onset0 = _mm_sub_pd (pos0, startOffset0), onset1 = _mm_sub_pd (pos1, startOffset1);
        const __m128 attack = fadeIn (onset0, onset1, attackLen0, attackLen1);
        const __m128 tail = fadeIn (_mm_sub_pd (frames0, pos0), _mm_sub_pd (frames1, pos1), tailLen0, tailLen1);
        const __m128 level =
            _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (amp, gain), env), attack), tail), expression);

        lowLeft = _mm_add_ps (_mm_mul_ps (palmCoeff, lowLeft), _mm_mul_ps (palmComplement, sampleLeft));
        if constexpr (format != FrameFormat::mono24)
            lowRight = _mm_add_ps (_mm_mul_ps (palmCoeff, lowRight), _mm_mul_ps (palmComplement, sampleRight));

        const __m128d brightening0 = _mm_cmplt_pd (onset0, brightLen0),
                      brightening1 = _mm_cmplt_pd (onset1, brightLen1);
        const __m128 onsetBrightness =
            (_mm_movemask_pd (brightening0) | _mm_movemask_pd (brightening1)) == 0
                ? _mm_setzero_ps()
                : select (narrowMask (brightening0, brightening1),
                          narrow (_mm_max_pd (_mm_sub_pd (oneD, _mm_div_pd (onset0, brightLen0)), zeroD),
                                  _mm_max_pd (_mm_sub_pd (oneD, _mm_div_pd (onset1, brightLen1)), zeroD)),
                          _mm_setzero_ps());
        const __m128 brighten = _mm_sub_ps (_mm_mul_ps (onsetBrightness, brightness), palmDarkening);

        const __m128 left =
            _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (sampleLeft, lowLeft), brighten), sampleLeft), level);
        _mm_store_ps (outLeft + 4 * rendered, _mm_and_ps (left, liveMask));
        if constexpr (format != FrameFormat::mono24)
        {
            const __m128 right =
                _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (sampleRight, lowRight), brighten), sampleRight), level);
            _mm_store_ps (outRight + 4 * rendered, _mm_and_ps (right, liveMask));
        }

        pressure = _mm_add_ps (_mm_mul_ps (pressureCoeff, pressure), pressureTarget);
        amp = _mm_mul_ps (amp, decay);
        const __m128 speed =
            _mm_add_ps (_mm_mul_ps (_mm_add_ps (modDepth, _mm_mul_ps (pressure, _mm_set1_ps (0.0145f))),
                                    _mm_set1_ps (lfo[rendered])),
                        oneF);
        pos0 = _mm_add_pd (pos0, _mm_mul_pd (_mm_cvtps_pd (speed), bendRate0));
        pos1 = _mm_add_pd (pos1, _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (speed, speed)), bendRate1));

        const __m128 fading = _mm_cmplt_ps (progress, oneF);
        if (_mm_movemask_ps (fading) != 0)
        {
            const __m128 p = _mm_min_ps (_mm_add_ps (progress, fadeStep), oneF);
            const __m128 faded = _mm_add_ps (
                fadeStart, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (fadeRange, p), p),
                                       _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), p))));
            progress = select (fading, p, progress);
            env = select (fading, faded, env);
        }
    }

    _mm_store_pd (l.position + base, pos0);
    _mm_store_pd (l.position + base + 2, pos1);
    _mm_store_ps (l.amp + base, amp);
    _mm_store_ps (l.env + base, env);
    _mm_store_ps (l.fadeProgress + base, progress);
    _mm_store_ps (l.lowpassLeft + base, lowLeft);
    _mm_store_ps (l.lowpassRight + base, format == FrameFormat::mono24 ? lowLeft : lowRight);
    _mm_store_ps (l.pressure + base, pressure);
    run.live = live;
    return rendered;
}
#else
template<GuitarEngine::FrameFormat>
int GuitarEngine::renderLaneRun (int base, LaneRun& run, const VoiceConstants& c, const float* lfo, int numSamples,
                                 float* outLeft, float* outRight) noexcept
{
    // One voice after the other through the stretch; the lanes are summed in slot order afterwards.
    auto& l = lanes;
    int rendered = 0;
    for (int j = 0; j < 4; ++j)
    {
        const int s = base + j;
        const auto* sample = (run.live >> j & 1) != 0 ? run.sample[j] : nullptr;
        int i = 0;
        for (; sample != nullptr && i < numSamples; ++i)
        {
            if (l.position[s] >= l.endPosition[s] || l.env[s] * l.amp[s] < silenceLevel)
            {
                run.live &= ~(1 << j);
                break;
            }
            const double fromOnset = l.position[s] - l.startOffset[s];
            const float attack = fromOnset < l.attackLength[s]
                                     ? static_cast<float> (std::max (fromOnset, 0.0) / l.attackLength[s])
                                     : 1.0f;
            const double toEnd = l.frames[s] - l.position[s];
            const float tail =
                toEnd < l.tailLength[s] ? static_cast<float> (std::max (toEnd, 0.0) / l.tailLength[s]) : 1.0f;
            const float level = l.amp[s] * l.gain[s] * l.env[s] * attack * tail * run.expression[j];

            const auto index = static_cast<int64_t> (l.position[s]);
            const auto t = static_cast<float> (l.position[s] - static_cast<double> (index));
            float wl[4], wr[4];
            for (int k = 0; k < 4; ++k)
            {
                wl[k] = sample->readFrame (0, index - 1 + k);
                wr[k] = sample->readFrame (1, index - 1 + k);
            }
            const float sampleLeft = catmullRom (wl, t);
            const float sampleRight = catmullRom (wr, t);
            l.lowpassLeft[s] = c.palmCoeff * l.lowpassLeft[s] + c.palmComplement * sampleLeft;
            l.lowpassRight[s] = c.palmCoeff * l.lowpassRight[s] + c.palmComplement * sampleRight;

            const float onsetBrightness = fromOnset < l.brightLength[s]
                                              ? static_cast<float> (std::max (0.0, 1.0 - fromOnset / l.brightLength[s]))
                                              : 0.0f;
            const float brighten = onsetBrightness * l.brightness[s] - c.palmDarkening;
            outLeft[4 * i + j] = ((sampleLeft - l.lowpassLeft[s]) * brighten + sampleLeft) * level;
            outRight[4 * i + j] = ((sampleRight - l.lowpassRight[s]) * brighten + sampleRight) * level;

            l.pressure[s] = c.pressureCoeff * l.pressure[s] + c.pressureComplement * run.pressureTarget[j];
            l.amp[s] *= l.decay[s];
            l.position[s] += ((run.modDepth[j] + l.pressure[s] * 0.0145f) * lfo[i] + 1.0f) * run.bendRate[j];

            if (l.fadeProgress[s] < 1.0f)
            {
                l.fadeProgress[s] = std::min (l.fadeProgress[s] + l.fadeStep[s], 1.0f);
                const float p = l.fadeProgress[s];
                l.env[s] = l.fadeStart[s] + (l.fadeTarget[s] - l.fadeStart[s]) * p * p * (3.0f - 2.0f * p);
            }
        }
        for (int k = i; k < numSamples; ++k)
            outLeft[4 * k + j] = outRight[4 * k + j] = 0.0f;
        rendered = std::max (rendered, i);
    }
    return rendered;
}
#endif

void GuitarEngine::buildLaneRun (int base) noexcept
{
    auto& run = laneRuns[base / 4];
    run = LaneRun{};

    bool mono24 = true, any24 = true;
    for (int j = 0; j < 4; ++j)
    {
        const int slot = base + j;
        const auto& v = voices[slot];
        run.data[j] = silentFrames + silentBase;
        run.stride[j] = 3;
        if (v.sample == nullptr)
        {
            parkLane (slot);
            continue;
        }
        run.live |= 1 << j;
        const auto& channel = channelStates[v.channel - 1];
        run.sample[j] = v.sample;
        run.bendRate[j] = channel.pitchBend * lanes.rate[slot];
        run.expression[j] = channel.expression;
        run.modDepth[j] = channel.modWheel * 0.0025f;
        run.pressureTarget[j] = std::max (v.key >= 0 ? channel.aftertouch[v.key] : 0.0f, channel.pressure);
        // Without mod wheel and pressure a voice's speed is exactly 1 whatever the oscillator says.
        run.vibrato =
            run.vibrato || run.modDepth[j] != 0.0f || run.pressureTarget[j] != 0.0f || lanes.pressure[slot] != 0.0f;

        // The direct 24-bit reads start up to a frame and a byte before frame 0, in the header.
        const bool direct = v.bytesPerSample == 3 && v.channels <= 2 && v.sample->dataOffset >= 8;
        any24 = any24 && direct;
        mono24 = mono24 && direct && v.channels == 1;
        run.data[j] = v.frameData;
        run.stride[j] = 3 * v.channels;
        run.rightOffset[j] = v.channels > 1 ? 3 : 0;
    }
    run.format = mono24 ? FrameFormat::mono24 : (any24 ? FrameFormat::any24 : FrameFormat::generic);
    staleRuns &= ~(1u << (base / 4));
    staleEights |= 1u << (base / 8);
}

int GuitarEngine::renderGroup (int base, int numSamples, const float* lfo, float* left, float* right) noexcept
{
    auto& run = laneRuns[base / 4];
    if (run.live == 0)
        return 0;

    const int startLive = run.live;
    alignas (16) float laneLeft[runLength * 4];
    alignas (16) float laneRight[runLength * 4];
    int rendered;
    if (run.format == FrameFormat::mono24)
        rendered = renderLaneRun<FrameFormat::mono24> (base, run, voiceConstants, lfo, numSamples, laneLeft, laneRight);
    else if (run.format == FrameFormat::any24)
        rendered = renderLaneRun<FrameFormat::any24> (base, run, voiceConstants, lfo, numSamples, laneLeft, laneRight);
    else
        rendered =
            renderLaneRun<FrameFormat::generic> (base, run, voiceConstants, lfo, numSamples, laneLeft, laneRight);

    addLanes (left, laneLeft, rendered);
    addLanes (right, run.format == FrameFormat::mono24 ? laneLeft : laneRight, rendered);

    const int endLive = run.live;
    for (int j = 0; j < 4; ++j)
        if (((startLive & ~endLive) >> j & 1) != 0)
            freeVoice (base + j);
    return popCount4 (endLive);
}

int GuitarEngine::renderEightGroup (int base, int numSamples, const float* lfo, float* left, float* right) noexcept
{
#if CORVELLA_VOICES_SSE2
    const auto& low = laneRuns[base / 4];
    const auto& high = laneRuns[base / 4 + 1];
    if ((low.live | high.live) == 0)
        return 0;
    if (low.format == FrameFormat::generic || high.format == FrameFormat::generic)
        return renderGroup (base, numSamples, lfo, left, right) + renderGroup (base + 4, numSamples, lfo, left, right);

    auto& r = eightRuns[base / 8];
    if ((staleEights >> (base / 8) & 1) != 0)
        buildEightRun (base);
    r.palmCoeff = voiceConstants.palmCoeff;
    r.palmComplement = voiceConstants.palmComplement;
    r.palmDarkening = voiceConstants.palmDarkening;
    r.pressureCoeff = voiceConstants.pressureCoeff;
    r.pressureComplement = voiceConstants.pressureComplement;
    r.lfo = lfo;
    r.numSamples = numSamples;
    alignas (32) float laneLeft[runLength * 8];
    alignas (32) float laneRight[runLength * 8];
    r.outLeft = laneLeft;
    r.outRight = laneRight;

    const int startLive = r.live;
    const int rendered = voicerun::renderEightVoices (r);
    addEightLanes (left, laneLeft, rendered);
    addEightLanes (right, r.mono ? laneLeft : laneRight, rendered);

    for (int j = 0; j < 8; ++j)
        if (((startLive & ~r.live) >> j & 1) != 0)
            freeVoice (base + j);
    return popCount4 (r.live & 15) + popCount4 (r.live >> 4);
#else
    return renderGroup (base, numSamples, lfo, left, right) + renderGroup (base + 4, numSamples, lfo, left, right);
#endif
}

void GuitarEngine::buildEightRun (int base) noexcept
{
    const auto& low = laneRuns[base / 4];
    const auto& high = laneRuns[base / 4 + 1];
    auto& l = lanes;
    auto& r = eightRuns[base / 8];
    r = voicerun::EightVoices{};
    r.position = l.position + base;
    r.startOffset = l.startOffset + base;
    r.frames = l.frames + base;
    r.endPosition = l.endPosition + base;
    r.attackLength = l.attackLength + base;
    r.tailLength = l.tailLength + base;
    r.brightLength = l.brightLength + base;
    r.gain = l.gain + base;
    r.amp = l.amp + base;
    r.decay = l.decay + base;
    r.env = l.env + base;
    r.fadeStart = l.fadeStart + base;
    r.fadeTarget = l.fadeTarget + base;
    r.fadeProgress = l.fadeProgress + base;
    r.fadeStep = l.fadeStep + base;
    r.brightness = l.brightness + base;
    r.lowpassLeft = l.lowpassLeft + base;
    r.lowpassRight = l.lowpassRight + base;
    r.pressure = l.pressure + base;
    for (int j = 0; j < 4; ++j)
    {
        for (const auto* run : {&low, &high})
        {
            const int k = run == &low ? j : j + 4;
            r.bendRate[k] = run->bendRate[j];
            r.expression[k] = run->expression[j];
            r.modDepth[k] = run->modDepth[j];
            r.pressureTarget[k] = run->pressureTarget[j];
            r.data[k] = run->data[j];
            r.stride[k] = run->stride[j];
            r.rightOffset[k] = run->rightOffset[j];
        }
    }
    r.live = low.live | (high.live << 4);
    r.mono = low.format == FrameFormat::mono24 && high.format == FrameFormat::mono24;
    r.silence = silentFrames + silentBase;
    staleEights &= ~(1u << (base / 8));
}

void GuitarEngine::renderVoices (float* left, float* right, int numSamples) noexcept
{
    int sounding = 0;
    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (runLength, numSamples - done);
        float* runLeft = left + done;
        float* runRight = right + done;
        std::fill (runLeft, runLeft + length, 0.0f);
        std::fill (runRight, runRight + length, 0.0f);

        // With eight lanes a pair of runs renders together: the pair's upper run must be current too.
        const int runsInRange = eightLanes ? (activeRange + 7) / 8 * 2 : (activeRange + 3) / 4;
        const uint32_t inRange = (1u << runsInRange) - 1;
        if ((staleRuns & inRange) != 0)
        {
            vibratoInUse = false;
            for (int base = 0; base < 4 * runsInRange; base += 4)
            {
                if ((staleRuns >> (base / 4) & 1) != 0)
                    buildLaneRun (base);
                vibratoInUse = vibratoInUse || laneRuns[base / 4].vibrato;
            }
        }
        const bool heard = activeRange > 0 && vibratoInUse;
        alignas (16) float lfo[runLength];
        const double increment = vibratoIncrement / sampleRate;
        for (int i = 0; i < length; ++i)
        {
            vibratoPhase += increment;
            if (vibratoPhase > twoPi)
                vibratoPhase -= twoPi;
            lfo[i] = heard ? static_cast<float> (std::sin (vibratoPhase)) : 0.0f;
        }

        sounding = 0;
        if (eightLanes)
            for (int base = 0; base < activeRange; base += 8)
                sounding += renderEightGroup (base, length, lfo, runLeft, runRight);
        else
            for (int base = 0; base < activeRange; base += 4)
                sounding += renderGroup (base, length, lfo, runLeft, runRight);

        while (activeRange > 0 && voices[activeRange - 1].sample == nullptr)
            --activeRange;
        done += length;
    }

    if (sounding != lastVoiceCount)
    {
        lastVoiceCount = sounding;
        voiceCount.store (sounding, std::memory_order_relaxed);
    }
    sampleClock += numSamples;
}
void GuitarEngine::setEightLanes (bool enable) noexcept
{
    eightLanes = enable && CORVELLA_VOICES_SSE2 != 0 && voicerun::avx2Available();
    staleRuns = allRuns;
}

int GuitarEngine::getDisplayFret (int string) const noexcept
{
    if (string < 0 || string >= numStrings)
        return -1;
    return displayFret[string].load (std::memory_order_relaxed);
}

GuitarEngine::VoiceInfo GuitarEngine::getVoiceInfo (int slot) const noexcept
{
    VoiceInfo info;
    if (slot < 0 || slot >= maxVoices || voices[slot].sample == nullptr)
        return info;

    const auto& v = voices[slot];
    info.active = true;
    info.string = v.string;
    info.note = v.note;
    info.key = v.key;
    info.channel = v.channel;
    info.chordVoice = v.chordVoice;
    info.keyReleased = v.keyReleased;
    info.releasing = v.releasing;
    info.env = lanes.env[slot];
    info.amp = lanes.amp[slot];
    info.stamp = v.stamp;
    return info;
}
} // namespace corvella
