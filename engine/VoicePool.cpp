// The voice pool: 48 slots, a voice started per string (the string's previous voice fading out), the
// oldest voice stolen when every slot sounds, releases, restores and the full stop.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"
#include "samples/SampleMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella
{
using namespace engineconstants;

namespace
{
int lowestSlot (uint64_t slots) noexcept
{
    return __builtin_ctzll (slots);
}
} // namespace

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

    // The string's sounding voices fade out, in slot order.
    for (uint64_t same = stringSlots[string]; same != 0; same &= same - 1)
    {
        const int slot = lowestSlot (same);
        logOffset (slot, NoteEnd::choked, sampleClock);
        releaseVoice (slot, retriggerFadeMs);
    }

    int slot = -1;
    if (const uint64_t freeSlots = ~soundingSlots & allSlots; freeSlots != 0)
    {
        slot = lowestSlot (freeSlots);
    }
    else
    {
        // Every slot sounds: the oldest voice gives way (stamps are unique).
        slot = 0;
        uint64_t oldest = slotStamps[0];
        for (int i = 1; i < maxVoices; ++i)
        {
            const bool older = slotStamps[i] < oldest;
            oldest = older ? slotStamps[i] : oldest;
            slot = older ? i : slot;
        }

        logOffset (slot, NoteEnd::choked, sampleClock);
        // The stolen voice may have been its string's newest: that string no longer sounds from this slot.
        const int oldString = voices[slot].string;
        if (oldString >= 0 && oldString < numStrings)
        {
            stringSlots[oldString] &= ~(uint64_t{1} << slot);
            if (perStringVoice[oldString] == slot)
            {
                perStringVoice[oldString] = -1;
                displayFret[oldString].store (-1, std::memory_order_relaxed);
            }
        }
    }
    activeRange = std::max (activeRange, slot + 1);
    soundingSlots |= uint64_t{1} << slot;
    stringSlots[string] |= uint64_t{1} << slot;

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
    slotStamps[slot] = voice.stamp;

    if (event.chordVoice && event.key >= 0 && !keyHeld (voice.channel, event.key))
    {
        voice.keyReleased = true;
        voice.releaseTime = sampleClock;
    }

    // Where the voice changes state, in fixed-point frames: the fade-in and the brightening run while
    // the position is below their ends, the fade-out from its start, and the voice ends two frames
    // before the recording does.
    auto& l = lanes;
    const auto fixedLength = [] (double frames) noexcept
    { return static_cast<int64_t> (std::ceil (frames * voicekernel::fixedOne)); };
    const double attackLength = std::max (sampleRate * attackSeconds, 1.0);
    const double tailLength = sampleRate * tailSeconds;
    const double brightLength = sample->sampleRate * brightSeconds;
    const int frames = std::min (sample->frames, voicekernel::maxFrames);
    const int64_t start = static_cast<int64_t> (std::min (sample->startOffset, frames - 4)) << voicekernel::fixedShift;
    const int64_t end = static_cast<int64_t> (frames) << voicekernel::fixedShift;
    l.position[slot] = start;
    l.attackEnd[slot] = start + fixedLength (attackLength);
    l.brightEnd[slot] = start + fixedLength (brightLength);
    l.tailStart[slot] = end - fixedLength (tailLength) + 1;
    l.endPosition[slot] = end - (int64_t{2} << voicekernel::fixedShift);
    l.startFrame[slot] = static_cast<int32_t> (start >> voicekernel::fixedShift);
    l.frameCount[slot] = frames;
    l.invAttack[slot] = static_cast<float> (1.0 / attackLength);
    l.invTail[slot] = static_cast<float> (1.0 / tailLength);
    l.invBright[slot] = static_cast<float> (1.0 / brightLength);

    const double detune = (nextRandom() - 0.5) * params.humanize * detuneCents / 100.0;
    l.rate[slot] = std::pow (2.0, (detune + event.note - recordedNote) / 12.0) *
                   (static_cast<double> (sample->sampleRate) / sampleRate) * sample->pitchRatio;
    l.gain[slot] =
        std::pow (clampValue (velocity, minimumVelocity, 1.0f), velocityCurve) * sample->gain * voiceHeadroom;
    l.brightness[slot] =
        static_cast<float> ((nextRandom() - 0.5) * params.humanize * brightnessHumanize + event.brightness);
    l.decay[slot] =
        static_cast<float> (std::exp (-static_cast<double> (params.palm) * params.palm * palmDampingRate / sampleRate));
    l.amp[slot] = l.env[slot] = l.fadeStart[slot] = l.fadeTarget[slot] = 1.0f;
    l.fadeRange[slot] = l.fadeStep[slot] = 0.0f;
    l.fadeProgress[slot] = 1.0f;
    l.fadeEnd[slot] = 0;
    l.nextChange[slot] = INT64_MIN;
    l.lowpassLeft[slot] = l.lowpassRight[slot] = l.pressure[slot] = 0.0f;

    perStringVoice[string] = slot;
    displayFret[string].store (fret, std::memory_order_relaxed);
    staleRuns |= 1u << (slot / 4);
    logOnset (slot, event, fret, detune);
}

