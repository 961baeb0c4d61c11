// The engine's outer shell: construction, the rate, the block's parameters and what it publishes.
// MIDI and the play modes are in EngineMidi.cpp, strums and picks in StrumScheduler.cpp, the voice
// slots in VoicePool.cpp and the render in VoiceRender.cpp and the voice kernels.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella
{
using namespace engineconstants;

namespace
{
// Interpolates the corner frequency geometrically, so equal steps of palm lower it by equal
// ratios: palm 0 gives palmCutoffOpen, 1 gives palmCutoffFloor and 0.5 their geometric mean. The
// exponential turns that corner into a one-pole feedback coefficient, so sampleRate must be
// positive.
float palmFilterCoefficient (float palm, double sampleRate) noexcept
{
    const double corner = palmCutoffOpen * std::pow (palmCutoffFloor / palmCutoffOpen, static_cast<double> (palm));
    return static_cast<float> (std::exp (-twoPi * corner / sampleRate));
}

// The share of the remaining distance a one-pole smoother keeps per sample: after
// pressureSmoothingSeconds, e^-1 or about 37% of a step is still to go.
float pressureSmoothingCoefficient (double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (pressureSmoothingSeconds * sampleRate)));
}
} // namespace

GuitarEngine::GuitarEngine (const ChordLibrary& chordLibrary)
    : chords (chordLibrary)
{
    // Nothing sounds before the first prepare, so an editor opened that early shows no string sounding.
    for (auto& fret : displayFret)
        fret.store (-1, std::memory_order_relaxed);

    palmCoefficient = palmFilterCoefficient (params.palm, sampleRate);
    pressureCoefficient = pressureSmoothingCoefficient (sampleRate);
    kernel = voicekernel::bestLevel();
    attachBlocks();
    // Zero would be a valid clock value, so the largest one stands for a recording that has not
    // run out.
    std::fill (std::begin (recordingEndClock), std::end (recordingEndClock), INT64_MAX);
}

//==============================================================================
void GuitarEngine::prepare (double newSampleRate) noexcept
{
    // NaN, infinity, zero and negative rates become 48000, before the two coefficients below
    // divide by the rate.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    pressureCoefficient = pressureSmoothingCoefficient (sampleRate);
    palmCoefficient = palmFilterCoefficient (params.palm, sampleRate);

    // Bend ranges and the chosen registered parameter are left alone, so they survive a new
    // prepare.
    for (auto& channel : channelStates)
    {
        channel.pitchBend = 1.0;
        channel.expression = 1.0f;
        channel.modWheel = 0.0f;
        channel.pressure = 0.0f;
        channel.brightening = 0.0f;
        channel.sustain = false;
        std::fill (std::begin (channel.aftertouch), std::end (channel.aftertouch), 0.0f);
    }

    sampleClock = 0;
    // With the clock back at 0, an old pick time could lie far ahead. Forgetting that picking was
    // on makes the next setParameters with arp set count as a fresh start, which sets that time
    // again.
    arpMemory = false;
    stopAll();
}

