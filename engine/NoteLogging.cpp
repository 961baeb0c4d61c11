// The note log: a record of every string that starts and stops sounding, for callers that want to know
// exactly what was played (the offline renderer's annotations).

#include "engine/GuitarEngine.h"

#include <cmath>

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

void GuitarEngine::logFadedVoices (int64_t runEnd) noexcept
{
    for (int slot = 0; slot < activeRange; ++slot)
    {
        const auto& voice = voices[slot];
        if (!voice.logPending || voice.sample == nullptr || lanes.env[slot] * lanes.amp[slot] >= noteLogSilenceLevel)
            continue;
        // A release fade reaches -60 dB within a sample of its end, which is known exactly; damping is
        // seen at the end of the run.
        const int64_t fadeEnd = lanes.fadeEnd[slot];
        logOffset (slot, NoteEnd::faded,
                   voice.releasing && fadeEnd > runEnd - runLength && fadeEnd <= runEnd ? fadeEnd : runEnd);
    }
}
} // namespace corvella