namespace
{
/** Samples a fade takes: how often progress = min(progress + step, 1) runs from 0 until it is 1, in
    float arithmetic. Within a binade every addition adds the same amount (unless the step falls
    exactly halfway between two of its values), so whole runs of additions are counted at once. */
int64_t fadeSamples (float step) noexcept
{
    if (!(step > 0.0f))
        return INT64_MAX / 4;
    float p = 0.0f;
    int64_t samples = 0;
    while (p < 1.0f)
    {
        const float next = std::min (p + step, 1.0f);
        if (next == p)
            return INT64_MAX / 4; // too small a step to move: it never completes
        if (p > 0.0f && next < 1.0f)
        {
            int exponent = 0;
            std::frexp (p, &exponent);
            const double top = std::ldexp (1.0, exponent);           // the binade ends here
            const double unit = std::ldexp (1.0, exponent - 24);     // spacing of floats in it
            const double increment = static_cast<double> (next) - p; // what one addition adds
            const double quotient = static_cast<double> (step) / unit;
            if (quotient - std::floor (quotient) != 0.5) // no ties: every addition in the binade adds the same
            {
                const auto runs = static_cast<int64_t> ((top - p) / increment) - 1;
                if (runs > 0)
                {
                    p = static_cast<float> (p + static_cast<double> (runs) * increment);
                    samples += runs;
                    continue;
                }
            }
        }
        p = next;
        ++samples;
    }
    return samples;
}
} // namespace

int64_t GuitarEngine::fadeLengthFor (float step) noexcept
{
    // Fades come in a few lengths (retrigger, release, smooth change, restore): counted once each.
    for (const auto& known : fadeLengths)
        if (known.step == step)
            return known.samples;
    auto& slot = fadeLengths[nextFadeLength];
    nextFadeLength = (nextFadeLength + 1) % static_cast<int> (std::size (fadeLengths));
    slot = {step, fadeSamples (step)};
    return slot.samples;
}

void GuitarEngine::startFade (int slot, float target, float length) noexcept
{
    auto& l = lanes;
    l.fadeStart[slot] = l.env[slot];
    l.fadeTarget[slot] = target;
    l.fadeRange[slot] = target - l.env[slot];
    l.fadeStep[slot] = 1.0f / length;
    l.fadeProgress[slot] = 0.0f;
    l.fadeEnd[slot] = sampleClock + fadeLengthFor (l.fadeStep[slot]);
    l.nextChange[slot] = INT64_MIN; // its stretches are looked at again before the next sample
    // ... in the four-slot block and both pairs that hold the slot.
    const int run = slot / 4;
    fourBlocks[run].settledUntil = INT64_MIN;
    if (run < numPairs)
        pairBlocks[run].settledUntil = INT64_MIN;
    if (run > 0)
        pairBlocks[run - 1].settledUntil = INT64_MIN;
}

void GuitarEngine::releaseVoice (int slot, float ms) noexcept
{
    auto& voice = voices[slot];
    const auto& l = lanes;
    const float length = std::max (1.0f, static_cast<float> (ms * sampleRate * 0.001));
    if (voice.releasing && l.fadeStep[slot] > 0.0f && length >= (1.0f - l.fadeProgress[slot]) / l.fadeStep[slot])
        return;

    startFade (slot, 0.0f, length);
    voice.releasing = true;
}

void GuitarEngine::restoreVoice (int slot) noexcept
{
    const auto& l = lanes;
    if (l.env[slot] < 1.0f || l.fadeTarget[slot] != 1.0f)
        startFade (slot, 1.0f, std::max (1.0f, static_cast<float> (restoreFadeMs * sampleRate * 0.001)));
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
    const int64_t ranOut = recordingEndClock[slot];
    recordingEndClock[slot] = INT64_MAX;
    if (voice.logPending)
    {
        // A voice ends in a run when its recording runs out or it falls silent; either way the log
        // gives the sample it happened at.
        const int64_t silent = silentFrom (slot, std::min (ranOut, runEndClock));
        if (silent >= 0)
            logOffset (slot, NoteEnd::faded, silent);
        else
            logOffset (slot, ranOut <= runEndClock ? NoteEnd::finished : NoteEnd::faded,
                       std::min (ranOut, runEndClock));
    }
    if (voice.string >= 0 && voice.string < numStrings && perStringVoice[voice.string] == slot)
    {
        perStringVoice[voice.string] = -1;
        displayFret[voice.string].store (-1, std::memory_order_relaxed);
    }
    if (voice.string >= 0 && voice.string < numStrings)
        stringSlots[voice.string] &= ~(uint64_t{1} << slot);
    soundingSlots &= ~(uint64_t{1} << slot);
    voice.sample = nullptr;
    staleRuns |= 1u << (slot / 4);
}

void GuitarEngine::stopAll() noexcept
{
    for (int slot = 0; slot < maxVoices; ++slot)
        if (voices[slot].sample != nullptr)
            logOffset (slot, NoteEnd::choked, sampleClock);
    for (auto& voice : voices)
        voice.sample = nullptr;
    soundingSlots = 0;
    std::fill (std::begin (stringSlots), std::end (stringSlots), uint64_t{0});
    activeRange = 0;
    staleRuns = allRuns;
    pickQueue.clear();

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
} // namespace corvella