void GuitarEngine::setParameters (const PerformanceSnapshot& incoming) noexcept
{
    // The copy is cleaned before any comparison, so params holds only values in range. A capo of
    // 30 is stored as 24, and when 30 arrives again it compares equal instead of releasing the
    // voices every block.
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

    // These settings decide which pitch a string and fret give and how keys are read, so a change
    // fades all voices and forgets held keys and the chord key.
    bool structural =
        snapshot.guitar != params.guitar || snapshot.midiMode != params.midiMode || snapshot.capo != params.capo;
    for (int s = 0; s < numStrings; ++s)
        structural = structural || snapshot.openNotes[s] != params.openNotes[s];

    if (structural)
    {
        pickQueue.clear();
        releaseAllVoices (structuralReleaseMs);
        std::memset (heldCount, 0, sizeof (heldCount));
        chordActive = false;
        keyUpTime = -1;
        lastChordKey = -1;
        chordFromKey = false;
        chordPitchClass.store (-1, std::memory_order_relaxed);
        chordKey.store (-1, std::memory_order_relaxed);
    }

    // Both results need the old params, so they are taken before the assignment below.
    const bool chordChanged = snapshot.root != params.root || snapshot.quality != params.quality ||
                              snapshot.voicing != params.voicing || snapshot.bass != params.bass;
    const bool ringWentOff = params.ring && !snapshot.ring;

    params = snapshot;
    engineVelocity = params.velocity;
    palmCoefficient = palmFilterCoefficient (params.palm, sampleRate);

    // Drops queued picks and the chord key's hold on the harmony, but leaves sounding voices to
    // ring.
    if (chordChanged)
    {
        pickQueue.clear();
        chordPitchClass.store (-1, std::memory_order_relaxed);
        chordKey.store (-1, std::memory_order_relaxed);
        chordFromKey = false;
        lastChordKey = -1;
    }

    // Bit s set means string s is off for chords: a mask of 0x3E gives 0x01, string 0. Voices and
    // queued events that are not part of a chord keep playing.
    const int offStrings = ~params.chordStringMask & 0x3F;
    if (offStrings != 0)
    {
        for (int slot = 0; slot < activeRange; ++slot)
        {
            auto& voice = voices[slot];
            if (voice.sample != nullptr && voice.chordVoice && ((offStrings >> voice.string) & 1) != 0)
            {
                logOffset (slot, NoteEnd::choked, sampleClock);
                releaseVoice (slot, chordStringOffReleaseMs);
            }
        }
        // The test for a negative string comes first because shifting by a negative count is
        // undefined.
        pickQueue.removeIf ([offStrings] (const StrumEvent& e)
                            { return e.chordVoice && e.string >= 0 && ((offStrings >> e.string) & 1) != 0; });
    }

    // Acts only when arp switches on, so later blocks don't restart the pattern. The first pick is
    // due at the current sample.
    if (params.arp && !arpMemory)
    {
        pickStep = 0;
        pickHalted = false;
        chordFromKey = false;
        nextPickTime = static_cast<double> (sampleClock);
    }
    else if (!params.arp && arpMemory)
    {
        pickQueue.clear();
    }
    arpMemory = params.arp;

    // Comes after params is replaced, so releaseHeld runs with ring already off. Channels with the
    // sustain pedal down are passed over.
    if (ringWentOff)
        for (int c = 1; c <= numChannels; ++c)
            if (!channelStates[c - 1].sustain)
                releaseHeld (c);
}

void GuitarEngine::setSampleSet (const GuitarSampleSet* set) noexcept
{
    currentSet = set;
}

StringSetup GuitarEngine::stringSetup() const noexcept
{
    StringSetup setup;
    std::copy (std::begin (params.openNotes), std::end (params.openNotes), std::begin (setup.tuning));
    setup.capo = params.capo;
    return setup;
}

// A 32-bit xorshift step; a state of 0 would stay 0 forever, which is why setRandomSeed replaces
// it. The low 16 bits give 0 to 1, both ends included: 0x8000 yields 32768 / 65535, just over 0.5.
float GuitarEngine::nextRandom() noexcept
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return static_cast<float> (x & 0xFFFFu) / 65535.0f;
}

// Turns channels 1 to 16 into array indices and clamps strays: 0 gives index 0, 17 gives 15.
int GuitarEngine::channelIndex (int channel) noexcept
{
    return clampValue (channel, 1, numChannels) - 1;
}

void GuitarEngine::setKernelLevel (voicekernel::Level level) noexcept
{
    kernel = std::min (level, voicekernel::bestLevel());
    // Marks every four-slot run for rebuilding, so no block prepared under the previous level is
    // reused.
    staleRuns = allRuns;
}

void GuitarEngine::setEightLanes (bool enable) noexcept
{
    setKernelLevel (enable ? voicekernel::Level::avx2 : voicekernel::Level::sse2);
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
    // A bad or free slot returns the defaults, with active false.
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
