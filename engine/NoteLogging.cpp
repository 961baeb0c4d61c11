// The note log: a record of every string that starts and stops sounding, for callers that want to know
// exactly what was played (the offline renderer's annotations).

#include "engine/GuitarEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvella
{
namespace
{
template<typename Voice>
NoteLogEntry entryFor (const Voice& voice, int32_t kind, int64_t clock) noexcept
{
    NoteLogEntry entry;
    entry.kind = kind;
    entry.string = voice.string;
    entry.clock = clock;
    entry.voice = voice.stamp;
    entry.note = voice.note;
    entry.key = voice.key;
    entry.channel = voice.channel;
    return entry;
}
} // namespace

void GuitarEngine::chordOf (StrumEvent& event) const noexcept
{
    const int keyClass = chordPitchClass.load (std::memory_order_relaxed);
    event.chordRoot = keyClass >= 0 && chordKey.load (std::memory_order_relaxed) >= 0 ? keyClass : params.root;
    event.chordQuality = params.quality;
    event.chordVoicing = params.voicing;
}

void GuitarEngine::logOnset (int slot, const StrumEvent& event, int fret, double detuneSemitones) noexcept
{
    auto& voice = voices[slot];
    voice.logPending = noteLog != nullptr && noteLog->isEnabled();
    if (!voice.logPending)
        return;

    auto entry = entryFor (voice, NoteLogEntry::onset, sampleClock);
    entry.fret = fret;
    const double bend = controlsFor (voice).pitchBend;
    entry.cents = static_cast<float> (detuneSemitones * 100.0 + (bend > 0.0 ? 1200.0 * std::log2 (bend) : 0.0));
    entry.velocity = std::isfinite (event.velocity) ? event.velocity : 0.0f;
    entry.gesture = event.gesture;
    entry.index = event.index;
    if (event.chordVoice)
    {
        entry.chordRoot = event.chordRoot;
        entry.chordQuality = event.chordQuality;
        entry.chordVoicing = event.chordVoicing;
    }
    noteLog->push (entry);
}

void GuitarEngine::logOffset (int slot, NoteEnd why, int64_t clock) noexcept
{
    auto& voice = voices[slot];
    if (!voice.logPending)
        return;
    voice.logPending = false;
    if (noteLog == nullptr)
        return;

    auto entry = entryFor (voice, NoteLogEntry::offset, clock);
    entry.end = static_cast<int32_t> (why);
    noteLog->push (entry);
}

void GuitarEngine::noteRunStart (int64_t clock) noexcept
{
    runStartClock = clock;
    const auto& l = lanes;
    std::copy (l.amp, l.amp + activeRange, runStartAmp);
    std::copy (l.env, l.env + activeRange, runStartEnv);
    std::copy (l.fadeProgress, l.fadeProgress + activeRange, runStartProgress);
}

int64_t GuitarEngine::silentFrom (int slot, int64_t stop) const noexcept
{
    // The voice's damping and fade again from the start of the run, in the same float operations and
    // order as the voice kernels, so the level at each sample is the one the voice was rendered with.
    const auto& l = lanes;
    if (!runNoted) // the log was off at the start of the run: only its end is known
        return l.env[slot] * l.amp[slot] < noteLogSilenceLevel ? stop : -1;
    const float decay = l.decay[slot], fadeStart = l.fadeStart[slot], fadeRange = l.fadeRange[slot];
    const float fadeStep = l.fadeStep[slot];
    const int64_t fadeEnd = l.fadeEnd[slot];
    float amp = runStartAmp[slot], env = runStartEnv[slot], progress = runStartProgress[slot];
    int64_t silentSince = runStartClock;
    for (int64_t clock = runStartClock; clock < stop; ++clock)
    {
        if (env * amp >= noteLogSilenceLevel)
            silentSince = clock + 1;
        amp *= decay;
        if (clock < fadeEnd)
        {
            progress = std::min (progress + fadeStep, 1.0f);
            env = fadeStart + fadeRange * progress * progress * (3.0f - 2.0f * progress);
        }
    }
    return env * amp >= noteLogSilenceLevel ? -1 : silentSince;
}

void GuitarEngine::logFadedVoices (int64_t runEnd) noexcept
{
    for (int slot = 0; slot < activeRange; ++slot)
    {
        const auto& voice = voices[slot];
        if (!voice.logPending || voice.sample == nullptr || lanes.env[slot] * lanes.amp[slot] >= noteLogSilenceLevel)
            continue;
        // The level at the end of the run says whether the voice fell silent in it; the level sample by
        // sample says where.
        const int64_t from = silentFrom (slot, runEnd);
        logOffset (slot, NoteEnd::faded, from >= 0 ? from : runEnd);
    }
}
} // namespace corvella